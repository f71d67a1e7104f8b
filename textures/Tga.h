// TGA decoding without GL: true-colour images (type 2, uncompressed, and
// type 10, run-length encoded) of 24 or 32 bits per pixel. Colour-mapped,
// grey-scale and 15/16-bit images are refused as unsupported; the developer
// area and extension area at the end of a file are ignored.
#pragma once

#include "textures/DecodedImage.h"

#include <cstddef>
#include <cstdint>

constexpr size_t TgaHeaderSize = 18;

// The 18-byte file header, fields as stored (little-endian on disk).
struct TTgaHeader {
    uint8_t IdLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t ColorMapFirst = 0;
    uint16_t ColorMapLength = 0;
    uint8_t ColorMapEntrySize = 0;
    uint16_t XOrigin = 0;
    uint16_t YOrigin = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PixelDepth = 0;
    uint8_t Descriptor = 0; // bits 0-3 alpha bits, bit 4 right-to-left, bit 5 top-down
};

// Reads the header fields; EBadData (truncated) when fewer than 18 bytes.
TTgaHeader ReadTgaHeader(const uint8_t* data, size_t size);

// Refuses headers this reader does not decode, in this order: image type
// other than 2 and 10, colour-map type other than 0, depth other than 24 and
// 32 (all unsupported), then a width or height of 0 (malformed).
void CheckTgaHeader(const TTgaHeader& header);

// Byte count of the pixel data of an uncompressed image (type 2) after the
// image-ID field: width × height × depth / 8, in 64 bits.
uint64_t TgaRawPixelBytes(const TTgaHeader& header);

// Decodes a whole TGA file. The image-ID field is skipped and the origin
// bits are honoured, so the result is always bottom row first, left to
// right; pixels become R, G, B (depth 24) or R, G, B, A (depth 32). Raises
// EBadData when the header is refused or the data ends before the image is
// complete. A run-length packet that reaches past the last pixel is cut off
// there.
TDecodedImage DecodeTga(const uint8_t* data, size_t size);
