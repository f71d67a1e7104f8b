// One decoding and line splitting for every text file: each kind of line
// break and byte-order mark gives the same lines.
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes is the raw file content and Lines the expected result, in UTF-8 whatever the input
// encoding.
struct TLinesCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Lines;
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Writes the byte-order mark, then each code unit in that order. With oddByte a last byte is half
// a unit: little-endian "a" gives FF FE 61 00 78.
std::vector<uint8_t> Utf16(bool bigEndian, const std::u16string& text, bool oddByte = false) {
    std::vector<uint8_t> out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char16_t u : text) {
        uint8_t high = static_cast<uint8_t>(u >> 8), low = static_cast<uint8_t>(u);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    if (oddByte)
        out.push_back('x');
    return out;
}

class TextFileLinesTest : public ::testing::TestWithParam<TLinesCase> {};

TEST_P(TextFileLinesTest, GivesTheLines) {
    EXPECT_EQ(TextFileLines(GetParam().Bytes), GetParam().Lines) << GetParam().What;
}

// A break ends a line, so one at the end adds no empty line. Without a mark the encoding is
// settled per line: the cut C3 before LF makes that line invalid UTF-8, so it is read as
// Windows-1252 and gives C3 83, while the next line stays UTF-8. With a UTF-8 mark a bad byte
// becomes U+FFFD instead. Literals are split after some hex escapes because a following "a" or "b"
// would be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileLinesTest,
    ::testing::Values(
        TLinesCase{"CR LF", Bytes("a\r\nb\r\n"), {"a", "b"}},
        TLinesCase{"LF", Bytes("a\nb\n"), {"a", "b"}},
        TLinesCase{"lone CR", Bytes("a\rb\r"), {"a", "b"}},
        TLinesCase{"mixed, no break at the end", Bytes("a\r\n\rb\nc"), {"a", "", "b", "c"}},
        TLinesCase{"LF CR is two breaks", Bytes("a\n\rb"), {"a", "", "b"}},
        TLinesCase{"empty", {}, {}},
        TLinesCase{"only a UTF-8 mark", {0xEF, 0xBB, 0xBF}, {}},
        TLinesCase{"UTF-8 mark and lone CR", Bytes("\xEF\xBB\xBF" "a\rb"), {"a", "b"}},
        TLinesCase{"UTF-8 mark with a bad byte", Bytes("\xEF\xBB\xBF" "a\xFF" "b"), {"a\xEF\xBF\xBD" "b"}},
        TLinesCase{"Windows-1252 without a mark", Bytes("caf\xE9\r\n"), {"caf\xC3\xA9"}},
        TLinesCase{"UTF-8 with one Windows-1252 line", Bytes("emoji\xF0\x9F\x92\xA5.png\r\n# caf\xE9\r\n\xC3\xA9"),
                   {"emoji\xF0\x9F\x92\xA5.png", "# caf\xC3\xA9", "\xC3\xA9"}},
        TLinesCase{"a cut sequence at a line's end", Bytes("a\xC3\nb\xC3\xA9"), {"a\xC3\x83", "b\xC3\xA9"}},
        TLinesCase{"UTF-16 LE with CR", Utf16(false, u"a\rb\r\n"), {"a", "b"}},
        TLinesCase{"UTF-16 BE with LF", Utf16(true, u"\u00e9\nb"), {"\xC3\xA9", "b"}},
        TLinesCase{"UTF-16 odd last byte", Utf16(false, u"a", true), {"a\xEF\xBF\xBD"}}));

} // namespace
