/*
 * Converts text between UTF-8, WTF-8, UTF-16 and Windows-1252, with code points as the step in
 * between. DecodeOne is the one strict decoder, used both to validate and to convert, and
 * AppendUtf8 is the one encoder. The UTF-16 functions are thin wrappers that choose by a flag
 * whether unpaired surrogates survive or are replaced. Conversion never fails: what cannot be
 * represented becomes U+FFFD, or a question mark in Windows-1252.
 */
#include "TextEncoding.h"

#include <cstdint>

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 marks the unassigned ones.
const char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at i; returns false when it is not valid.
// WTF-8 (allowSurrogates) also takes the 3-byte forms of U+D800..U+DFFF.
bool DecodeOne(const std::string& s, size_t& i, char32_t& cp, bool allowSurrogates = false) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
    // the mask tests.
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else return false;
    // Checked before any following byte is read, so a sequence cut off by the end of the string is
    // invalid rather than read past it.
    if (i + len > s.size())
        return false;
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. It rejects overlong forms:
    // C0 80 decodes to 0, which is below 0x80 for two bytes.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (!allowSurrogates && cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // The index moves only on success; after a failure it still points at the lead byte, and the
    // caller decides how far to skip.
    i += len;
    return true;
}

} // namespace

// Each byte after the first carries six bits: U+20AC becomes E2 82 AC. Surrogates are not checked
// for and come out in their 3-byte form, which Utf16ToWtf8 depends on.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    char32_t cp;
    while (i < text.size())
        if (!DecodeOne(text, i, cp))
            return false;
    return true;
}

namespace {

std::u32string DecodeCodePoints(const std::string& text, bool allowSurrogates) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        if (DecodeOne(text, i, cp, allowSurrogates)) {
            out += cp;
        } else {
            out += U'\uFFFD';
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // kept: E2 82 41 gives U+FFFD twice, then the letter A.
            ++i;
        }
    }
    return out;
}

std::string CodeUnitsToUtf8(const std::u16string& text, bool keepLoneSurrogates) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // A high surrogate counts as half of a pair only when a low one follows directly. D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (!keepLoneSurrogates && u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::u16string CodePointsToUnits(const std::u32string& codePoints) {
    std::u16string out;
    for (char32_t cp : codePoints) {
        if (cp >= 0x10000) {
            // The reverse of the pairing above: U+1F600 leaves 0xF600, whose upper ten bits give
            // D83D and lower ten DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace

std::u32string Utf8ToCodePoints(const std::string& text) {
    return DecodeCodePoints(text, false);
}

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char32_t cp = c;
        // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point, so only this range needs
        // the table: 0x80 becomes U+20AC, while the unassigned 0x81 becomes U+FFFD.
        if (c >= 0x80 && c < 0xA0)
            cp = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    for (char32_t cp : Utf8ToCodePoints(text)) {
        // U+0080 to U+009F are left out on purpose: those byte values mean other characters in the
        // code page, so such code points go through the table search and end as a question mark.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] && kCp1252High[k] == cp)
                mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

std::string ToUtf8FromLegacy(const std::string& bytes) {
    // The decision covers the whole string: a single invalid sequence makes every byte count as
    // Windows-1252. A lone E9 becomes C3 A9, while C3 A9 is already valid and is returned
    // unchanged.
    return IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

std::string Utf16ToUtf8(const std::u16string& text) {
    return CodeUnitsToUtf8(text, false);
}

std::string Utf16ToWtf8(const std::u16string& text) {
    return CodeUnitsToUtf8(text, true);
}

std::u16string Utf8ToUtf16(const std::string& text) {
    return CodePointsToUnits(DecodeCodePoints(text, false));
}

std::u16string Wtf8ToUtf16(const std::string& text) {
    return CodePointsToUnits(DecodeCodePoints(text, true));
}
