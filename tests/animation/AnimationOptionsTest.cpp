// The animation's options as typed, the checks before anything is drawn,
// and how each container rounds the frame delay.
#include "animation/Animation.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

// Checks animation options as typed text and as values set in code, mostly through tables of input
// and expected result. The parsers return whether they accept the text, hand the value back
// through a reference and leave the reason for a refusal in an error string. The path check and
// the check of a whole options struct return the reason itself, so there an empty string means
// accepted. Only the path test writes a file, in a temporary folder.
TEST(AnimationOptions, FormatComesFromTheExtension) {
    EXPECT_EQ(AnimationFormatOf("a.webp"), TAnimationFormat::afWebP);
    EXPECT_EQ(AnimationFormatOf("dir.png/a.GIF"), TAnimationFormat::afGif);
    EXPECT_EQ(AnimationFormatOf("/tmp/x.Png"), TAnimationFormat::afApng);
    // Only the end of the name counts: "a.webp.tmp" is refused for its last extension, "gif" for
    // having no dot and "a.gif/" for its trailing slash. APNG goes by ".png", so "a.apng" is
    // refused too.
    for (const char* refused : {"a.jpg", "a.webp.tmp", "gif", "a.gif/", "a.apng", "", "a."})
        EXPECT_EQ(AnimationFormatOf(refused), TAnimationFormat::afUnknown) << refused;
}

class AnimationPath : public TTempFolderTest {};

TEST_F(AnimationPath, RefusesUnknownExtensionsAndExistingFilesBeforeDrawing) {
    EXPECT_EQ(AnimationPathError(P("a.webp"), false), "");
    const std::string unknown = AnimationPathError(P("a.bmp"), false);
    EXPECT_NE(unknown.find("a.bmp"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find(".webp"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find(".gif"), std::string::npos) << unknown;
    EXPECT_NE(AnimationPathError("", true), "");

    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // checks below. The same path is then refused with false and accepted with true, the argument
    // that allows overwriting.
    std::ofstream(P("old.gif")) << "mine";
    EXPECT_NE(AnimationPathError(P("old.gif"), false).find("exists"), std::string::npos);
    EXPECT_EQ(AnimationPathError(P("old.gif"), true), "");
}

TEST(AnimationOptions, ParsesFpsAndSizeWithinTheirRanges) {
    struct {
        const char* Text;
        bool Fps, Size; // accepted as each
    } cases[] = {{"1", true, true},     {"30", true, true},  {"100", true, true}, {"101", false, true},
                 {"4096", false, true}, {"4097", false, false}, {"0", false, false}, {"-5", false, false},
                 {"+5", false, false},  {" 5", false, false}, {"5x", false, false}, {"2.5", false, false},
                 {"", false, false},    {"99999999999", false, false}};
    for (const auto& c : cases) {
        // No accepted text yields -1, so a value still at -1 after the call shows that a refused
        // parse left it alone.
        int fps = -1, size = -1;
        std::string error;
        EXPECT_EQ(ParseAnimationFps(c.Text, fps, error), c.Fps) << c.Text;
        EXPECT_EQ(fps == -1, !c.Fps) << c.Text;
        EXPECT_EQ(ParseAnimationSize(c.Text, size, error), c.Size) << c.Text;
        // The message is looked at only for texts the size parser refuses. "101" fails as a rate
        // but passes as a size, so error is not checked there.
        if (!c.Size) {
            EXPECT_NE(error.find(std::string("\"") + c.Text + "\""), std::string::npos) << error;
        }
    }
}

TEST(AnimationOptions, ParsesBackgroundColours) {
    struct {
        const char* Text;
        bool Accepted;
        TRgb8 Colour;
    } cases[] = {{"black", true, {0, 0, 0}},        {"White", true, {255, 255, 255}}, {"grey", true, {128, 128, 128}},
                 {"GRAY", true, {128, 128, 128}},   {"#1a2B3c", true, {0x1A, 0x2B, 0x3C}},
                 {"ff8000", true, {255, 128, 0}},   {"#fff", false, {}},   {"#12345g", false, {}},
                 {"#1234567", false, {}},           {"red", false, {}},    {"", false, {}}};
    for (const auto& c : cases) {
        // No row expects {1, 2, 3}, so finding it again after a refusal proves the colour was not
        // touched.
        TRgb8 colour{1, 2, 3};
        std::string error;
        EXPECT_EQ(ParseAnimationBackground(c.Text, colour, error), c.Accepted) << c.Text;
        const TRgb8 expected = c.Accepted ? c.Colour : TRgb8{1, 2, 3};
        EXPECT_EQ(colour, expected) << c.Text;
    }
}

TEST(AnimationOptions, RangeCheckOfOptionsSetInCode) {
    TAnimationOptions o;
    EXPECT_EQ(AnimationOptionsError(o), "");
    o.Fps = 0;
    EXPECT_NE(AnimationOptionsError(o), "");
    // Back to an accepted rate, the upper limit, so that the refusals below can only come from
    // Size.
    o.Fps = 100;
    o.Size = 4097;
    EXPECT_NE(AnimationOptionsError(o), "");
    o.Size = -1;
    EXPECT_NE(AnimationOptionsError(o), "");
}

TEST(AnimationOptions, DelaysRoundToEachContainersUnit) {
    // {fps, GIF hundredths, WebP milliseconds}
    const int cases[][3] = {{1, 100, 1000}, {24, 4, 42}, {25, 4, 40}, {30, 3, 33},
                            {60, 2, 17},    {67, 2, 15}, {100, 2, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(GifFrameDelayCentiseconds(c[0]), c[1]) << c[0] << " fps";
        EXPECT_EQ(WebPFrameDurationMilliseconds(c[0]), c[2]) << c[0] << " fps";
    }
}

// Every animation value and name quoted in a message is cut and escaped:
// 5 000 digits of --fps gave a 5 128-byte message, and an escape sequence in
// a name reached the terminal raw.
TEST(AnimationOptions, ValuesInMessagesAreCutAndEscaped) {
    using namespace std::string_literals;
    // Each entry turns a text into the message that refuses it; the index k in the trace tells
    // which one failed. The path entry adds ".bmp" so that the extension is refused whatever the
    // text, and passes true so that an existing file plays no part.
    const std::function<std::string(const std::string&)> messageOf[] = {
        [](const std::string& t) { int v; std::string e; ParseAnimationFps(t, v, e); return e; },
        [](const std::string& t) { int v; std::string e; ParseAnimationSize(t, v, e); return e; },
        [](const std::string& t) { int v; std::string e; ParseAnimationSmooth(t, v, e); return e; },
        [](const std::string& t) { TRgb8 c; std::string e; ParseAnimationBackground(t, c, e); return e; },
        [](const std::string& t) { return AnimationPathError(t + ".bmp", true); },
    };
    // Text is a std::string because one value holds a NUL, where a C string would end. Shown is
    // what the message must contain: the mark of a cut, or the escaped form.
    struct TValue {
        const char* What;
        std::string Text;
        const char* Shown;
    } values[] = {
        {"5 000 digits", std::string(5000, '9'), "..."},
        {"an escape sequence", "\x1b[2J\x1b]0;x\x07", "\\x1B[2J\\x1B]0;x\\x07"},
        {"a NUL", "2\0x"s, "2\\0x"},
    };
    for (size_t k = 0; k < std::size(messageOf); ++k)
        for (const TValue& v : values) {
            SCOPED_TRACE(std::to_string(k) + ": " + v.What);
            const std::string message = messageOf[k](v.Text);
            ASSERT_FALSE(message.empty());
            EXPECT_NE(message.find(v.Shown), std::string::npos) << message;
            EXPECT_LT(message.size(), 400u);
            // Plain char may be signed, and bytes from 0x80 up would then compare as negative and
            // fail; the cast leaves only real control characters, line breaks included, to be
            // caught.
            for (char c : message)
                EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << message;
        }
}

} // namespace
