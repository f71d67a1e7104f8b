// See PngFastPath.h.
#include "PngFastPath.h"

#include "LargeBuffer.h"
#include "PngCodec.h"
#include "PngPaeth.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t MaxChunkLength = 0x7FFFFFFFu;
// Deflate expands at most 1032-fold; a smaller stream cannot fill the image.
constexpr uint64_t MaxInflateRatio = 1032;

uint32_t ReadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsType(const uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

struct TDecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

#if defined(__SSE2__)
// Paeth for four bytes per pixel: each pixel depends on the one before, so
// the four channels of one pixel go together in 16-bit lanes.
void UnpaethRgba(const uint8_t* src, const uint8_t* prev, uint8_t* dst, size_t rowBytes) {
    const __m128i zero = _mm_setzero_si128();
    auto load4 = [&](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < rowBytes; i += 4) {
        // Transparent black around and above stays so: with the pixel to
        // the left and the row above zero, sixteen zero bytes decode to
        // zeros. Most of a sprite sheet is such areas.
        if (i + 16 <= rowBytes && (i & 15) == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, c), zero)) == 0xFFFF) {
            const __m128i both = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(both, zero)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), zero);
                i += 12;
                continue;
            }
        }
        const __m128i b = load4(prev + i);
        a = _mm_and_si128(_mm_add_epi16(load4(src + i), PaethPredictor16(a, b, c)), _mm_set1_epi16(0x00FF));
        const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(a, zero));
        std::memcpy(dst + i, &out, 4);
        c = b;
    }
}
#endif

// Undoes one row's filter: src is the filtered row (without its filter
// byte), prev the previous unfiltered row (zeros for the first), dst the
// unfiltered result. False for an unknown filter type.
template <size_t Bpp>
bool Unfilter(uint8_t filter, const uint8_t* src, const uint8_t* prev, uint8_t* dst, size_t rowBytes) {
    switch (filter) {
    case 0:
        std::memcpy(dst, src, rowBytes);
        return true;
    case 1:
        for (size_t i = 0; i < Bpp; ++i)
            dst[i] = src[i];
        for (size_t i = Bpp; i < rowBytes; ++i)
            dst[i] = uint8_t(src[i] + dst[i - Bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < rowBytes; ++i)
            dst[i] = uint8_t(src[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < Bpp; ++i)
            dst[i] = uint8_t(src[i] + (prev[i] >> 1));
        for (size_t i = Bpp; i < rowBytes; ++i)
            dst[i] = uint8_t(src[i] + ((dst[i - Bpp] + prev[i]) >> 1));
        return true;
    case 4:
#if defined(__SSE2__)
        if (Bpp == 4) {
            UnpaethRgba(src, prev, dst, rowBytes);
            return true;
        }
#endif
        for (size_t i = 0; i < Bpp; ++i)
            dst[i] = uint8_t(src[i] + prev[i]);
        for (size_t i = Bpp; i < rowBytes; ++i)
            dst[i] = uint8_t(src[i] + PaethPredictor(dst[i - Bpp], prev[i], prev[i - Bpp]));
        return true;
    default:
        return false;
    }
}

// RGBA rows are unfiltered straight into the image; RGB rows into two
// alternating scratch rows, then widened with alpha 255.
template <size_t Bpp>
bool UnfilterImage(const uint8_t* filtered, uint32_t width, uint32_t height, uint8_t* rgba) {
    const size_t rowBytes = size_t(width) * Bpp;
    const std::vector<uint8_t> zeros(rowBytes, 0);
    std::vector<uint8_t> scratch[2];
    if (Bpp == 3) {
        scratch[0].resize(rowBytes);
        scratch[1].resize(rowBytes);
    }
    const uint8_t* prev = zeros.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = filtered + y * (rowBytes + 1);
        uint8_t* out = rgba + size_t(y) * width * 4;
        uint8_t* dst = Bpp == 4 ? out : scratch[y & 1].data();
        if (!Unfilter<Bpp>(src[0], src + 1, prev, dst, rowBytes))
            return false;
        if (Bpp == 3)
            for (uint32_t x = 0; x < width; ++x) {
                out[4 * x] = dst[3 * x];
                out[4 * x + 1] = dst[3 * x + 1];
                out[4 * x + 2] = dst[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        prev = dst;
    }
    return true;
}

} // namespace

bool TryDecodePngFast(const uint8_t* data, size_t size, TPngImage& image) {
    if (!data || size < 8 + 25 || std::memcmp(data, PngSignature, 8) != 0)
        return false;

    // The header: exactly the kinds this path handles.
    const uint8_t* ihdr = data + 8;
    if (ReadBigEndian(ihdr) != 13 || !IsType(ihdr + 4, "IHDR") ||
        libdeflate_crc32(0, ihdr + 4, 17) != ReadBigEndian(ihdr + 21))
        return false;
    const uint32_t width = ReadBigEndian(ihdr + 8), height = ReadBigEndian(ihdr + 12);
    const uint8_t depth = ihdr[16], colourType = ihdr[17];
    if (width == 0 || height == 0 || width > MaxPngDimension || height > MaxPngDimension || depth != 8 ||
        (colourType != 2 && colourType != 6) || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] != 0)
        return false;

    // Every chunk up to IEND must be whole with a matching CRC. IDAT chunks
    // must follow each other; a tRNS colour key or an unknown critical chunk
    // is for the full reader.
    std::vector<const uint8_t*> idatData;
    std::vector<uint32_t> idatLength;
    uint64_t idatTotal = 0;
    bool idatEnded = false, sawEnd = false;
    for (size_t pos = 8 + 25; !sawEnd;) {
        if (size - pos < 12)
            return false;
        const uint32_t length = ReadBigEndian(data + pos);
        const uint8_t* type = data + pos + 4;
        if (length > MaxChunkLength || size - pos - 12 < length)
            return false;
        if (libdeflate_crc32(0, type, size_t(length) + 4) != ReadBigEndian(type + 4 + length))
            return false;
        if (IsType(type, "IDAT")) {
            if (idatEnded)
                return false;
            idatData.push_back(type + 4);
            idatLength.push_back(length);
            idatTotal += length;
        } else {
            if (!idatData.empty())
                idatEnded = true;
            if (IsType(type, "IEND"))
                sawEnd = true;
            else if (IsType(type, "tRNS") || IsType(type, "IHDR") || (IsType(type, "PLTE") && idatEnded))
                return false;
            else if ((type[0] & 0x20) == 0 && !IsType(type, "PLTE"))
                return false; // critical, and not one we know
        }
        pos += 12 + size_t(length);
    }
    if (idatData.empty())
        return false;

    const size_t channels = colourType == 6 ? 4 : 3;
    const size_t filteredSize = (size_t(width) * channels + 1) * height;
    if (filteredSize > idatTotal * MaxInflateRatio)
        return false;

    // One zlib stream, gathered when it is spread over several chunks.
    std::vector<uint8_t> joined;
    const uint8_t* stream = idatData[0];
    if (idatData.size() > 1) {
        joined.reserve(size_t(idatTotal));
        for (size_t i = 0; i < idatData.size(); ++i)
            joined.insert(joined.end(), idatData[i], idatData[i] + idatLength[i]);
        stream = joined.data();
    }

    std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    auto filtered = AllocateLarge<uint8_t>(filteredSize);
    // Without an output-size pointer, anything but exactly filteredSize bytes
    // fails.
    if (libdeflate_zlib_decompress(decompressor.get(), stream, size_t(idatTotal), filtered.get(), filteredSize,
                                   nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    joined = {};

    ResizeLarge(image.Rgba, size_t(width) * height * 4);
    const bool ok = channels == 4 ? UnfilterImage<4>(filtered.get(), width, height, image.Rgba.data())
                                  : UnfilterImage<3>(filtered.get(), width, height, image.Rgba.data());
    if (!ok) {
        image = TPngImage();
        return false;
    }
    image.Width = width;
    image.Height = height;
    image.HasAlpha = channels == 4;
    return true;
}
