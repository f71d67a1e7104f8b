// DDS files built in memory for the DDS reader tests: a header with the
// fields a case sets and a payload of patterned bytes, so each case shows
// exactly the header field it is about.
#pragma once

#include "textures/DDSFormat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ddsfixture {

// Describes a DDS file as plain field values, which Build turns into bytes. A case starts from a
// format helper such as Dxt or Bgr24, then chains setters that each change the fixture in place
// and return it. Nothing checks that the fields agree, so a payload too short for its dimensions
// is built as asked.
struct TDdsFixture {
    uint32_t Flags = DDSD_CAPS | DDSD_PIXELFORMAT;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Pitch = 0;
    uint32_t Depth = 0;
    uint32_t MipMapCount = 0;
    uint32_t PixelFlags = 0;
    uint32_t FourCC = 0;
    uint32_t BitCount = 0;
    uint32_t RMask = 0, GMask = 0, BMask = 0, AMask = 0;
    size_t PayloadSize = 0; // bytes after the 128-byte header

    TDdsFixture& Size(uint32_t w, uint32_t h) { Width = w; Height = h; return *this; }
    // Sets the flag along with the count; assigning MipMapCount directly gives a header whose
    // count is not announced by its flag.
    TDdsFixture& Mips(uint32_t count) { Flags |= DDSD_MIPMAPCOUNT; MipMapCount = count; return *this; }
    TDdsFixture& Volume(uint32_t depth) { Flags |= DDSD_DEPTH; Depth = depth; return *this; }
    TDdsFixture& Payload(size_t bytes) { PayloadSize = bytes; return *this; }
};

// Takes the character, '5' and not 5, because it becomes the last byte of the code.
inline TDdsFixture Dxt(char digit) {
    TDdsFixture f;
    f.PixelFlags = DDPF_FOURCC;
    f.FourCC = MakeFourCC('D', 'X', 'T', digit);
    return f;
}

inline TDdsFixture Rgb(uint32_t pixelFlags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    TDdsFixture f;
    f.PixelFlags = pixelFlags;
    f.BitCount = bits;
    f.RMask = r;
    f.GMask = g;
    f.BMask = b;
    f.AMask = a;
    return f;
}

// Masks apply to the pixel read as a little-endian word, so red at 0xFF0000 is the third byte in
// the file: B, G, R, A.
inline TDdsFixture Bgra32() { return Rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
inline TDdsFixture Bgr24() { return Rgb(DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0); }
inline TDdsFixture Argb1555() { return Rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
inline TDdsFixture Rgb565() { return Rgb(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0); }
inline TDdsFixture Palette8() { return Rgb(DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0); }

// The i >> 8 term keeps 256-byte blocks from repeating: byte 0 is 7, byte 256 is 8.
inline uint8_t PatternByte(size_t i) { return static_cast<uint8_t>(i * 31 + 7 + (i >> 8)); }

// Shifts make the result independent of the host's byte order: 0x7C00 is stored as 00 7C 00 00.
// The vector must already reach offset + 4.
inline void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Header followed by PayloadSize patterned bytes (see PatternByte).
inline std::vector<uint8_t> Build(const TDdsFixture& f) {
    // Zero-filled, so header fields not written below read as 0.
    std::vector<uint8_t> bytes(DDS_FILE_HEADER_SIZE + f.PayloadSize);
    std::memcpy(bytes.data(), "DDS ", 4);
    PutLE32(bytes, 4, 124);
    PutLE32(bytes, 8, f.Flags);
    // Height comes before width in the header.
    PutLE32(bytes, 12, f.Height);
    PutLE32(bytes, 16, f.Width);
    PutLE32(bytes, 20, f.Pitch);
    PutLE32(bytes, 24, f.Depth);
    PutLE32(bytes, 28, f.MipMapCount);
    PutLE32(bytes, 76, 32);
    PutLE32(bytes, 80, f.PixelFlags);
    PutLE32(bytes, 84, f.FourCC);
    PutLE32(bytes, 88, f.BitCount);
    PutLE32(bytes, 92, f.RMask);
    PutLE32(bytes, 96, f.GMask);
    PutLE32(bytes, 100, f.BMask);
    PutLE32(bytes, 104, f.AMask);
    PutLE32(bytes, 108, 0x1000); // caps: texture
    for (size_t i = 0; i < f.PayloadSize; ++i)
        bytes[DDS_FILE_HEADER_SIZE + i] = PatternByte(i);
    return bytes;
}

} // namespace ddsfixture
