// The PNG reader: every standard colour type and bit depth, interlaced or
// not, delivered as 8-bit straight RGBA with tRNS applied. 16-bit channels
// keep their high byte; gamma and colour profiles are ignored. Chunk CRCs
// are checked, and every chunk up to IEND must be there. Plain 8-bit RGB and
// RGBA files take the fast path (PngFastPath.h); everything else, and every
// file the fast path declines, goes through libspng.
#include "PngCodec.h"

#include "LargeBuffer.h"
#include "PngFastPath.h"
#include "platform/Errors.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Ancillary chunks (text, profiles) are not wanted; these caps keep a file
// from making the reader hold much more than the image.
constexpr size_t MaxChunkSize = size_t(16) << 20;
constexpr size_t MaxChunkCache = size_t(64) << 20;

[[noreturn]] void Fail(EBadData::Kind kind, const std::string& why) {
    throw EBadData(kind, "PNG image: " + why);
}

[[noreturn]] void FailSpng(int err) {
    using K = EBadData::Kind;
    switch (err) {
    case SPNG_EMEM:
        throw std::bad_alloc();
    case SPNG_IO_EOF:
    case SPNG_IO_ERROR:
    case SPNG_EOF:
    case SPNG_EIDAT_TOO_SHORT:
        Fail(K::Truncated, "the file ends before the image does.");
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
        Fail(K::Unsupported, "wider or higher than " + std::to_string(MaxPngDimension) + " pixels.");
    case SPNG_ECHUNK_LIMITS:
        Fail(K::Unsupported, "a chunk is larger than " + std::to_string(MaxChunkSize >> 20) + " MiB.");
    case SPNG_ECHUNK_UNKNOWN_CRITICAL:
        Fail(K::Unsupported, "the file needs a chunk this reader does not know.");
    default:
        Fail(K::Malformed, std::string(spng_strerror(err)) + ".");
    }
}

struct TSpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Bits per pixel of the stored image.
unsigned StoredBitsPerPixel(const spng_ihdr& ihdr) {
    unsigned channels = 1;
    switch (ihdr.color_type) {
    case 2: channels = 3; break; // RGB
    case 4: channels = 2; break; // grey + alpha
    case 6: channels = 4; break; // RGBA
    default: break;              // grey, palette
    }
    return channels * ihdr.bit_depth;
}

} // namespace

TPngImage DecodePng(const uint8_t* data, size_t size) {
    using K = EBadData::Kind;
    if (!data || size < sizeof(PngSignature)) {
        if (data && std::memcmp(data, PngSignature, size) == 0)
            Fail(K::Truncated, "the file ends inside its signature.");
        Fail(K::Malformed, "not a PNG file.");
    }
    if (std::memcmp(data, PngSignature, sizeof(PngSignature)) != 0)
        Fail(K::Malformed, "not a PNG file.");
    TPngImage fast;
    if (TryDecodePngFast(data, size, fast))
        return fast;

    std::unique_ptr<spng_ctx, TSpngFree> ctx(spng_ctx_new(0));
    if (!ctx)
        throw std::bad_alloc();
    spng_set_image_limits(ctx.get(), MaxPngDimension, MaxPngDimension);
    spng_set_chunk_limits(ctx.get(), MaxChunkSize, MaxChunkCache);
    if (int err = spng_set_png_buffer(ctx.get(), data, size))
        FailSpng(err);

    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr))
        FailSpng(err);

    const uint64_t pixels = uint64_t(ihdr.width) * ihdr.height;
    const uint64_t storedBytes = pixels * StoredBitsPerPixel(ihdr) / 8;
    if (storedBytes > uint64_t(size) * MaxPngInflateRatio)
        Fail(K::Truncated, "the file is too short for " + std::to_string(ihdr.width) + " x " +
                               std::to_string(ihdr.height) + " pixels.");

    size_t decodedSize = 0;
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedSize))
        FailSpng(err);
    if (decodedSize != pixels * 4)
        Fail(K::Malformed, "inconsistent image size.");

    TPngImage image;
    ResizeLarge(image.Rgba, decodedSize);
    if (int err = spng_decode_image(ctx.get(), image.Rgba.data(), decodedSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        FailSpng(err);
    // Reads the chunks after the image data up to IEND, so that a file cut
    // after its last IDAT is not taken for a whole one.
    if (int err = spng_decode_chunks(ctx.get()))
        FailSpng(err);

    spng_trns trns{};
    image.Width = ihdr.width;
    image.Height = ihdr.height;
    image.HasAlpha = ihdr.color_type == 4 || ihdr.color_type == 6 || spng_get_trns(ctx.get(), &trns) == 0;
    return image;
}
