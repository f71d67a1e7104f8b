// The PNG codec: our writer's files as libpng reads them, our reader on
// every kind of file libpng writes, and rejection of broken files.
#include "PngReferenceTest.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <libdeflate.h>
#include <spng.h>

namespace fs = std::filesystem;

namespace {

// Fills a width x height RGBA buffer from a linear congruential generator that wraps at 32 bits.
// Each byte is taken from the top of the state, because the low bits of such a generator repeat
// after short periods. The same size and seed give the same bytes on every run, so a failing case
// can be repeated.
std::vector<uint8_t> NoisyRgba(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t s = seed;
    for (auto& b : rgba) {
        s = s * 1664525u + 1013904223u;
        b = uint8_t(s >> 24);
    }
    return rgba;
}

// Offset of the first chunk of that type, or 0.
size_t FindChunk(const std::vector<uint8_t>& png, const char* type) {
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next one starts
    // 12 + length bytes on. The walk begins after the 8-byte signature: IHDR sits at 8 with 13
    // bytes of data, which puts the following chunk at 8 + 12 + 13 = 33. The loop ends when fewer
    // than 12 bytes are left.
    for (size_t pos = 8; pos + 12 <= png.size(); pos += 12 + ReadBigEndian(&png[pos]))
        if (std::memcmp(&png[pos + 4], type, 4) == 0)
            return pos;
    // Offset 0 lies in the signature, where no chunk can start, so it can stand for "not found".
    return 0;
}

// Recomputes the CRC of the chunk at pos after a deliberate edit of its data.
void FixCrc(std::vector<uint8_t>& png, size_t pos) {
    const uint32_t length = ReadBigEndian(&png[pos]);
    // A PNG chunk's CRC covers the type and the data but not the length field, hence the start at
    // pos + 4 and the size of length + 4. It is stored right after the data, most significant byte
    // first.
    const uint32_t crc = libdeflate_crc32(0, &png[pos + 4], length + 4);
    for (int i = 0; i < 4; ++i)
        png[pos + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

// Returns the kind of EBadData that DecodePng throws. An exception of another type is not caught
// here and fails the calling test.
EBadData::Kind DecodeFailure(const std::vector<uint8_t>& png) {
    try {
        DecodePng(png.data(), png.size());
    } catch (const EBadData& e) {
        return e.DataKind;
    }
    // If decoding succeeds, a value must still be returned. The failure is recorded first, so a
    // case that expects Malformed cannot pass by way of this fallback.
    ADD_FAILURE() << "decoded without an error";
    return EBadData::Kind::Malformed;
}

struct TRoundTrip {
    uint32_t Width, Height;
    bool Alpha;
};

// One instance runs for each TRoundTrip in the Sizes list below; the fixture itself holds no
// state.
class PngRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(PngRoundTrip, LibpngAndOurReaderSeeWhatWasWritten) {
    const TRoundTrip c = GetParam();
    // The seed depends on the size, so images of different sizes do not simply share the same
    // leading bytes.
    const std::vector<uint8_t> rgba = NoisyRgba(c.Width, c.Height, c.Width * 31 + c.Height);
    const std::vector<uint8_t> png = EncodePng(rgba.data(), c.Width, c.Height, c.Alpha);

    // Without alpha the file stores RGB only. Both readers then fill in 255, so the noisy alpha
    // bytes of the source must not be expected back.
    std::vector<uint8_t> expected = rgba;
    if (!c.Alpha)
        for (size_t i = 3; i < expected.size(); i += 4)
            expected[i] = 255;

    const pngref::TReadResult ref = pngref::Read(png);
    EXPECT_EQ(ref.Width, c.Width);
    EXPECT_EQ(ref.Height, c.Height);
    EXPECT_EQ(ref.BitDepth, 8);
    // The colour type shows that the alpha channel is really left out of the file, which the
    // expanded pixels alone could not tell.
    EXPECT_EQ(ref.ColourType, c.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(ref.Rgba, expected);

    const TPngImage ours = DecodePng(png.data(), png.size());
    EXPECT_EQ(ours.Width, c.Width);
    EXPECT_EQ(ours.Height, c.Height);
    EXPECT_EQ(ours.HasAlpha, c.Alpha);
    EXPECT_EQ(ours.Rgba, expected);
}

// The sizes include a single pixel, odd widths, and both a wide, low image and a narrow, tall one,
// so that the first row and the first pixel of a row, which have no neighbours to filter against,
// weigh differently.
INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(TRoundTrip{1, 1, true}, TRoundTrip{1, 1, false}, TRoundTrip{3, 5, true},
                                           TRoundTrip{3, 5, false}, TRoundTrip{257, 2, true},
                                           TRoundTrip{31, 64, false}));

// 16-bit samples, noisy so every filter byte and both sample bytes vary,
// with bands small enough that the rows are cut across several threads:
// libspng reads back every sample as it was.
TEST(PngCodec, SixteenBitRgbaRoundTrips) {
    // The first pair is spelled out because the element type of the list is deduced from it; the
    // bare braces after it could not supply one.
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{1, 1}, {3, 5}, {130, 41}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // Twice the height gives width * height * 8 noise bytes, two for each of the width *
        // height * 4 samples.
        const std::vector<uint8_t> noise = NoisyRgba(width, height * 2, width + height);
        // Each sample joins two noise bytes, the first as the high one: 0x12 and 0x34 become
        // 0x1234.
        std::vector<uint16_t> samples(size_t(width) * height * 4);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t(noise[2 * i] << 8 | noise[2 * i + 1]);
        const std::vector<uint8_t> png = EncodePng16(samples.data(), width, height, {3, 1000});

        spng_ctx* ctx = spng_ctx_new(0);
        ASSERT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
        EXPECT_EQ(ihdr.width, width);
        EXPECT_EQ(ihdr.height, height);
        EXPECT_EQ(ihdr.bit_depth, 16);
        EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        std::vector<uint16_t> decoded(samples.size());
        // The buffer size is passed in bytes, hence twice the sample count. SPNG_FMT_RGBA16
        // delivers samples in the host's byte order, so they compare directly with the uint16_t
        // source.
        EXPECT_EQ(spng_decode_image(ctx, decoded.data(), decoded.size() * 2, SPNG_FMT_RGBA16, 0), 0);
        spng_ctx_free(ctx);
        EXPECT_EQ(decoded, samples);

        // Our reader, which delivers 8 bits, keeps the high byte.
        const TPngImage ours = DecodePng(png.data(), png.size());
        // Checked with ASSERT because the loop below indexes ours.Rgba by the sample count.
        ASSERT_EQ(ours.Rgba.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(ours.Rgba[i], samples[i] >> 8) << i;
    }
}

TEST(PngCodec, ArgbSourceIsWrittenAsRgba) {
    // The first pixel 0x280A141E splits into a = 40, r = 10, g = 20, b = 30 and must be read back
    // as 10, 20, 30, 40. All four channels differ, so any swap of two would show.
    const uint32_t argb[2] = {0x280A141Eu, 0x80FF0001u}; // a, r, g, b
    const std::vector<uint8_t> png = EncodePngArgb(argb, 2, 1, true);
    const pngref::TReadResult ref = pngref::Read(png);
    EXPECT_EQ(ref.Rgba, (std::vector<uint8_t>{10, 20, 30, 40, 255, 0, 1, 128}));
}

TEST(PngCodec, WriterRefusesEmptyAndOversizedImages) {
    // The buffer holds one pixel only, so the writer must reject the dimensions before it reads
    // any pixels.
    const uint8_t pixel[4] = {};
    EXPECT_THROW(EncodePng(pixel, 0, 1, true), EKerbloomError);
    EXPECT_THROW(EncodePng(pixel, 1, 0, true), EKerbloomError);
    EXPECT_THROW(EncodePng(pixel, MaxPngDimension + 1, 1, true), EKerbloomError);
}

// Each kind of file our reader must accept, written by libpng from stored
// samples, with the 8-bit RGBA it must come out as.
struct TKindCase {
    const char* Name;
    pngref::TWriteSpec Spec;
    std::vector<uint8_t> Expected;
    // The flag expected from the reader. It is true for tRNS transparency as well, not only for
    // colour types with an alpha channel.
    bool HasAlpha;
};

std::vector<TKindCase> KindCases() {
    std::vector<TKindCase> cases;
    {
        // 2-bit palette with tRNS for the first three entries; the fourth
        // entry has none and is opaque.
        TKindCase c{"palette 2-bit + tRNS", {}, {}, true};
        c.Spec.Width = 5, c.Spec.Height = 2, c.Spec.ColourType = PNG_COLOR_TYPE_PALETTE, c.Spec.BitDepth = 2;
        c.Spec.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
        c.Spec.TrnsAlpha = {0, 128, 255};
        const uint8_t alphaOf[4] = {0, 128, 255, 255};
        const uint8_t index[2][5] = {{0, 1, 2, 3, 0}, {3, 3, 1, 0, 2}};
        for (auto& row : index) {
            // Each row starts on a fresh byte: five 2-bit pixels take 10 bits, so two bytes with
            // the last six bits left zero.
            uint8_t packed[2] = {};
            for (int x = 0; x < 5; ++x) {
                // The leftmost pixel goes into the highest bits. The first row 0, 1, 2, 3, 0 packs
                // to 00011011 and 00000000, that is 0x1B, 0x00.
                packed[x / 4] |= uint8_t(row[x] << (6 - 2 * (x % 4)));
                const png_color& p = c.Spec.Palette[row[x]];
                c.Expected.insert(c.Expected.end(), {p.red, p.green, p.blue, alphaOf[row[x]]});
            }
            c.Spec.Samples.insert(c.Spec.Samples.end(), packed, packed + 2);
        }
        cases.push_back(c);
    }
    {
        TKindCase c{"grey 8-bit", {}, {}, false};
        c.Spec.Width = 3, c.Spec.Height = 2, c.Spec.ColourType = PNG_COLOR_TYPE_GRAY;
        c.Spec.Samples = {0, 100, 255, 7, 8, 9};
        for (uint8_t g : c.Spec.Samples)
            c.Expected.insert(c.Expected.end(), {g, g, g, 255});
        cases.push_back(c);
    }
    {
        TKindCase c{"grey 1-bit", {}, {}, false};
        c.Spec.Width = 10, c.Spec.Height = 1, c.Spec.ColourType = PNG_COLOR_TYPE_GRAY, c.Spec.BitDepth = 1;
        c.Spec.Samples = {0b10110000, 0b01000000};
        // The ten pixels of the samples above, left to right; the last six bits of the second byte
        // are padding. A set bit must be scaled to the full 255, not delivered as 1.
        const int bits[10] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
        for (int b : bits)
            c.Expected.insert(c.Expected.end(), {uint8_t(b * 255), uint8_t(b * 255), uint8_t(b * 255), 255});
        cases.push_back(c);
    }
    {
        TKindCase c{"grey + alpha", {}, {}, true};
        c.Spec.Width = 2, c.Spec.Height = 1, c.Spec.ColourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.Spec.Samples = {50, 0, 200, 99};
        c.Expected = {50, 50, 50, 0, 200, 200, 200, 99};
        cases.push_back(c);
    }
    {
        // 16-bit samples v * 257 must come out as v.
        TKindCase c{"RGBA 16-bit", {}, {}, true};
        c.Spec.Width = 2, c.Spec.Height = 1, c.Spec.BitDepth = 16;
        c.Expected = {1, 2, 3, 4, 250, 128, 0, 255};
        // Writing the byte twice gives the big-endian sample v * 256 + v = v * 257; for 250 that
        // is 0xFAFA.
        for (uint8_t v : c.Expected)
            c.Spec.Samples.insert(c.Spec.Samples.end(), {v, v});
        cases.push_back(c);
    }
    {
        TKindCase c{"RGB + colour key", {}, {}, true};
        c.Spec.Width = 2, c.Spec.Height = 1, c.Spec.ColourType = PNG_COLOR_TYPE_RGB;
        c.Spec.HasTrnsColour = true;
        c.Spec.TrnsColour.red = 1, c.Spec.TrnsColour.green = 2, c.Spec.TrnsColour.blue = 3;
        // The first pixel equals the key and becomes transparent with its colour kept. The second
        // differs in blue alone and must stay opaque, so all three channels have to be compared.
        c.Spec.Samples = {1, 2, 3, 1, 2, 4};
        c.Expected = {1, 2, 3, 0, 1, 2, 4, 255};
        cases.push_back(c);
    }
    {
        // Interlaced, odd size so that some passes are empty or partial.
        TKindCase c{"RGB interlaced 7x5", {}, {}, false};
        c.Spec.Width = 7, c.Spec.Height = 5, c.Spec.ColourType = PNG_COLOR_TYPE_RGB;
        c.Spec.Interlace = PNG_INTERLACE_ADAM7;
        // Samples are given in plain row order; libpng splits them into the Adam7 passes when it
        // writes. The largest values, 6 * 30 = 180 and 4 * 50 = 200, still fit a byte.
        for (uint8_t y = 0; y < 5; ++y)
            for (uint8_t x = 0; x < 7; ++x) {
                c.Spec.Samples.insert(c.Spec.Samples.end(), {uint8_t(x * 30), uint8_t(y * 50), uint8_t(x ^ y)});
                c.Expected.insert(c.Expected.end(), {uint8_t(x * 30), uint8_t(y * 50), uint8_t(x ^ y), 255});
            }
        cases.push_back(c);
    }
    return cases;
}

TEST(PngCodec, ReaderDeliversEveryKindAsStraightRgba8) {
    for (const TKindCase& c : KindCases()) {
        SCOPED_TRACE(c.Name);
        // Write throws if the sample count does not match the row size libpng computes, so a
        // mistake in a case fails here and not in the comparison below.
        const std::vector<uint8_t> png = pngref::Write(c.Spec);
        const TPngImage image = DecodePng(png.data(), png.size());
        EXPECT_EQ(image.Width, c.Spec.Width);
        EXPECT_EQ(image.Height, c.Spec.Height);
        EXPECT_EQ(image.HasAlpha, c.HasAlpha);
        EXPECT_EQ(image.Rgba, c.Expected);
    }
}

// Each row filter, for three and four bytes per pixel, in files of several
// IDAT chunks: what libpng writes, our reader must read back unchanged.
TEST(PngCodec, ReaderUndoesEveryRowFilter) {
    const struct {
        const char* Name;
        int Filters;
    } filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                   {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
    const uint32_t width = 61, height = 47;
    for (const bool sparse : {false, true})
    for (const int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (const auto& f : filters) {
            SCOPED_TRACE(std::string(f.Name) + (colourType == PNG_COLOR_TYPE_RGB ? " RGB" : " RGBA") +
                         (sparse ? " sparse" : ""));
            pngref::TWriteSpec spec;
            spec.Width = width, spec.Height = height, spec.ColourType = colourType, spec.Filters = f.Filters;
            // Gradients with noise, so that every filter has work to do;
            // the sparse kind has patches of black between them, as sprite
            // sheets do.
            const std::vector<uint8_t> noise = NoisyRgba(width, height, 99);
            const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
            // The value is a gradient with a different slope per channel plus noise of 0 to 63,
            // wrapped to a byte. In the sparse kind the image is cut into patches of 9 x 4 pixels
            // and one in three along each row of patches keeps its content: at y = 0, x = 0 to 8
            // is kept, x = 9 to 26 is zero in every channel, and x = 27 starts a kept patch. The
            // noise has four bytes per pixel even when only three channels are used.
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c)
                        spec.Samples.push_back(sparse && (x / 9 + y / 4) % 3 != 0
                                                   ? 0
                                                   : uint8_t(x * (c + 1) * 3 + y * 5 + (noise[(y * width + x) * 4 + c] & 63)));
            const std::vector<uint8_t> png = pngref::Write(spec);
            const TPngImage image = DecodePng(png.data(), png.size());
            // libpng's reading is the reference here, because the samples have no alpha bytes in
            // the RGB case and cannot be compared directly.
            EXPECT_EQ(image.Rgba, pngref::Read(png).Rgba);
            EXPECT_EQ(image.HasAlpha, channels == 4);
        }
}

TEST(PngCodec, BrokenFilesAreRejectedWithTheirKind) {
    using K = EBadData::Kind;
    const std::vector<uint8_t> rgba = NoisyRgba(16, 16, 7);
    const std::vector<uint8_t> good = EncodePng(rgba.data(), 16, 16, true);
    const size_t ihdr = FindChunk(good, "IHDR"), idat = FindChunk(good, "IDAT");
    // The edits below use offsets relative to these two chunks, so the test stops at once if
    // either is not where it is needed.
    ASSERT_EQ(ihdr, 8u);
    ASSERT_NE(idat, 0u);

    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    // With fixCrcOf the chunk's CRC is made right again, so the file gets past the CRC check and
    // must be refused for the edited value itself. Without it the mismatch is what the reader must
    // notice, and chunk is ignored.
    auto edited = [&](size_t pos, uint8_t value, bool fixCrcOf, size_t chunk) {
        std::vector<uint8_t> png = good;
        png[pos] = value;
        if (fixCrcOf)
            FixCrc(png, chunk);
        return png;
    };
    auto withSize = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> png = good;
        for (int i = 0; i < 4; ++i) {
            // Width and height are the first two big-endian fields of the IHDR data, which begins
            // 8 bytes into the chunk.
            png[ihdr + 8 + i] = uint8_t(width >> (24 - 8 * i));
            png[ihdr + 12 + i] = uint8_t(height >> (24 - 8 * i));
        }
        FixCrc(png, ihdr);
        return png;
    };

    // In the table, ihdr + 16 is the bit depth and ihdr + 17 the colour type, after the two 4-byte
    // sizes, and ihdr + 21 is the first CRC byte after the 13 data bytes. The last 12 bytes of a
    // file are IEND, a chunk without data. A file that stops inside the signature counts as
    // truncated, while an empty one counts as malformed.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Png;
        K Kind;
    } cases[] = {
        {"empty", {}, K::Malformed},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, K::Malformed},
        {"cut in the signature", cut(5), K::Truncated},
        {"cut in IHDR", cut(20), K::Truncated},
        {"cut in IDAT", cut(idat + 8 + ReadBigEndian(&good[idat]) / 2), K::Truncated},
        {"IEND missing", cut(good.size() - 12), K::Truncated},
        {"IHDR CRC wrong", edited(ihdr + 8 + 13, good[ihdr + 21] ^ 1, false, 0), K::Malformed},
        {"IDAT data changed, CRC kept", edited(idat + 20, good[idat + 20] ^ 0x55, false, 0), K::Malformed},
        {"zlib stream damaged", edited(idat + 8, 0xFF, true, idat), K::Malformed},
        {"bit depth 5", edited(ihdr + 16, 5, true, ihdr), K::Malformed},
        {"colour type 7", edited(ihdr + 17, 7, true, ihdr), K::Malformed},
        {"width 0", withSize(0, 16), K::Malformed},
        {"wider than the cap", withSize(MaxPngDimension + 1, 16), K::Unsupported},
        // Claims 16384 x 16384 pixels in a few hundred bytes: refused before
        // a gigabyte is allocated.
        {"huge claim, tiny file", withSize(MaxPngDimension, MaxPngDimension), K::Truncated},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeFailure(c.Png), c.Kind);
    }
}

// Every fixture in the shared malformed folder whose name starts with
// "png-" is a file the reader must refuse cleanly.
TEST(PngCodec, MalformedFixturesAreRefused) {
    // directory_iterator throws when the folder does not exist, so a wrong path fails the test.
    const fs::path folder = fs::path(KERBLOOM_TEST_DATA).parent_path().parent_path() / "data" / "malformed";
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // rfind with position 0 can match only at the start of the name, which makes this a prefix
        // test.
        if (entry.path().filename().string().rfind("png-", 0) != 0)
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = ReadWholeFile(entry.path().string());
        // The kind is left open, since the fixtures are broken in ways the test does not know; an
        // exception of any other type fails.
        EXPECT_THROW(DecodePng(bytes.data(), bytes.size()), EBadData);
        ++count;
    }
    // Without this the test would pass with nothing checked if no file had the prefix.
    EXPECT_GT(count, 0);
}

} // namespace
