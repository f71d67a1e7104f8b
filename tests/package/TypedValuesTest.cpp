/*
 * Checks the exact bytes that tagged integers and strings are written as, and that reading gives
 * the same values back. A round trip writes into a memory stream, compares the bytes, sets the
 * position back to 0 and reads from the same stream. Input the writer would not produce, such as
 * foreign text, wrong tags or cut values, is built from literal bytes instead.
 */
#include "package/TypedValues.h"

#include "platform/Errors.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(TMemoryStream& m) { return std::string(m.Bytes().begin(), m.Bytes().end()); }

TMemoryStream StreamOf(const std::string& bytes) {
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

struct TIntegerCase {
    int32_t Value;
    std::string Encoded;
};

TEST(TypedValuesTest, IntegersTakeTheSmallestTagAndReadBackSignExtended) {
    // The values sit on both sides of each size boundary. After the tag come the value's bytes,
    // lowest first: 666 is 0x029A, so 9A 02 follows tag 03. 128 needs two bytes because a single
    // 80 reads back as -128. Literals holding a zero byte are given a length, or the string would
    // end at that byte.
    const TIntegerCase cases[] = {
        {0, std::string("\x02\x00", 2)},
        {127, "\x02\x7F"},
        {-128, "\x02\x80"},
        {128, std::string("\x03\x80\x00", 3)},
        {666, "\x03\x9A\x02"},
        {-32768, std::string("\x03\x00\x80", 3)},
        {32768, std::string("\x04\x00\x80\x00\x00", 5)},
        {-32769, "\x04\xFF\x7F\xFF\xFF"},
    };
    for (const TIntegerCase& c : cases) {
        SCOPED_TRACE(c.Value);
        TMemoryStream m;
        WriteIntegerValue(m, c.Value);
        EXPECT_EQ(Bytes(m), c.Encoded);
        m.SetPosition(0);
        EXPECT_EQ(ReadIntegerValue(m), c.Value);
    }
}

struct TStringCase {
    std::string Utf8;
    std::string Header;  // tag and length as written
    // Bytes after the header. For tag 12 this is twice the count in the header, which counts
    // UTF-16 units: "Вз" has count 2 and 4 bytes.
    size_t PayloadBytes;
};

TEST(TypedValuesTest, StringsTakeTheTagTheirUtf8LengthChooses) {
    const TStringCase cases[] = {
        {"", std::string("\x12\x00\x00\x00\x00", 5), 0},                        // empty: UTF-16 of count 0
        {"abc", "\x06\x03", 3},                                                  // ASCII
        {std::string(255, 'x'), "\x06\xFF", 255},                                // ASCII up to 255 bytes
        {std::string(256, 'x'), std::string("\x0C\x00\x01\x00\x00", 5), 256},    // longer ASCII
        {"a\xC3\xA9", std::string("\x14\x03\x00\x00\x00", 5), 3},                // "aé": 3 UTF-8 < 4 UTF-16
        {"\xC3\xA9", std::string("\x12\x01\x00\x00\x00", 5), 2},                 // "é": 2 is not fewer than 2
        {"\xD0\x92\xD0\xB7", std::string("\x12\x02\x00\x00\x00", 5), 4},        // "Вз"
    };
    for (const TStringCase& c : cases) {
        SCOPED_TRACE(c.Utf8);
        TMemoryStream m;
        WriteStringValue(m, Utf8ToUtf16(c.Utf8));
        std::string written = Bytes(m);
        // Only the header is compared byte by byte; the payload is covered by its size and by
        // reading it back.
        EXPECT_EQ(written.substr(0, c.Header.size()), c.Header);
        EXPECT_EQ(written.size(), c.Header.size() + c.PayloadBytes);
        m.SetPosition(0);
        EXPECT_EQ(Utf16ToUtf8(ReadStringValue(m)), c.Utf8);
        // The reader must stop exactly at the value's end, or whatever followed in a stream would
        // be misread.
        EXPECT_EQ(m.Position(), m.Size());
    }
}

TEST(TypedValuesTest, UnpairedSurrogatesGoAsUtf16AndComeBackExactly) {
    // 0xDB00 is the first half of a surrogate pair with no second half. UTF-8 has no form for it,
    // so the comparison stays in UTF-16.
    const std::u16string text = {u'a', u'b', u'c', 0xDB00};
    TMemoryStream m;
    WriteStringValue(m, text);
    EXPECT_EQ(m.Bytes()[0], vaWString);
    m.SetPosition(0);
    EXPECT_EQ(ReadStringValue(m), text);
}

TEST(TypedValuesTest, ByteStringsThatAreNotUtf8AreReadAsWindows1252) {
    // The literal is split because a hex escape takes in every hex digit after it, and c, a and f
    // are hex digits. The final E9 would begin a longer UTF-8 sequence, so the text is not valid
    // UTF-8.
    TMemoryStream ansi = StreamOf("\x06\x04" "caf\xE9");
    EXPECT_EQ(Utf16ToUtf8(ReadStringValue(ansi)), "caf\xC3\xA9");
    TMemoryStream utf8 = StreamOf(std::string("\x14\x02\x00\x00\x00\xC3\xA9", 7));
    EXPECT_EQ(Utf16ToUtf8(ReadStringValue(utf8)), "\xC3\xA9");
}

TEST(TypedValuesTest, TagsOfTheWrongKindAndCutValuesRaiseReadError) {
    TMemoryStream stringWhereIntegerBelongs = StreamOf(std::string("\x06\x00", 2));
    EXPECT_THROW(ReadIntegerValue(stringWhereIntegerBelongs), EReadError);
    TMemoryStream integerWhereStringBelongs = StreamOf(std::string("\x02\x00", 2));
    EXPECT_THROW(ReadStringValue(integerWhereStringBelongs), EReadError);
    // Tag 04 calls for four bytes and only two follow.
    TMemoryStream cutInteger = StreamOf("\x04\x01\x02");
    EXPECT_THROW(ReadIntegerValue(cutInteger), EReadError);
    TMemoryStream nothing;
    EXPECT_THROW(ReadIntegerValue(nothing), EReadError);
}

} // namespace
