// Text conversions for files written on Windows: settings files and package
// names may be Windows-1252 rather than UTF-8, and the overlay font works in
// code page 1252.
#pragma once

#include <string>

bool IsValidUtf8(const std::string& text);

// Windows-1252 bytes to UTF-8. The five unassigned bytes map to U+FFFD.
std::string Cp1252ToUtf8(const std::string& text);

// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string Utf8ToCp1252(const std::string& text);

// UTF-8 when valid, otherwise the bytes taken as Windows-1252.
std::string ToUtf8FromLegacy(const std::string& bytes);

// UTF-16 (little- or big-endian code units) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

// WTF-8: UTF-8 that also carries unpaired surrogates (as their 3-byte
// forms), so any sequence of UTF-16 code units survives the round trip.
// Invalid bytes become U+FFFD.
std::string Utf16ToWtf8(const std::u16string& text);
std::u16string Wtf8ToUtf16(const std::string& text);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Decodes UTF-8 into code points; invalid sequences become U+FFFD.
std::u32string Utf8ToCodePoints(const std::string& text);
