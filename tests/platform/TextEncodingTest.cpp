/*
 * Checks conversions between UTF-8, Windows-1252 and UTF-16, including input that has no exact
 * counterpart.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

TEST(TextEncodingTest, LegacyBytesFallBackToWindows1252) {
    EXPECT_EQ(ToUtf8FromLegacy("caf\xE9"), "caf\xC3\xA9");          // é
    EXPECT_EQ(ToUtf8FromLegacy("\x80"), "\xE2\x82\xAC");             // €
    EXPECT_EQ(ToUtf8FromLegacy("caf\xC3\xA9"), "caf\xC3\xA9");      // already UTF-8
    // The Cyrillic letter has no Windows-1252 code and becomes a question mark.
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC\xC3\xA9\xD0\x96"), "\x80\xE9?");
}

TEST(TextEncodingTest, Utf16RoundTripsIncludingSurrogatePairs) {
    std::string s = "A\xD0\x96\xF0\x9F\x94\xA5";  // A, Ж, fire emoji
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    // A lone surrogate encodes no character and becomes U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));  // overlong
}
