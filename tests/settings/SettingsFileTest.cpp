/*
 * Checks how settings files are loaded and saved: 19 lines read by position, followed by optional
 * key=value lines. A test writes raw bytes into its own folder, loads them into a parameter list
 * and an explosion model, then compares single values, the lines SettingsLines gives, or the bytes
 * of a new save. Several tests first set the opposite of what they expect, so that a load which
 * does nothing cannot pass. The decoder that splits bytes into lines is also tested without files,
 * and the last test makes a save fail partway.
 */
#include "settings/SettingsFile.h"

#include "explosion/Explosion.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kFirstStartFile =
    "1024\r\n8x8\r\n1.7\r\nparticle_default\r\n20\r\n10\r\n1.5\r\n2\r\n3\r\n6\r\n"
    "spark_default\r\n60\r\n40\r\n3\r\n2\r\n4\r\n0.5\r\n0\r\n0\r\n";

// Seventeen lines that differ from every default.
const std::vector<std::string> kOtherValues = {"2048",  "16x16", "2,5", "fire.png", "5", "0", "1,25", "-1", "7",
                                               "12",    "dot",   "1",   "1",        "4", "0", "9",    "0.25"};

std::string Join(const std::vector<std::string>& lines, const std::string& eol) {
    std::string text;
    for (const auto& line : lines)
        text += line + eol;
    return text;
}

// Holds one scratch folder and one Params and Explosion pair per test. Tests that check a round
// trip load into a second, fresh pair, so that values still in memory cannot pass for values read
// from the file.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = fs::temp_directory_path() / ("kerbloom-settings-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left a folder of the same
        // name.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        // kFirstStartFile contains both default texture names, so the model must hold them before
        // a save can match it.
        Explosion.BaseTexture = DefaultBaseTexture;
        Explosion.SparkTexture = DefaultSparkTexture;
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string PathOf(const std::string& name) const { return (Folder / name).string(); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is returned. Without a name, each call overwrites in.kbs.
    std::string WriteBytes(const std::string& bytes, const std::string& name = "in.kbs") {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
        return PathOf(name);
    }

    static std::string ReadBytes(const std::string& path) {
        auto bytes = ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // The 17 lines as they are now in Params and Explosion.
    std::vector<std::string> First17() const {
        auto lines = SettingsLines(Params, Explosion);
        // Cuts off the type, the flip and any key=value lines, leaving what kOtherValues can be
        // compared with.
        lines.resize(17);
        return lines;
    }

    fs::path Folder;
    // Must stay declared before Explosion, which is constructed from it: members are initialised
    // in the order of their declaration.
    TDefaultParameterLists Params;
    TExplosion Explosion{Params};
};

} // namespace

TEST_F(SettingsFileTest, FirstStartFileHoldsTheDefaults) {
    SaveSettings(PathOf("settings.cfg"), Params, Explosion);
    EXPECT_EQ(ReadBytes(PathOf("settings.cfg")), kFirstStartFile);
}

TEST_F(SettingsFileTest, SaveAndLoadGiveTheSame19Lines) {
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "1\r\n-1\r\n"), Params, Explosion);
    Explosion.BaseTexture = "Feuer \xE2\x82\xAC.png";  // non-ASCII survives the trip
    const auto before = SettingsLines(Params, Explosion);
    SaveSettings(PathOf("a.kbs"), Params, Explosion);

    TDefaultParameterLists otherParams;
    TExplosion other(otherParams);
    LoadSettings(PathOf("a.kbs"), otherParams, other);
    EXPECT_EQ(SettingsLines(otherParams, other), before);
    EXPECT_EQ(other.BaseTexture, "Feuer \xE2\x82\xAC.png");
    EXPECT_EQ(otherParams.TypeIndex(), etFireball);
    EXPECT_TRUE(otherParams.Flip());
    // Saving what was loaded must give the same bytes, so repeated loading and saving cannot make
    // a file drift.
    SaveSettings(PathOf("b.kbs"), otherParams, other);
    EXPECT_EQ(ReadBytes(PathOf("a.kbs")), ReadBytes(PathOf("b.kbs")));
}

TEST_F(SettingsFileTest, ValuesAreStoredVerbatim) {
    // A decimal comma, text with outer blanks and an odd size: neither saving nor loading may
    // check, trim or rewrite a value.
    Params.SetValue(plGlobal, prExplosionScale, "1,5");
    Params.SetValue(plBase, prCount, " not a number ");
    Params.SetValue(plGlobal, prTexturesize, "300");
    SaveSettings(PathOf("a.kbs"), Params, Explosion);
    TDefaultParameterLists loaded;
    TExplosion other(loaded);
    LoadSettings(PathOf("a.kbs"), loaded, other);
    EXPECT_EQ(loaded.Value(plGlobal, prExplosionScale), "1,5");
    EXPECT_EQ(loaded.Value(plBase, prCount), " not a number ");
    EXPECT_EQ(loaded.Value(plGlobal, prTexturesize), "300");
}

TEST_F(SettingsFileTest, LinesGoToTheirRowsAndTextureNames) {
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n")), Params, Explosion);
    EXPECT_EQ(Params.Value(plGlobal, prTexturesize), "2048");
    EXPECT_EQ(Params.Value(plGlobal, prGridsize), "16x16");
    EXPECT_EQ(Params.Value(plGlobal, prExplosionScale), "2,5");
    EXPECT_EQ(Explosion.BaseTexture, "fire.png");
    EXPECT_EQ(Params.Value(plBase, prCount), "5");
    EXPECT_EQ(Params.Value(plBase, prSize), "12");
    EXPECT_EQ(Explosion.SparkTexture, "dot");
    EXPECT_EQ(Params.Value(plSpark, prCount), "1");
    EXPECT_EQ(Params.Value(plSpark, prSize), "0.25");
}

TEST_F(SettingsFileTest, SeventeenLinesLeaveTypeAndFlip) {
    Params.SetTypeIndex(etFireball);
    Params.SetFlip(true);
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n")), Params, Explosion);
    EXPECT_EQ(First17(), kOtherValues);
    EXPECT_EQ(Params.TypeIndex(), etFireball);
    EXPECT_TRUE(Params.Flip());
}

TEST_F(SettingsFileTest, EighteenLinesSetTheTypeOnly) {
    Params.SetFlip(true);
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "1\r\n"), Params, Explosion);
    EXPECT_EQ(Params.TypeIndex(), etFireball);
    EXPECT_TRUE(Params.Flip());
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "0"), Params, Explosion);
    EXPECT_EQ(Params.TypeIndex(), etExplosion);
    EXPECT_TRUE(Params.Flip());
}

TEST_F(SettingsFileTest, TypeLineThatIsNoIntegerSelectsExplosion) {
    for (const char* line : {"abc", "", "1.0", "0x1"}) {
        Params.SetTypeIndex(etFireball);
        LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + line + "\r\n0\r\n"), Params, Explosion);
        EXPECT_EQ(Params.TypeIndex(), etExplosion) << line;
    }
}

TEST_F(SettingsFileTest, TypeLineOutsideTheItemsSelectsNothing) {
    // An integer that matches no item gives etNone, unlike text that is no integer, which gives
    // etExplosion. etNone is written as "-1", which loads as etNone again.
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "5\r\n"), Params, Explosion);
    EXPECT_EQ(Params.TypeIndex(), etNone);
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "-1\r\n"), Params, Explosion);
    EXPECT_EQ(Params.TypeIndex(), etNone);
    SaveSettings(PathOf("none.kbs"), Params, Explosion);
    EXPECT_EQ(SettingsLines(Params, Explosion)[17], "-1");
}

TEST_F(SettingsFileTest, VolumetricTypeAndItsVoxelsGoThroughAFile) {
    Params.SetTypeIndex(etVolumetric);
    Params.Options.SetValue("voxels", "64");
    SaveSettings(PathOf("v.kbs"), Params, Explosion);
    const std::string written = ReadBytes(PathOf("v.kbs"));
    EXPECT_EQ(SettingsLines(Params, Explosion)[17], "3");
    // The line breaks in the search text show that the option stands on a line of its own, after
    // the fixed ones.
    EXPECT_NE(written.find("\r\nvoxels=64\r\n"), std::string::npos) << written;

    TDefaultParameterLists otherParams;
    TExplosion other(otherParams);
    LoadSettings(PathOf("v.kbs"), otherParams, other);
    EXPECT_EQ(otherParams.TypeIndex(), etVolumetric);
    EXPECT_EQ(otherParams.Options.Value("voxels"), "64");

    // The default is not written: a default file stays as it was.
    otherParams.Options.SetValue("voxels", "48");
    SaveSettings(PathOf("d.kbs"), otherParams, other);
    EXPECT_EQ(ReadBytes(PathOf("d.kbs")).find("voxels"), std::string::npos);
}

TEST_F(SettingsFileTest, FlipLine) {
    // A number is on unless it is zero, with a point or a comma as decimal sign. Otherwise only
    // the word "true" is on, in any case and with blanks around it; "yes", "on" and "truely" are
    // off.
    const std::pair<const char*, bool> cases[] = {
        {"-1", true},     {"0", false},     {"1", true},     {"2", true},     {"0.5", true},  {"0,0", false},
        {"true", true},   {"TRUE", true},   {"True", true},  {" true ", true}, {"false", false}, {"False", false},
        {"yes", false},   {"on", false},    {"", false},     {"truely", false},
    };
    for (auto [line, on] : cases) {
        // Starting from the opposite state makes each case prove that the line was applied, also
        // where the expected result is off.
        Params.SetFlip(!on);
        LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "0\r\n" + line + "\r\n"), Params, Explosion);
        EXPECT_EQ(Params.Flip(), on) << '"' << line << '"';
    }
}

TEST_F(SettingsFileTest, LinesAfterTheNineteenthAreIgnored) {
    LoadSettings(WriteBytes(Join(kOtherValues, "\r\n") + "1\r\n-1\r\nextra\r\n2\r\n"), Params, Explosion);
    EXPECT_EQ(First17(), kOtherValues);
    EXPECT_EQ(Params.TypeIndex(), etFireball);
    EXPECT_TRUE(Params.Flip());
}

TEST_F(SettingsFileTest, FileEndingEarlyAppliesWhatItHasThenRaises) {
    // Twelve lines end at the spark count. They are applied and stay applied although the load
    // raises: there is no rollback.
    std::vector<std::string> head(kOtherValues.begin(), kOtherValues.begin() + 12);
    EXPECT_THROW(LoadSettings(WriteBytes(Join(head, "\r\n")), Params, Explosion), EReadError);
    auto lines = First17();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 12), head);
    EXPECT_EQ(Params.Value(plSpark, prRandomCount), "40");  // line 13 and on keep their values
    EXPECT_EQ(Params.Value(plSpark, prSize), "0.5");
}

TEST_F(SettingsFileTest, EmptyFileRaisesAndChangesNothing) {
    EXPECT_THROW(LoadSettings(WriteBytes(""), Params, Explosion), EReadError);
    SaveSettings(PathOf("after.kbs"), Params, Explosion);
    EXPECT_EQ(ReadBytes(PathOf("after.kbs")), kFirstStartFile);
}

TEST_F(SettingsFileTest, MissingFileOrFolderRaisesAFileError) {
    EXPECT_THROW(LoadSettings(PathOf("missing.kbs"), Params, Explosion), EFileError);
    EXPECT_THROW(LoadSettings(Folder.string(), Params, Explosion), EFileError);
    EXPECT_THROW(SaveSettings(PathOf("no/such/folder.kbs"), Params, Explosion), EFileError);
    SaveSettings(PathOf("after.kbs"), Params, Explosion);
    EXPECT_EQ(ReadBytes(PathOf("after.kbs")), kFirstStartFile);
}

TEST_F(SettingsFileTest, HugeFileIsRefusedBeforeReading) {
    const std::string path = WriteBytes(Join(kOtherValues, "\r\n"));
    // 64u << 20 is 64 MiB, far above the 1 MiB limit. The file still begins with seventeen good
    // lines, so a loader that read it would set the texture size to 2048; the check after the
    // catch expects 1024.
    fs::resize_file(path, 64u << 20);  // sparse: costs no disk
    try {
        LoadSettings(path, Params, Explosion);
        ADD_FAILURE() << "read";
    } catch (const EFileTooLarge& e) {
        // Too large, which is not the same as malformed.
        EXPECT_EQ(std::string(e.what()), "Settings file " + QuoteForMessage(path) +
                                             " is too large: it is larger than 1 MiB, and a settings file has a few "
                                             "hundred bytes. Choose a Kerbloom settings file.");
    }
    EXPECT_EQ(Params.Value(plGlobal, prTexturesize), "1024");
}

TEST_F(SettingsFileTest, AnyLineBreakEndsALine) {
    for (const char* eol : {"\n", "\r", "\r\n"}) {
        TDefaultParameterLists params;
        TExplosion explosion(params);
        LoadSettings(WriteBytes(Join(kOtherValues, eol) + "1" + eol + "true"), params, explosion);
        auto lines = SettingsLines(params, explosion);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 17), kOtherValues);
        EXPECT_EQ(params.TypeIndex(), etFireball);
        EXPECT_TRUE(params.Flip());
    }
}

TEST_F(SettingsFileTest, LineBreakInsideAValueIsWrittenAsABlank) {
    Explosion.SparkTexture = "two\r\nlines";
    Params.SetValue(plBase, prSize, "6\n");
    SaveSettings(PathOf("a.kbs"), Params, Explosion);
    TDefaultParameterLists loaded;
    TExplosion other(loaded);
    LoadSettings(PathOf("a.kbs"), loaded, other);
    EXPECT_EQ(other.SparkTexture, "two  lines");
    EXPECT_EQ(loaded.Value(plBase, prSize), "6 ");
    EXPECT_EQ(loaded.Value(plSpark, prCount), "60");
}

TEST_F(SettingsFileTest, ByteOrderMarksSelectTheEncoding) {
    const std::string utf8Name = "Funke \xC3\xA9\xE2\x82\xAC";  // "Funke é€"
    std::vector<std::string> lines = kOtherValues;
    lines[10] = utf8Name;
    const std::string text = Join(lines, "\r\n") + "1\r\n-1\r\n";
    const std::u16string units = Utf8ToUtf16(text);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // The bytes are split by hand to fix their order: the euro sign, U+20AC, becomes AC 20 in le
    // and 20 AC in be. The last of the four inputs below has no mark and must be read as UTF-8 as
    // well.
    for (char16_t u : units) {
        le += char(u & 0xFF);
        le += char(u >> 8);
        be += char(u >> 8);
        be += char(u & 0xFF);
    }
    for (const std::string& bytes : {"\xEF\xBB\xBF" + text, le, be, text}) {
        TDefaultParameterLists params;
        TExplosion explosion(params);
        LoadSettings(WriteBytes(bytes), params, explosion);
        EXPECT_EQ(explosion.SparkTexture, utf8Name);
        EXPECT_EQ(params.Value(plGlobal, prTexturesize), "2048");  // no mark left in line 1
        EXPECT_EQ(params.TypeIndex(), etFireball);
        EXPECT_TRUE(params.Flip());
    }
}

TEST_F(SettingsFileTest, Windows1252FileIsReadAsSuch) {
    std::vector<std::string> lines = kOtherValues;
    // Neither byte is valid UTF-8 here: 80 is a continuation byte with no lead, and E9 is a lead
    // byte with nothing after it.
    lines[3] = "Feuer\x80";    // euro sign in Windows-1252
    lines[10] = "Funke\xE9";   // e acute
    LoadSettings(WriteBytes(Join(lines, "\r\n")), Params, Explosion);
    EXPECT_EQ(Explosion.BaseTexture, "Feuer\xE2\x82\xAC");
    EXPECT_EQ(Explosion.SparkTexture, "Funke\xC3\xA9");
}

// Each line is decided on its own: a stray byte in a note after the fixed
// lines does not turn a UTF-8 file's texture names into Windows-1252.
TEST_F(SettingsFileTest, OneLineThatIsNotUtf8LeavesTheOthersUtf8) {
    struct TCase {
        const char* What;
        const char* Extra;  // after the 19 fixed lines
        const char* Spark;  // line 11
        const char* SparkRead;
    } cases[] = {
        {"a Windows-1252 note", "# notes: caf\xE9\r\n", "Funke\xC3\xA9", "Funke\xC3\xA9"},
        {"a lone byte in an unknown key", "x=\xFF\r\n", "Funke\xC3\xA9", "Funke\xC3\xA9"},
        {"the Windows-1252 line itself", "", "Funke\xE9", "Funke\xC3\xA9"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> lines = kOtherValues;
        lines[3] = "emoji\xF0\x9F\x92\xA5.png";
        lines[10] = c.Spark;
        while (lines.size() < SettingsFixedLines)
            lines.push_back("0");
        LoadSettings(WriteBytes(Join(lines, "\r\n") + c.Extra), Params, Explosion);
        EXPECT_EQ(Explosion.BaseTexture, "emoji\xF0\x9F\x92\xA5.png");
        EXPECT_EQ(Explosion.SparkTexture, c.SparkRead);
    }
}

TEST(DecodeSettingsLinesTest, LineBreaks) {
    auto decode = [](const std::string& s) { return DecodeSettingsLines(std::vector<uint8_t>(s.begin(), s.end())); };
    using TLines = std::vector<std::string>;
    // A break ends a line and does not start another, so "a" and "a\r\n" both give one line. CR LF
    // is one break, but LF CR is two, which leaves an empty line between "a" and "b".
    EXPECT_EQ(decode(""), TLines{});
    EXPECT_EQ(decode("a"), TLines{"a"});
    EXPECT_EQ(decode("a\r\n"), TLines{"a"});
    EXPECT_EQ(decode("a\r\n\r\n"), (TLines{"a", ""}));
    EXPECT_EQ(decode("\r\n"), TLines{""});
    EXPECT_EQ(decode("a\n\rb"), (TLines{"a", "", "b"}));
    EXPECT_EQ(decode("a\rb\nc\r\nd"), (TLines{"a", "b", "c", "d"}));
}

TEST(DecodeSettingsLinesTest, DamagedEncodings) {
    auto decode = [](const std::string& s) { return DecodeSettingsLines(std::vector<uint8_t>(s.begin(), s.end())); };
    using TLines = std::vector<std::string>;
    EXPECT_EQ(decode("\xFF\xFE"), TLines{});
    EXPECT_EQ(decode("\xFF\xFE" "a"), TLines{"\xEF\xBF\xBD"});           // odd byte
    EXPECT_EQ(decode("\xFE\xFF\xD8\x00"), TLines{"\xEF\xBF\xBD"});       // lone surrogate
    // Behind a UTF-8 mark a bad byte becomes the replacement character U+FFFD; the line is not
    // reread as Windows-1252. The literal is split because "a" and "b" are hex digits and would
    // otherwise join the escape before them.
    EXPECT_EQ(decode("\xEF\xBB\xBF" "a\xFF" "b"), TLines{"a\xEF\xBF\xBD" "b"});  // marked UTF-8, bad byte
    EXPECT_EQ(decode("\xEF\xBB\xBF"), TLines{});
}

// A failure while writing (here the file size limit, which also binds root)
// leaves the earlier file as it was and no temporary file behind.
TEST_F(SettingsFileTest, FailedWriteLeavesTheOldFile) {
    const std::string path = PathOf("settings.cfg");
    SaveSettings(path, Params, Explosion);
    Params.SetValue(plGlobal, prTexturesize, "4096");

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that SaveSettings can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Sixteen bytes is less than the settings text, so the write must fail. Only the soft limit is
    // lowered, since an ordinary process could not raise the hard one again.
    tight.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    bool raised = false;
    try {
        SaveSettings(path, Params, Explosion);
    } catch (const EFileError&) {
        // Only noted here and checked once the limit is restored, because the limit binds every
        // file this process writes, a test report included.
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadBytes(path), kFirstStartFile);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        (void)entry;
        ++files;
    }
    // The one file is settings.cfg; a second would be a leftover of the failed save.
    EXPECT_EQ(files, 1u);
}
