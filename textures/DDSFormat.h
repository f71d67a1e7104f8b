// The DDS file layout as it lies on disk: the magic word, the 124-byte header
// with its 32-byte pixel-format block, and the flag bits this reader looks
// at. All fields are little-endian 32-bit words; DDS.cpp reads them field by
// field, never by casting file bytes to these structs. The DX10 extension
// header is not part of this layout.
#pragma once

#include <cstddef>
#include <cstdint>

struct DDS_PIXELFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwABitMask;
};

struct DDS_HEADER {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    uint32_t dwPitchOrLinearSize;
    uint32_t dwDepth;
    uint32_t dwMipMapCount;
    uint32_t dwReserved1[11];
    DDS_PIXELFORMAT ddspf;
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
    uint32_t dwReserved2;
};

static_assert(sizeof(DDS_PIXELFORMAT) == 32, "DDS pixel format block is 32 bytes on disk");
static_assert(sizeof(DDS_HEADER) == 124, "DDS header is 124 bytes on disk");
static_assert(offsetof(DDS_HEADER, ddspf) == 72, "pixel format starts at header offset 72 (file offset 76)");

// "DDS " read as a little-endian word.
constexpr uint32_t DDS_MAGIC = 0x20534444;
// Magic word plus header.
constexpr size_t DDS_FILE_HEADER_SIZE = 4 + sizeof(DDS_HEADER);
// A palette image carries 256 four-byte entries after the header.
constexpr size_t DDS_PALETTE_SIZE = 256 * 4;

// DDS_HEADER::dwFlags
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_DEPTH = 0x800000;

// DDS_PIXELFORMAT::dwFlags
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;

// Four ASCII characters, the first in the lowest byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
