// The PNG writer: 8-bit RGB or RGBA, one IDAT chunk, no ancillary chunks,
// no interlacing. Every row uses the Paeth filter and the zlib stream comes
// from ZlibRle.h, which looks only for runs of one byte. bench/bench_png.cpp
// measured this pair against libdeflate at its fast levels with the "up"
// filter: on explosion sheets it is faster for a file of about the same
// size (see the README, "Benchmarks").
#include "PngCodec.h"

#include "LargeBuffer.h"
#include "ZlibRle.h"
#include "platform/Errors.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t FilterPaeth = 4;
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
// returns the position after it.
uint8_t* PutChunk(uint8_t* out, const char type[4], const uint8_t* data, size_t size) {
    PutBigEndian(out, static_cast<uint32_t>(size));
    std::memcpy(out + 4, type, 4);
    if (size)
        std::memcpy(out + 8, data, size);
    PutBigEndian(out + 8 + size, libdeflate_crc32(0, out + 4, size + 4));
    return out + 12 + size;
}

uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// out[i] = cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]) over a row
// of n bytes. The encoder's inputs are the unfiltered rows, so the bytes are
// independent of each other and go eight at a time where SSE2 exists.
void PaethFilterRow(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    size_t i = 0;
    for (; i < bpp && i < n; ++i)
        out[i] = uint8_t(cur[i] - prev[i]);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), lowBytes = _mm_set1_epi16(0x00FF);
    auto load8 = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load8(cur + i - bpp), b = load8(prev + i), c = load8(prev + i - bpp);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
        const __m128i predictor = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
        const __m128i filtered = _mm_and_si128(_mm_sub_epi16(load8(cur + i), predictor), lowBytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(filtered, zero));
    }
#endif
    for (; i < n; ++i)
        out[i] = uint8_t(cur[i] - PaethPredictor(cur[i - bpp], prev[i], prev[i - bpp]));
}

// Packs row y of the source into PNG channel order (R, G, B[, A]) at dst.
// Returns the packed row, which is the source row itself when it already
// is in that order.
const uint8_t* PackRow(const void* pixels, TSourceLayout layout, uint32_t width, uint32_t y, bool alpha,
                       uint8_t* dst) {
    uint8_t* out = dst;
    if (layout == TSourceLayout::Rgba8) {
        const uint8_t* src = static_cast<const uint8_t*>(pixels) + size_t(y) * width * 4;
        if (alpha)
            return src;
        for (uint32_t x = 0; x < width; ++x, src += 4, out += 3) {
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
        }
        return dst;
    }
    const uint32_t* src = static_cast<const uint32_t*>(pixels) + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = src[x];
        *out++ = static_cast<uint8_t>(v >> 16);
        *out++ = static_cast<uint8_t>(v >> 8);
        *out++ = static_cast<uint8_t>(v);
        if (alpha)
            *out++ = static_cast<uint8_t>(v >> 24);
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

    // The filtered image as zlib takes it: filter byte, then the row.
    auto filtered = AllocateLarge<uint8_t>(filteredSize);
    std::vector<uint8_t> packed[2] = {std::vector<uint8_t>(rowBytes), std::vector<uint8_t>(rowBytes)};
    const std::vector<uint8_t> zeros(rowBytes, 0);
    const uint8_t* previous = zeros.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = PackRow(pixels, layout, width, y, alpha, packed[y & 1].data());
        uint8_t* out = filtered.get() + y * filteredRow;
        out[0] = FilterPaeth;
        PaethFilterRow(row, previous, out + 1, rowBytes, channels);
        previous = row;
    }

    auto zlibStream = AllocateLarge<uint8_t>(ZlibRleCompressBound(filteredSize));
    const size_t zlibSize = ZlibRleCompress(filtered.get(), filteredSize, zlibStream.get());
    filtered.reset();
    if (zlibSize > 0x7FFFFFFFu)
        throw EKerbloomError("Cannot write a PNG image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels: the image data is too large.");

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
