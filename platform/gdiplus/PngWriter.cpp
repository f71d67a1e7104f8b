// The PNG writer: 8-bit RGB or RGBA, or 16-bit RGBA (the motion-vector
// maps), one IDAT chunk, no ancillary chunks, no interlacing. Every row uses
// the Paeth filter. The zlib stream of 8-bit images comes from ZlibRle.h,
// which looks only for runs of one byte; 16-bit ones are compressed whole
// by libdeflate (DeflateWhole). bench/bench_png.cpp
// measured this pair against libdeflate at its fast levels with the "up"
// filter: on explosion sheets it is faster for a file of about the same
// size (see the README, "Benchmarks").
//
// Bands of rows are filtered and compressed on all cores and laid end to end
// in the one stream; each thread holds one band's filtered rows at a time,
// never the whole filtered image.
#include "PngCodec.h"

#include "LargeBuffer.h"
#include "PngPaeth.h"
#include "ZlibRle.h"
#include "platform/Errors.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t FilterPaeth = 4;
constexpr uint8_t ColourTypeRgb = 2;
constexpr uint8_t ColourTypeRgba = 6;

enum class TSourceLayout { Rgba8, Argb32, Rgba16 };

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
    for (; i + 8 <= n; i += 8) {
        const __m128i predictor = PaethPredictor16(load8(cur + i - bpp), load8(prev + i), load8(prev + i - bpp));
        const __m128i filtered = _mm_and_si128(_mm_sub_epi16(load8(cur + i), predictor), lowBytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(filtered, zero));
    }
#endif
    for (; i < n; ++i)
        out[i] = uint8_t(cur[i] - PaethPredictor(cur[i - bpp], prev[i], prev[i - bpp]));
}

// Packs row y of the source into PNG channel order (R, G, B[, A]) at dst,
// 16-bit samples big-endian. Returns the packed row, which is the source
// row itself when it already is in that order.
const uint8_t* PackRow(const void* pixels, TSourceLayout layout, uint32_t width, uint32_t y, bool alpha,
                       uint8_t* dst) {
    uint8_t* out = dst;
    if (layout == TSourceLayout::Rgba16) {
        const uint16_t* src = static_cast<const uint16_t*>(pixels) + size_t(y) * width * 4;
        for (size_t i = 0; i < size_t(width) * 4; ++i) {
            *out++ = static_cast<uint8_t>(src[i] >> 8);
            *out++ = static_cast<uint8_t>(src[i]);
        }
        return dst;
    }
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

struct TSource {
    const void* Pixels;
    TSourceLayout Layout;
    uint32_t Width, Height;
    bool Alpha;
    size_t PixelBytes, RowBytes;  // PixelBytes: the distance the filter looks back
};

// One band's share of the zlib stream: its deflate data, ending on a byte,
// and the Adler-32 of its filtered bytes.
struct TBand {
    uint32_t FirstRow = 0, EndRow = 0;
    std::vector<uint8_t> Deflate;
    uint32_t Adler = 1;
    size_t FilteredBytes = 0;
};

// What one thread reuses from band to band.
struct TBandScratch {
    explicit TBandScratch(const TSource& src, uint32_t rowsPerBand)
        : Packed{std::vector<uint8_t>(src.RowBytes), std::vector<uint8_t>(src.RowBytes)},
          Filtered(AllocateLarge<uint8_t>((src.RowBytes + 1) * rowsPerBand)),
          Deflate(AllocateLarge<uint8_t>(DeflateRleBound((src.RowBytes + 1) * rowsPerBand))) {}
    std::vector<uint8_t> Packed[2];
    std::unique_ptr<uint8_t[]> Filtered, Deflate;
};

// A whole deflate stream, ending in its final block, of libdeflate's middle
// level. The low bytes of 16-bit samples seldom repeat, so runs of one byte
// miss most of what such an image holds; it is compressed in one piece
// instead, as the one band of its image.
std::vector<uint8_t> DeflateWhole(const uint8_t* data, size_t size) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    std::vector<uint8_t> out;
    ResizeLarge(out, libdeflate_deflate_compress_bound(compressor.get(), size));
    const size_t written = libdeflate_deflate_compress(compressor.get(), data, size, out.data(), out.size());
    if (written == 0)
        throw EKerbloomError("Cannot compress the PNG image data.");
    out.resize(written);
    return out;
}

// Filters the band's rows (the row above its first one is packed again,
// so bands need nothing from each other) and compresses them.
void EncodeBand(const TSource& src, const std::vector<uint8_t>& zeros, bool last, TBandScratch& scratch,
                TBand& band) {
    const size_t filteredRow = src.RowBytes + 1;
    const uint8_t* previous = zeros.data();
    if (band.FirstRow > 0) {
        const uint32_t above = band.FirstRow - 1;
        previous = PackRow(src.Pixels, src.Layout, src.Width, above, src.Alpha, scratch.Packed[above & 1].data());
    }
    for (uint32_t y = band.FirstRow; y < band.EndRow; ++y) {
        const uint8_t* row = PackRow(src.Pixels, src.Layout, src.Width, y, src.Alpha, scratch.Packed[y & 1].data());
        uint8_t* out = scratch.Filtered.get() + size_t(y - band.FirstRow) * filteredRow;
        out[0] = FilterPaeth;
        PaethFilterRow(row, previous, out + 1, src.RowBytes, src.PixelBytes);
        previous = row;
    }
    band.FilteredBytes = size_t(band.EndRow - band.FirstRow) * filteredRow;
    band.Adler = libdeflate_adler32(1, scratch.Filtered.get(), band.FilteredBytes);
    if (src.Layout == TSourceLayout::Rgba16) {
        band.Deflate = DeflateWhole(scratch.Filtered.get(), band.FilteredBytes);
        return;
    }
    const size_t size = DeflateRle(scratch.Filtered.get(), band.FilteredBytes, last, scratch.Deflate.get());
    band.Deflate.assign(scratch.Deflate.get(), scratch.Deflate.get() + size);
}

// Encodes every band, the calling thread working beside threads - 1 others;
// bands are handed out one at a time, so that threads that draw easy bands
// take more of them. A thread that cannot be started leaves its share to
// the others. The first error of any thread is raised here.
void EncodeBands(const TSource& src, std::vector<TBand>& bands, uint32_t rowsPerBand, unsigned threads) {
    const std::vector<uint8_t> zeros(src.RowBytes, 0);
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> errors(threads);
    auto work = [&](unsigned worker) {
        try {
            TBandScratch scratch(src, rowsPerBand);
            for (size_t b; (b = next++) < bands.size();)
                EncodeBand(src, zeros, b + 1 == bands.size(), scratch, bands[b]);
        } catch (...) {
            errors[worker] = std::current_exception();
            next = bands.size();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

std::vector<uint8_t> Encode(const void* pixels, TSourceLayout layout, uint32_t width, uint32_t height, bool alpha,
                            const TPngWriteOptions& options) {
    if (width == 0 || height == 0 || width > MaxPngDimension || height > MaxPngDimension)
        throw EKerbloomError("Cannot write a PNG image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels.");
    const uint8_t bitDepth = layout == TSourceLayout::Rgba16 ? 16 : 8;
    TSource src{pixels, layout, width, height, alpha, (alpha ? 4u : 3u) * bitDepth / 8, 0};
    src.RowBytes = size_t(width) * src.PixelBytes;
    const size_t filteredRow = src.RowBytes + 1;

    // Bands of whole rows; the last takes what is left.
    const size_t bandBytes = options.BandBytes ? options.BandBytes : DefaultPngBandBytes;
    const uint32_t rowsPerBand = layout == TSourceLayout::Rgba16
                                     ? height
                                     : uint32_t(std::clamp<size_t>((bandBytes + filteredRow - 1) / filteredRow, 1, height));
    std::vector<TBand> bands((height + rowsPerBand - 1) / rowsPerBand);
    for (size_t b = 0; b < bands.size(); ++b) {
        bands[b].FirstRow = uint32_t(b * rowsPerBand);
        bands[b].EndRow = uint32_t(std::min<size_t>(height, (b + 1) * rowsPerBand));
    }
    unsigned threads = options.Threads ? options.Threads : std::thread::hardware_concurrency();
    threads = unsigned(std::clamp<size_t>(threads, 1, bands.size()));
    EncodeBands(src, bands, rowsPerBand, threads);

    // zlib header, the bands' deflate data, the Adler-32 of the whole.
    uint64_t zlibSize = 2 + 4;
    uint32_t adler = 1;
    for (const TBand& band : bands) {
        zlibSize += band.Deflate.size();
        adler = Adler32Concat(adler, band.Adler, band.FilteredBytes);
    }
    if (zlibSize > 0x7FFFFFFFu)
        throw EKerbloomError("Cannot write a PNG image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels: the image data is too large.");

    std::vector<uint8_t> file;
    ResizeLarge(file, sizeof(PngSignature) + (12 + 13) + (12 + zlibSize) + 12);
    uint8_t* p = file.data();
    std::memcpy(p, PngSignature, sizeof(PngSignature));
    p += sizeof(PngSignature);
    uint8_t header[13];
    PutBigEndian(header, width);
    PutBigEndian(header + 4, height);
    header[8] = bitDepth; // bits per channel
    header[9] = alpha ? ColourTypeRgba : ColourTypeRgb;
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // not interlaced
    p = PutChunk(p, "IHDR", header, sizeof(header));

    // The IDAT chunk is put together in place; its CRC covers type and data.
    uint8_t* idat = p;
    PutBigEndian(idat, uint32_t(zlibSize));
    std::memcpy(idat + 4, "IDAT", 4);
    uint8_t* z = idat + 8;
    z[0] = 0x78; // deflate, 32 KiB window
    z[1] = 0x01; // fastest; header check bits
    z += 2;
    for (TBand& band : bands) {
        std::memcpy(z, band.Deflate.data(), band.Deflate.size());
        z += band.Deflate.size();
        band.Deflate = {};
    }
    PutBigEndian(z, adler);
    z += 4;
    PutBigEndian(z, libdeflate_crc32(0, idat + 4, size_t(zlibSize) + 4));
    PutChunk(z + 4, "IEND", nullptr, 0);
    return file;
}

} // namespace

std::vector<uint8_t> EncodePng(const uint8_t* rgbaTopFirst, uint32_t width, uint32_t height, bool alpha,
                               const TPngWriteOptions& options) {
    return Encode(rgbaTopFirst, TSourceLayout::Rgba8, width, height, alpha, options);
}

std::vector<uint8_t> EncodePngArgb(const uint32_t* argbTopFirst, uint32_t width, uint32_t height, bool alpha,
                                   const TPngWriteOptions& options) {
    return Encode(argbTopFirst, TSourceLayout::Argb32, width, height, alpha, options);
}

std::vector<uint8_t> EncodePng16(const uint16_t* rgbaTopFirst, uint32_t width, uint32_t height,
                                 const TPngWriteOptions& options) {
    return Encode(rgbaTopFirst, TSourceLayout::Rgba16, width, height, true, options);
}
