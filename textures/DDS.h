// The DDS reader: DDS file bytes into levels ready for GL. Reads DXT1/DXT3/DXT5 block-compressed images, uncompressed
// 32-bit BGRA, 24-bit BGR, 16-bit 1-5-5-5 and 5-6-5 images, 8-bit palette
// images, each with an optional mipmap chain, and volume images as one
// level of 8-bit luminance. Not supported: the DX10 extension header, other
// FourCC codes and masks, cube maps (the caps words are not read, so a cube
// map is read as its first face).
//
// Decoding (ProbeDds, DecodeDds) is pure and needs no GL; the upload lives
// with the other texture uploads (TextureUpload.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TDdsKind { dkCompressed, dkPlain, dkPalette };

// How one kind of stored pixel goes to GL.
struct TDdsFormat {
    TDdsKind Kind;
    uint32_t BlockWidth;     // 4 for block-compressed images, 1 otherwise
    uint32_t BytesPerBlock;  // per 4x4 block, per pixel, or per palette index
    uint32_t InternalFormat;
    uint32_t ExternalFormat; // 0 for block-compressed images
    uint32_t Type;           // 0 for block-compressed images
};

// What the header says, once its magic, size and flags passed.
struct TDdsHeaderInfo {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;              // > 0 only for a volume image
    uint32_t Pitch = 0;              // bytes per row of level 0, read for palette images only
    uint32_t MipMapCount = 1;        // as stored when its flag is set, else 1
    const TDdsFormat* Format = nullptr; // none for a volume image or a pixel format we do not read
};

// One level as GL receives it: compressed blocks, packed pixels in the
// format's external layout, palette colours expanded to RGBA, or the volume's
// luminance bytes (slice after slice).
struct TDdsLevel {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Data;
};

struct TDdsImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;              // > 0: a volume image, uploaded to the 3-D target as luminance
    const TDdsFormat* Format = nullptr; // none for a volume image
    std::vector<TDdsLevel> Levels;
};

// Sides beyond this fit neither a GL texture nor the 16-bit fields of
// TTextureInfo; DecodeDds refuses them.
constexpr uint32_t MaxDdsSide = 65535;

// Checks the magic, the header size and the caps and pixel-format flags,
// and reads the header; raises EBadData when they fail or when fewer than
// 128 bytes are there. Does not look at the pixel data.
TDdsHeaderInfo ProbeDds(const uint8_t* pData, size_t pSize);

// Bytes from the magic word to the end of the last level that DecodeDds
// reads for this header; saturates at UINT64_MAX rather than overflowing.
// A header DecodeDds would reject for other reasons may give any value.
uint64_t DdsByteCount(const TDdsHeaderInfo& pInfo);

// The whole image: header, palette and every level, checked against the
// bytes present before anything is allocated. Raises EBadData (malformed,
// unsupported, truncated). Each level halves the previous one rounding down,
// never below 1 (5 -> 2 -> 1), as GL expects of a complete chain; a mipmap
// count of 0 counts as one level, and levels beyond a 1 x 1 level are not
// read.
TDdsImage DecodeDds(const uint8_t* pData, size_t pSize);
