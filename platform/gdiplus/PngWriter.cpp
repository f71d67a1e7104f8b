// The PNG writer: 8-bit RGB or RGBA, one IDAT chunk, no ancillary chunks,
// no interlacing. Every row but the first uses the "up" filter and the zlib
// stream comes from libdeflate at a low level; bench/bench_png.cpp measured
// that pair against the per-row filter heuristics and higher levels on
// explosion sheets, where it is several times faster for a few percent of
// size (see the README, "Benchmarks").
#include "PngCodec.h"

#include "LargeBuffer.h"
#include "platform/Errors.h"

#include <libdeflate.h>

#include <cstring>
#include <string>

namespace {

constexpr int CompressionLevel = 2;
constexpr uint8_t FilterNone = 0;
constexpr uint8_t FilterUp = 2;
constexpr uint8_t ColourTypeRgb = 2;
constexpr uint8_t ColourTypeRgba = 6;
constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

enum class TSourceLayout { Rgba8, Argb32 };

void PutBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes one chunk (length, type, data, CRC over type and data) at out and
// returns the position after it. data may already sit at out + 8.
uint8_t* PutChunk(uint8_t* out, const char type[4], const uint8_t* data, size_t size) {
    PutBigEndian(out, static_cast<uint32_t>(size));
    std::memcpy(out + 4, type, 4);
    if (size && data != out + 8)
        std::memmove(out + 8, data, size);
    PutBigEndian(out + 8 + size, libdeflate_crc32(0, out + 4, size + 4));
    return out + 12 + size;
}

// Packs row y of the source into PNG channel order (R, G, B[, A]) at dst.
// Returns the packed row, which is the source row itself when it already
// is in that order.
const uint8_t* PackRow(const void* pixels, TSourceLayout layout, uint32_t width, uint32_t y, bool alpha,
                       uint8_t* dst) {
    if (layout == TSourceLayout::Rgba8) {
        const uint8_t* src = static_cast<const uint8_t*>(pixels) + size_t(y) * width * 4;
        if (alpha)
            return src;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        return dst - size_t(width) * 3;
    }
    const uint32_t* src = static_cast<const uint32_t*>(pixels) + size_t(y) * width;
    uint8_t* out = dst;
    if (alpha) {
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            uint32_t v = src[x];
            out[0] = static_cast<uint8_t>(v >> 16);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v);
            out[3] = static_cast<uint8_t>(v >> 24);
        }
    } else {
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            uint32_t v = src[x];
            out[0] = static_cast<uint8_t>(v >> 16);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v);
        }
    }
    return dst;
}

std::vector<uint8_t> Encode(const void* pixels, TSourceLayout layout, uint32_t width, uint32_t height, bool alpha) {
    if (width == 0 || height == 0 || width > MaxPngDimension || height > MaxPngDimension)
        throw EKerbloomError("Cannot write a PNG image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels.");
    const size_t channels = alpha ? 4 : 3;
    const size_t rowBytes = size_t(width) * channels;
    const size_t filteredRow = rowBytes + 1;
    const size_t filteredSize = filteredRow * height; // at most 16384 * 65537: no overflow

    // The filtered image in the layout zlib expects: filter byte, then row.
    auto filtered = AllocateLarge<uint8_t>(filteredSize);
    std::vector<uint8_t> packed[2];
    packed[0].resize(rowBytes);
    packed[1].resize(rowBytes);
    const uint8_t* previous = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = PackRow(pixels, layout, width, y, alpha, packed[y & 1].data());
        uint8_t* out = filtered.get() + y * filteredRow;
        if (!previous) {
            out[0] = FilterNone;
            std::memcpy(out + 1, row, rowBytes);
        } else {
            out[0] = FilterUp;
            for (size_t i = 0; i < rowBytes; ++i)
                out[1 + i] = static_cast<uint8_t>(row[i] - previous[i]);
        }
        previous = row;
    }

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(CompressionLevel);
    if (!compressor)
        throw std::bad_alloc();
    const size_t bound = libdeflate_zlib_compress_bound(compressor, filteredSize);
    auto zlibStream = AllocateLarge<uint8_t>(bound);
    const size_t zlibSize = libdeflate_zlib_compress(compressor, filtered.get(), filteredSize, zlibStream.get(), bound);
    libdeflate_free_compressor(compressor);
    filtered.reset();
    if (zlibSize == 0 || zlibSize > 0x7FFFFFFFu)
        throw EKerbloomError("Cannot compress a PNG image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels.");

    std::vector<uint8_t> file;
    ResizeLarge(file, sizeof(Signature) + (12 + 13) + (12 + zlibSize) + 12);
    uint8_t* p = file.data();
    std::memcpy(p, Signature, sizeof(Signature));
    p += sizeof(Signature);
    uint8_t header[13];
    PutBigEndian(header, width);
    PutBigEndian(header + 4, height);
    header[8] = 8; // bits per channel
    header[9] = alpha ? ColourTypeRgba : ColourTypeRgb;
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // not interlaced
    p = PutChunk(p, "IHDR", header, sizeof(header));
    p = PutChunk(p, "IDAT", zlibStream.get(), zlibSize);
    PutChunk(p, "IEND", nullptr, 0);
    return file;
}

} // namespace

std::vector<uint8_t> EncodePng(const uint8_t* rgbaTopFirst, uint32_t width, uint32_t height, bool alpha) {
    return Encode(rgbaTopFirst, TSourceLayout::Rgba8, width, height, alpha);
}

std::vector<uint8_t> EncodePngArgb(const uint32_t* argbTopFirst, uint32_t width, uint32_t height, bool alpha) {
    return Encode(argbTopFirst, TSourceLayout::Argb32, width, height, alpha);
}
