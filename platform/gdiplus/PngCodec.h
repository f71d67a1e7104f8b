// PNG encoding and decoding as pure functions from pixels to bytes and back,
// usable without GL or a bitmap object. The writer emits 8-bit RGB or RGBA
// or 16-bit RGBA, non-interlaced, with no ancillary chunks; the reader accepts every standard
// colour type and bit depth (interlaced too) and always delivers 8-bit
// straight RGBA. Colour management (gAMA, iCCP, sRGB) is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A decoded image: 8-bit straight (non-premultiplied) RGBA, top row first,
// rows of Width * 4 bytes without padding. HasAlpha tells whether the file
// carried alpha (an alpha channel or tRNS); when false every alpha is 255.
struct TPngImage {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    bool HasAlpha = false;
};

// The eight bytes every PNG file starts with.
inline constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Largest width and height either direction accepts.
constexpr uint32_t MaxPngDimension = 16384;

// Deflate expands at most 1032-fold, so a file smaller than its pixel data
// divided by that cannot be whole; the reader refuses it before decoding.
constexpr uint64_t MaxPngInflateRatio = 1032;

// How the writer shares out its work: the image is cut into bands of whole
// rows, filtered and compressed on as many threads as there are bands or
// hardware threads, whichever is fewer. The bytes of the file depend on the
// band size alone, never on the number of threads.
struct TPngWriteOptions {
    unsigned Threads = 0;  // 0: one per hardware thread
    size_t BandBytes = 0;  // filtered bytes per band, rounded up to whole rows; 0: DefaultPngBandBytes
};

// Small enough that a 1024 x 1024 sheet keeps two threads busy, large
// enough that each band's block headers cost a fraction of a per cent.
constexpr size_t DefaultPngBandBytes = size_t(512) << 10;

// Encodes rgbaTopFirst (width * height * 4 bytes, top row first) as a PNG:
// colour type RGBA when alpha is true, RGB (alpha dropped) otherwise.
// Raises EKerbloomError for a zero or oversized dimension.
std::vector<uint8_t> EncodePng(const uint8_t* rgbaTopFirst, uint32_t width, uint32_t height, bool alpha,
                               const TPngWriteOptions& options = {});

// The same from 32-bit ARGB values (alpha in bits 24-31, blue in 0-7), as
// the bitmap of TGpBitmap holds them.
std::vector<uint8_t> EncodePngArgb(const uint32_t* argbTopFirst, uint32_t width, uint32_t height, bool alpha,
                                   const TPngWriteOptions& options = {});

// The same from 16-bit samples (width * height * 4 values R, G, B, A, top
// row first), as a 16-bit RGBA PNG; the motion-vector maps need the depth.
std::vector<uint8_t> EncodePng16(const uint16_t* rgbaTopFirst, uint32_t width, uint32_t height,
                                 const TPngWriteOptions& options = {});

// Decodes a whole PNG file held in memory. Raises EBadData saying malformed,
// unsupported or truncated; nothing larger than MaxPngDimension on a side is
// allocated.
TPngImage DecodePng(const uint8_t* data, size_t size);
