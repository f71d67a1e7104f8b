/*
 * Encodes and decodes the tagged integers and strings of the package header. Writers choose the
 * tag from the value, then emit the tag, a length where the type needs one, and the payload;
 * readers consume the tag first and let it decide how much follows. The little-endian helpers
 * carry the numbers in both directions, and byte payloads pass through ReadBytes, which checks the
 * length against the stream. Each call starts at the current position and, on success, leaves it
 * just behind the value, so values must be read in the order they were written.
 */
#include "TypedValues.h"

#include "platform/Errors.h"
#include "platform/TextEncoding.h"

#include <string>
#include <vector>

namespace {

void WriteTag(TStream& s, TValueType tag) {
    uint8_t b = tag;
    s.WriteBuffer(&b, 1);
}

// Writes the low bytes of v; bytes may be 1 to 4, the size of the buffer. Negative numbers arrive
// as two's complement, so dropping high bytes keeps the value when it fits the width.
void WriteLittleEndian(TStream& s, uint32_t v, int bytes) {
    uint8_t b[4];
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    s.WriteBuffer(b, bytes);
}

// The result is zero-extended: a byte 0xFF comes back as 255. Callers that want a signed number
// must narrow it to the width they read.
uint32_t ReadLittleEndian(TStream& s, int bytes) {
    uint8_t b[4] = {};
    s.ReadBuffer(b, bytes);
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return v;
}

// Refuses a length the stream cannot hold, so that a corrupt header never
// makes us allocate more than the file's size.
void RequireBytes(TStream& s, int64_t count) {
    int64_t left = s.Size() - s.Position();
    if (count > left)
        throw EReadError("Stream read error: a value of " + std::to_string(count) + " bytes at byte " +
                         std::to_string(s.Position()) + " runs past the end");
}

std::string ReadBytes(TStream& s, int64_t count) {
    RequireBytes(s, count);
    std::string bytes(static_cast<size_t>(count), '\0');
    s.ReadBuffer(bytes.data(), count);
    return bytes;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length of the UTF-8 form, or -1 when an unpaired surrogate has none.
int64_t Utf8Length(const std::u16string& text) {
    int64_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u < 0x80)
            length += 1;
        else if (u < 0x800)
            length += 2;
        else if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A valid pair is one character of 4 UTF-8 bytes, so its second unit is skipped;
            // counted again, it would look like an unpaired surrogate and give -1.
            length += 4;
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u))
            return -1;
        else
            length += 3;
    }
    return length;
}

} // namespace

// For example, -1 is written as 02 FF, 200 as 03 C8 00 because it exceeds 127, and 666 as 03 9A
// 02.
void WriteIntegerValue(TStream& pStream, int32_t pValue) {
    if (pValue >= -128 && pValue <= 127) {
        WriteTag(pStream, vaInt8);
        WriteLittleEndian(pStream, static_cast<uint32_t>(pValue), 1);
    } else if (pValue >= -32768 && pValue <= 32767) {
        WriteTag(pStream, vaInt16);
        WriteLittleEndian(pStream, static_cast<uint32_t>(pValue), 2);
    } else {
        WriteTag(pStream, vaInt32);
        WriteLittleEndian(pStream, static_cast<uint32_t>(pValue), 4);
    }
}

int32_t ReadIntegerValue(TStream& pStream) {
    // Remembered before the tag is consumed, so the error message names the byte where the value
    // begins.
    int64_t at = pStream.Position();
    uint8_t tag = static_cast<uint8_t>(ReadLittleEndian(pStream, 1));
    switch (tag) {
    // The cast to the stored width restores the sign: 0xFF becomes -1, where returning the raw
    // number would give 255.
    case vaInt8: return static_cast<int8_t>(ReadLittleEndian(pStream, 1));
    case vaInt16: return static_cast<int16_t>(ReadLittleEndian(pStream, 2));
    case vaInt32: return static_cast<int32_t>(ReadLittleEndian(pStream, 4));
    default:
        throw EReadError("Invalid value: tag " + std::to_string(tag) + " at byte " + std::to_string(at) +
                         " is not an integer");
    }
}

void WriteStringValue(TStream& pStream, const std::u16string& pValue) {
    int64_t utf8Length = Utf8Length(pValue);
    int64_t utf16Bytes = 2 * static_cast<int64_t>(pValue.size());
    // Strictly shorter, so a tie goes to vaWString: the scrambled name "a" is U+0123, 2 bytes in
    // either form. A length of -1 also fails the test, which keeps unpaired surrogates away from
    // the UTF-8 conversion.
    if (utf8Length >= 0 && utf8Length < utf16Bytes) {
        std::string utf8 = Utf16ToUtf8(pValue);
        bool ascii = true;
        for (unsigned char c : utf8)
            ascii = ascii && c < 0x80;
        // Only plain ASCII may use the older byte tags, since those bytes mean the same in UTF-8
        // and in an ANSI code page.
        if (!ascii) {
            WriteTag(pStream, vaUTF8String);
            WriteLittleEndian(pStream, static_cast<uint32_t>(utf8.size()), 4);
        } else if (utf8.size() > 255) {
            // A one-byte length ends at 255, so 256 ASCII characters need the 4-byte form.
            WriteTag(pStream, vaLString);
            WriteLittleEndian(pStream, static_cast<uint32_t>(utf8.size()), 4);
        } else {
            WriteTag(pStream, vaString);
            WriteLittleEndian(pStream, static_cast<uint32_t>(utf8.size()), 1);
        }
        pStream.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
        return;
    }
    WriteTag(pStream, vaWString);
    // The length here counts code units, not bytes; the reader doubles it.
    WriteLittleEndian(pStream, static_cast<uint32_t>(pValue.size()), 4);
    std::vector<uint8_t> bytes(pValue.size() * 2);
    for (size_t i = 0; i < pValue.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(pValue[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(pValue[i] >> 8);
    }
    pStream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::u16string ReadStringValue(TStream& pStream) {
    int64_t at = pStream.Position();
    uint8_t tag = static_cast<uint8_t>(ReadLittleEndian(pStream, 1));
    switch (tag) {
    // The inner read takes the length off the stream first, so ReadBytes checks and reads from the
    // first payload byte.
    case vaString: return Utf8ToUtf16(ToUtf8FromLegacy(ReadBytes(pStream, ReadLittleEndian(pStream, 1))));
    case vaLString:
    case vaUTF8String: return Utf8ToUtf16(ToUtf8FromLegacy(ReadBytes(pStream, ReadLittleEndian(pStream, 4))));
    case vaWString: {
        // Widened to 64 bits before doubling: a count of 0x80000000 would become 0 in 32 bits and
        // slip past the length check.
        std::string bytes = ReadBytes(pStream, 2 * static_cast<int64_t>(ReadLittleEndian(pStream, 4)));
        std::u16string text(bytes.size() / 2, u'\0');
        // Each byte is made unsigned before it is combined, because a plain char of 0x80 or more
        // can be negative and would set the upper bits. The bytes 23 01 give 0x0123.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        return text;
    }
    default:
        throw EReadError("Invalid value: tag " + std::to_string(tag) + " at byte " + std::to_string(at) +
                         " is not a string");
    }
}
