// Typed values of the package header: one tag byte, then the payload, numbers
// little-endian. Only the tags packages use are known: integers of 8, 16 and
// 32 bits and four kinds of string. Any other tag is refused with EReadError,
// and so is a string length that runs past the end of the stream, before a
// byte is allocated for it.
//
// Strings are handled as UTF-16 code units, not UTF-8: scrambled package names
// are arbitrary code units (unpaired surrogates included) and must come back
// exactly as they were written.
#pragma once

#include "platform/Streams.h"

#include <cstdint>
#include <string>

enum TValueType : uint8_t {
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,       // 1-byte length, bytes in the writer's ANSI code page
    vaLString = 12,     // 4-byte length, bytes as for vaString
    vaWString = 18,     // 4-byte count of UTF-16 code units, UTF-16LE
    vaUTF8String = 20,  // 4-byte length, UTF-8
};

// Writes v with the smallest of vaInt8, vaInt16 and vaInt32 that holds it.
void WriteIntegerValue(TStream& pStream, int32_t pValue);

// Reads an integer of any of the three integer tags, sign-extended.
int32_t ReadIntegerValue(TStream& pStream);

// Chooses the tag by the size of the UTF-8 form: vaUTF8String (or vaString /
// vaLString when it is plain ASCII) when UTF-8 is shorter than UTF-16,
// otherwise vaWString. The empty string is a vaWString of count 0. A string
// holding unpaired surrogates, which UTF-8 cannot carry, is always written as
// vaWString.
void WriteStringValue(TStream& pStream, const std::u16string& pValue);

// Reads any of the four string tags. Byte strings (vaString, vaLString and
// vaUTF8String) are taken as UTF-8 when they are valid UTF-8, otherwise as
// Windows-1252, the code page of the Windows machines packages came from.
std::u16string ReadStringValue(TStream& pStream);
