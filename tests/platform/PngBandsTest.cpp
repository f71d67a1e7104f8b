// The writer's bands: an image cut into bands of rows, compressed on several
// threads into one zlib stream, must decode to the same pixels through our
// reader, libspng and libpng (libdeflate and libspng check the stream's
// Adler-32), whatever the number of bands, and the file must not depend on
// the number of threads.
#include "PngReferenceTest.h"

#include "platform/Errors.h"
#include "platform/gdiplus/PngCodec.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <spng.h>

#include <string>

namespace {

// Mostly transparent black with noisy patches, so that bands hold both runs
// and literals, as a sheet does.
std::vector<uint8_t> PatchyRgba(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    uint32_t s = seed;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (((x / 5) + (y / 3)) % 3 == 0)
                continue;
            for (int c = 0; c < 4; ++c) {
                s = s * 1664525u + 1013904223u;
                rgba[(size_t(y) * width + x) * 4 + c] = uint8_t(s >> 24);
            }
        }
    return rgba;
}

// libspng with its default checks, the Adler-32 among them; empty when it
// refuses the file.
std::vector<uint8_t> DecodeWithSpng(const std::vector<uint8_t>& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    std::vector<uint8_t> out;
    size_t size = 0;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        out.resize(size);
        if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, 0) != 0)
            out.clear();
    }
    spng_ctx_free(ctx);
    return out;
}

struct TBandCase {
    const char* Name;
    uint32_t Width, Height;
    size_t BandBytes; // 0: the writer's default
};

TEST(PngBands, EveryBandingDecodesToThePixelsWritten) {
    const TBandCase cases[] = {
        {"1x1, one band", 1, 1, 0},
        {"1x1, band of a byte", 1, 1, 1},
        {"1 wide, a band per row", 1, 37, 1},
        {"1 high, one band", 53, 1, 1},
        {"odd size, a band per row", 37, 53, 1},
        {"odd size, bands of 3 rows and a short last one", 37, 53, 3 * (37 * 4 + 1)},
        {"two rows per band, one row left", 257, 5, 2 * (257 * 4 + 1)},
        // Above the default band size: split without being asked.
        {"default bands", 601, 499, 0},
    };
    for (const TBandCase& c : cases)
        for (bool alpha : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (alpha ? ", RGBA" : ", RGB"));
            const std::vector<uint8_t> rgba = PatchyRgba(c.Width, c.Height, c.Width * 7 + c.Height);
            std::vector<uint8_t> expected = rgba;
            if (!alpha)
                for (size_t i = 3; i < expected.size(); i += 4)
                    expected[i] = 255;

            TPngWriteOptions options;
            options.BandBytes = c.BandBytes;
            options.Threads = 1;
            const std::vector<uint8_t> png = EncodePng(rgba.data(), c.Width, c.Height, alpha, options);
            for (unsigned threads : {2u, 3u, 8u}) {
                options.Threads = threads;
                EXPECT_EQ(EncodePng(rgba.data(), c.Width, c.Height, alpha, options), png) << threads << " threads";
            }

            const TPngImage ours = DecodePng(png.data(), png.size());
            EXPECT_EQ(ours.Width, c.Width);
            EXPECT_EQ(ours.Height, c.Height);
            EXPECT_EQ(ours.Rgba, expected);
            EXPECT_EQ(DecodeWithSpng(png), expected);
            EXPECT_EQ(pngref::Read(png).Rgba, expected);
        }
}

TEST(PngBands, BandsChangeTheStreamButNotThePixels) {
    // Guards the test above against bands that never happen: a band per row
    // must give another stream than one band for the whole image.
    const std::vector<uint8_t> rgba = PatchyRgba(40, 30, 3);
    TPngWriteOptions one, perRow;
    one.BandBytes = size_t(1) << 30;
    perRow.BandBytes = 1;
    const std::vector<uint8_t> a = EncodePng(rgba.data(), 40, 30, true, one);
    const std::vector<uint8_t> b = EncodePng(rgba.data(), 40, 30, true, perRow);
    EXPECT_NE(a, b);
    EXPECT_EQ(DecodePng(b.data(), b.size()).Rgba, DecodePng(a.data(), a.size()).Rgba);
}

TEST(PngBands, WrongAdlerIsNoticedByTheCheckingDecoders) {
    // The decoders above would let a wrong combined checksum through if they
    // did not check it: change it (keeping the chunk's CRC right) and both
    // must refuse the file.
    const std::vector<uint8_t> rgba = PatchyRgba(33, 40, 9);
    TPngWriteOptions perRow;
    perRow.BandBytes = 1;
    perRow.Threads = 4;
    std::vector<uint8_t> png = EncodePng(rgba.data(), 33, 40, true, perRow);
    const size_t idat = 8 + 25;
    ASSERT_EQ(std::memcmp(&png[idat + 4], "IDAT", 4), 0);
    const uint32_t length = ReadBigEndian(&png[idat]);
    png[idat + 8 + length - 1] ^= 1; // last byte of the Adler-32
    const uint32_t crc = libdeflate_crc32(0, &png[idat + 4], length + 4);
    for (int i = 0; i < 4; ++i)
        png[idat + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));

    EXPECT_THROW(DecodePng(png.data(), png.size()), EBadData);
    EXPECT_TRUE(DecodeWithSpng(png).empty());
}

} // namespace
