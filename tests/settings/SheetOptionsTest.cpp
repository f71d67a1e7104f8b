// Sheet choices in settings files (the "key=value" lines after the 19 fixed
// ones) and their checks at generation time.
#include "explosion/Explosion.h"
#include "settings/SettingsFile.h"
#include "settings/SheetOptions.h"

#include "platform/Files.h"
#include "platform/Messages.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const char* const kNineteen =
    "1024\r\n8x8\r\n1.7\r\nparticle_default\r\n20\r\n10\r\n1.5\r\n2\r\n3\r\n6\r\n"
    "spark_default\r\n60\r\n40\r\n3\r\n2\r\n4\r\n0.5\r\n0\r\n0\r\n";

class SheetOptionsFileTest : public TTempFolderTest {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        Model.BaseTexture = DefaultBaseTexture;
        Model.SparkTexture = DefaultSparkTexture;
    }
    std::string Text(const std::string& path) {
        auto bytes = ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string Write(const std::string& text) {
        std::ofstream(P("in.kbs"), std::ios::binary) << text;
        return P("in.kbs");
    }
    TDefaultParameterLists Params;
    TExplosion Model{Params};
};

TEST_F(SheetOptionsFileTest, OnlyChoicesOffTheirDefaultsAreWrittenAndTheyComeBack) {
    SaveSettings(P("default.cfg"), Params, Model);
    EXPECT_EQ(Text(P("default.cfg")), kNineteen);  // a default file stays 19 lines

    Params.Options.SetValue(OptAlpha, "straight");
    Params.Options.SetValue(OptClipCells, "1");
    Params.Options.SetValue(OptFrameData, "1");  // its default: not written
    SaveSettings(P("a.kbs"), Params, Model);
    EXPECT_EQ(Text(P("a.kbs")), std::string(kNineteen) + "clip-cells=1\r\nalpha=straight\r\n");

    TDefaultParameterLists other;
    TExplosion otherModel(other);
    other.Options.SetValue(OptCellMargin, "8");  // not in the file: back to its default
    LoadSettings(P("a.kbs"), other, otherModel);
    EXPECT_EQ(other.Options.Value(OptAlpha), "straight");
    EXPECT_EQ(other.Options.Value(OptClipCells), "1");
    EXPECT_EQ(other.Options.Value(OptCellMargin), "0");
    EXPECT_EQ(SettingsLines(other, otherModel), SettingsLines(Params, Model));
}

TEST_F(SheetOptionsFileTest, ExtraLinesAreReadLeniently) {
    struct TCase {
        const char* Lines;  // after the 19 fixed lines
        const char* Margin;
        const char* Alpha;
    } cases[] = {
        {"", "0", "drawn"},
        {" cell-margin = 4 \r\n", "4", "drawn"},
        {"alpha=premultiplied\nunknown-key=3\r\nno equals sign\r\n=x\r\n", "0", "premultiplied"},
        {"cell-margin=lots\r\n", "lots", "drawn"},  // kept; refused at the next generation
        {"alpha=straight\r\nalpha=drawn\r\n", "0", "drawn"},  // the last line of a key wins
    };
    for (const TCase& c : cases) {
        Params.Options.SetValue(OptAlpha, "straight");
        LoadSettings(Write(std::string(kNineteen) + c.Lines), Params, Model);
        EXPECT_EQ(Params.Options.Value(OptCellMargin), c.Margin) << c.Lines;
        EXPECT_EQ(Params.Options.Value(OptAlpha), c.Alpha) << c.Lines;
    }
    // Lines 18 and 19 are where they were: a short file has no extra lines.
    LoadSettings(Write("1024\n8x8\n1.7\nparticle_default\n20\n10\n1.5\n2\n3\n6\nspark_default\n60\n40\n3\n2\n4\n0.5\n"),
                 Params, Model);
    EXPECT_EQ(Params.Options.Value(OptAlpha), "drawn");
}

TEST(SheetChoicesTest, GoodTextsAreReadAndABadOneIsRefusedNamingItsKey) {
    TSheetOptions options;
    TSheetChoices choices;
    ASSERT_TRUE(ReadSheetChoices(options, choices));
    EXPECT_FALSE(choices.ClipCells);
    EXPECT_EQ(choices.CellMargin, 0);
    EXPECT_EQ(choices.Alpha, TAlphaMode::Drawn);
    EXPECT_TRUE(choices.Wants(TSheetOutputKind::FrameData));

    options.SetValue(OptClipCells, "TRUE");
    options.SetValue(OptCellMargin, "16");
    options.SetValue(OptAlpha, "premultiplied");
    options.SetValue(OptFrameData, "0");
    ASSERT_TRUE(ReadSheetChoices(options, choices));
    EXPECT_TRUE(choices.ClipCells);
    EXPECT_EQ(choices.CellMargin, 16);
    EXPECT_EQ(choices.Alpha, TAlphaMode::Premultiplied);
    EXPECT_FALSE(choices.Wants(TSheetOutputKind::FrameData));

    struct TBad {
        const char* Key;
        const char* Text;
    } bad[] = {
        {OptClipCells, "yes"}, {OptCellMargin, "-1"},  {OptCellMargin, "4097"}, {OptCellMargin, "2.5"},
        {OptCellMargin, ""},   {OptAlpha, "Straight"}, {OptFrameData, "2"},
    };
    for (const TBad& b : bad) {
        TSheetOptions o;
        o.SetValue(b.Key, b.Text);
        TCapturedMessages messages;
        TSheetChoices untouched;
        untouched.CellMargin = 77;
        EXPECT_FALSE(ReadSheetChoices(o, untouched)) << b.Key << "=" << b.Text;
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_NE(messages.Messages[0].find(std::string("\"") + b.Key + "\""), std::string::npos) << messages.Messages[0];
        EXPECT_EQ(untouched.CellMargin, 77);
    }
    EXPECT_FALSE(options.SetValue("no-such-choice", "1"));
}

} // namespace

// Every choice read from a settings file, given a value no choice takes:
// the message quotes it cut and escaped, so a 10 000-character value keeps
// the box on the screen, an escape sequence does not reach the terminal and
// a NUL does not hide what follows it.
TEST_F(SheetOptionsFileTest, BadValuesFromAFileAreQuotedCutAndEscaped) {
    using namespace std::string_literals;
    struct TValue {
        const char* What;
        std::string Text;
        std::string Shown;  // a part the message must hold
    } values[] = {
        {"long", std::string(10000, '7') + "x", "..."},
        {"escape sequence", "\x1b[2J\x1b[31mx", "\\x1B[2J\\x1B[31mx"},
        {"NUL", "2\0x"s, "\"2\\0x\""},
    };
    for (const TSheetOptionSpec& spec : SheetOptionSpecs) {
        for (const TValue& v : values) {
            SCOPED_TRACE(std::string(spec.Key) + ", " + v.What);
            LoadSettings(Write(kNineteen + std::string(spec.Key) + "=" + v.Text + "\r\n"), Params, Model);
            ASSERT_EQ(Params.Options.Value(spec.Key), v.Text);
            TCapturedMessages messages;
            TSheetChoices choices;
            // The smoke values are read with the smoky type's lists, where
            // their message names the key only.
            if (ReadSheetChoices(Params.Options, choices))
                continue;
            ASSERT_EQ(messages.Messages.size(), 1u);
            const std::string& message = messages.Messages[0];
            EXPECT_NE(message.find(v.Shown), std::string::npos) << message;
            EXPECT_LT(message.size(), 400u);
            EXPECT_EQ(message.find('\x1b'), std::string::npos);
            EXPECT_EQ(message.find('\0'), std::string::npos);
        }
    }
}
