// The DDS decoder without GL: which headers it takes, the levels it cuts
// from the bytes, and the clean rejection of everything else.
#include "DdsFixture.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "textures/DDS.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace ddsfixture;

namespace {

// Bytes is the size of the level both in the file and after decoding; the decode cases use only
// formats where the two agree.
struct TLevelSpec {
    uint32_t Width, Height;
    size_t Bytes;
};

// Levels serves twice: its byte counts add up to the payload the fixture is built with, and it is
// what the decoded image is compared to. Depth is 0 for a flat image.
struct TDecodeCase {
    const char* Name;
    TDdsFixture Fixture;
    uint32_t Format; // internal format; 0 for a volume
    uint32_t Depth;
    std::vector<TLevelSpec> Levels;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.Name; }

size_t TotalBytes(const std::vector<TLevelSpec>& levels) {
    size_t total = 0;
    for (const auto& l : levels)
        total += l.Bytes;
    return total;
}

class DdsDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

// Each fixture's payload is exactly its levels: decoding must consume all of
// it in order, and one byte less must be reported as truncated.
TEST_P(DdsDecodeTest, CutsTheLevelsTheHeaderDescribes) {
    const TDecodeCase& c = GetParam();
    TDdsFixture fixture = c.Fixture;
    // The size comes from the expected levels, so the cases leave it out; the fixture is copied
    // first because the parameter is const.
    fixture.PayloadSize = TotalBytes(c.Levels);
    const std::vector<uint8_t> file = Build(fixture);

    const TDdsImage image = DecodeDds(file.data(), file.size());
    EXPECT_EQ(image.Width, c.Fixture.Width);
    EXPECT_EQ(image.Height, c.Fixture.Height);
    EXPECT_EQ(image.Depth, c.Depth);
    // A volume has a null Format, which is mapped to the 0 its case expects.
    EXPECT_EQ(image.Format ? image.Format->InternalFormat : 0u, c.Format);
    // This must stop the test on a mismatch, since the loop below indexes image.Levels by the
    // expected count.
    ASSERT_EQ(image.Levels.size(), c.Levels.size());
    // The offset runs on across levels because PatternByte takes the position in the whole
    // payload. In Dxt5MipChain, level 1 must start with PatternByte(65536), so a level cut from
    // the wrong place shows up.
    size_t offset = 0;
    for (size_t i = 0; i < c.Levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        const TDdsLevel& level = image.Levels[i];
        EXPECT_EQ(level.Width, c.Levels[i].Width);
        EXPECT_EQ(level.Height, c.Levels[i].Height);
        ASSERT_EQ(level.Data.size(), c.Levels[i].Bytes);
        for (size_t b = 0; b < level.Data.size(); ++b)
            ASSERT_EQ(level.Data[b], PatternByte(offset + b)) << "byte " << b;
        offset += level.Data.size();
    }
    // The size worked out from the probed header must match the file exactly, header included.
    EXPECT_EQ(DdsByteCount(ProbeDds(file.data(), file.size())), file.size());

    // EXPECT_THROW would check only the type; catching the exception here lets its kind be
    // compared as well. An exception of another type leaves the test body, and GoogleTest reports
    // it as a failure.
    try {
        DecodeDds(file.data(), file.size() - 1);
        FAIL() << "a file one byte short was accepted";
    } catch (const EBadData& e) {
        EXPECT_EQ(e.DataKind, EBadData::Kind::Truncated) << e.what();
    }
}

// Compressed sizes count 4x4 blocks, 8 bytes each for DXT1 and 16 for DXT3 and DXT5: 256x256 in
// DXT5 is 64 * 64 * 16 = 65536, and 5x5 in DXT1 is 2 * 2 * 8 = 32. Uncompressed rows are tightly
// packed: 5x3 at 3 bytes is 45. The volume is 3 * 2 * 4 = 24 at one byte per texel, a single level
// although five are asked for. A mip count without its flag also gives one level.
const TDecodeCase DecodeCases[] = {
    {"Dxt5MipChain", Dxt('5').Size(256, 256).Mips(9), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0,
     {{256, 256, 65536}, {128, 128, 16384}, {64, 64, 4096}, {32, 32, 1024}, {16, 16, 256}, {8, 8, 64}, {4, 4, 16},
      {2, 2, 16}, {1, 1, 16}}},
    {"Dxt1CountWithoutMipFlag", [] { auto f = Dxt('1').Size(256, 256); f.MipMapCount = 9; return f; }(),
     GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, {{256, 256, 32768}}},
    {"Dxt3", Dxt('3').Size(8, 4), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, {{8, 4, 32}}},
    // Partial blocks still take whole blocks.
    {"Dxt1OddSides", Dxt('1').Size(5, 5).Mips(3), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0,
     {{5, 5, 32}, {2, 2, 8}, {1, 1, 8}}},
    {"Bgra32", Bgra32().Size(3, 2), GL_RGBA8, 0, {{3, 2, 24}}},
    {"Bgr24WithAlphaMask", [] { auto f = Bgr24().Size(2, 2); f.AMask = 0xFF000000; return f; }(), GL_RGB8, 0,
     {{2, 2, 12}}},
    // Levels halve rounding down, as GL's mipmap chain does.
    {"FiveByThreeThreeLevels", Bgr24().Size(5, 3).Mips(3), GL_RGB8, 0, {{5, 3, 45}, {2, 1, 6}, {1, 1, 3}}},
    {"Argb1555", Argb1555().Size(3, 3), GL_RGB5_A1, 0, {{3, 3, 18}}},
    {"Rgb565", Rgb565().Size(3, 1), GL_RGB5, 0, {{3, 1, 6}}},
    {"MipCountZeroIsOneLevel", Bgra32().Size(4, 4).Mips(0), GL_RGBA8, 0, {{4, 4, 64}}},
    {"MipCountPastOneByOneStops", Bgra32().Size(4, 2).Mips(1000), GL_RGBA8, 0,
     {{4, 2, 32}, {2, 1, 8}, {1, 1, 4}}},
    // The pixel format of a volume is not looked at.
    {"LuminanceVolume", Dxt('5').Size(3, 2).Volume(4).Mips(5), 0, 4, {{3, 2, 24}}},
};

// The case name becomes part of the test's name, so it must be unique within the suite and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, DdsDecodeTest, ::testing::ValuesIn(DecodeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Palette images are expanded to the colours their indices name; level-0
// rows may be padded to the pitch.
TEST(DdsPaletteTest, ExpandsIndicesThroughThePalette) {
    TDdsFixture f = Palette8().Size(3, 2).Mips(2);
    // Rows of 3 indices padded to 4 bytes: one byte after each level-0 row has to be skipped.
    f.Pitch = 4;
    std::vector<uint8_t> file = Build(f);
    for (int i = 0; i < 256; ++i) {
        // The channels are different functions of the index, so a wrong index or swapped channels
        // would show: index 77 gives 77, 178, 23, 195.
        const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x5A), 0xC3};
        file.insert(file.end(), entry, entry + 4);
    }
    // 0xEE is the row padding; read as an index, it would put 238, 17 and so on into the image.
    // Level 1 is 1x1 and has no padding.
    const uint8_t indices[] = {1, 2, 3, 0xEE, 200, 201, 255, 0xEE, /* level 1 */ 77};
    file.insert(file.end(), std::begin(indices), std::end(indices));

    const TDdsImage image = DecodeDds(file.data(), file.size());
    ASSERT_EQ(image.Levels.size(), 2u);
    const std::vector<uint8_t> level0 = {1, 254, 1 ^ 0x5A, 0xC3,     2, 253, 2 ^ 0x5A, 0xC3,   3, 252, 3 ^ 0x5A, 0xC3,
                                         200, 55, 200 ^ 0x5A, 0xC3, 201, 54, 201 ^ 0x5A, 0xC3, 255, 0, 255 ^ 0x5A, 0xC3};
    EXPECT_EQ(image.Levels[0].Data, level0);
    EXPECT_EQ(image.Levels[1].Data, (std::vector<uint8_t>{77, 178, 77 ^ 0x5A, 0xC3}));
    // The texels keep all four palette bytes, 0xC3 included, although the internal format has no
    // alpha.
    EXPECT_EQ(image.Format->InternalFormat, static_cast<uint32_t>(GL_RGB8));

    // The byte removed is the only index of level 1, so level 0 is still complete and the decoder
    // must notice the missing last level.
    file.pop_back();
    EXPECT_THROW(DecodeDds(file.data(), file.size()), EBadData);
}

// The defaults let a case give only its fixture and kind; Patch and CutTo act on the built file,
// for damage to its bytes rather than to the fixture.
struct TRejectCase {
    const char* Name;
    TDdsFixture Fixture;
    EBadData::Kind Kind;
    std::optional<std::pair<size_t, uint8_t>> Patch = std::nullopt; // one header byte changed
    std::optional<size_t> CutTo = std::nullopt;                       // file cut to this many bytes
};

void PrintTo(const TRejectCase& c, std::ostream* os) { *os << c.Name; }

class DdsRejectTest : public ::testing::TestWithParam<TRejectCase> {};

// The patch is applied before the cut and without a bounds check, so its offset must lie within
// the built file.
TEST_P(DdsRejectTest, RejectsWithTheRightKind) {
    const TRejectCase& c = GetParam();
    std::vector<uint8_t> file = Build(c.Fixture);
    if (c.Patch)
        file[c.Patch->first] = c.Patch->second;
    // This asks whether a length was given, not whether it is nonzero: the Empty case cuts to 0
    // bytes.
    if (c.CutTo)
        file.resize(*c.CutTo);
    try {
        DecodeDds(file.data(), file.size());
        FAIL() << "accepted";
    } catch (const EBadData& e) {
        EXPECT_EQ(e.DataKind, c.Kind) << e.what();
    }
}

// The header takes 128 bytes, 4 of magic and 124 of fields, so 127 is one short; offset 4 is the
// low byte of the size field. Cases not about length carry enough payload that truncation cannot
// be the reason: 65536x4 in DXT1 is 16384 blocks * 8 = 2^17 bytes. Where a product wraps to 0, the
// small payload would satisfy a 32-bit size check, so only wider arithmetic reports Truncated.
// MipChainShort holds two of its nine levels.
const TRejectCase RejectCases[] = {
    {"Empty", Bgra32().Size(1, 1).Payload(4), EBadData::Kind::Truncated, std::nullopt, 0},
    {"ShorterThanHeader", Bgra32().Size(1, 1).Payload(4), EBadData::Kind::Truncated, std::nullopt, 127},
    {"BadMagic", Bgra32().Size(1, 1).Payload(4), EBadData::Kind::Malformed, std::pair<size_t, uint8_t>{3, 'X'}},
    {"HeaderSizeNot124", Bgra32().Size(1, 1).Payload(4), EBadData::Kind::Malformed, std::pair<size_t, uint8_t>{4, 100}},
    {"NoPixelFormatFlag", [] { auto f = Bgra32().Size(1, 1).Payload(4); f.Flags = DDSD_CAPS; return f; }(),
     EBadData::Kind::Malformed},
    {"NoCapsFlag", [] { auto f = Bgra32().Size(1, 1).Payload(4); f.Flags = DDSD_PIXELFORMAT; return f; }(),
     EBadData::Kind::Malformed},
    {"BgraMasksWithoutAlphaFlag",
     [] { auto f = Bgra32().Size(2, 2).Payload(16); f.PixelFlags = DDPF_RGB; return f; }(), EBadData::Kind::Unsupported},
    {"OtherFourCC", Dxt('2').Size(4, 4).Payload(16), EBadData::Kind::Unsupported},
    {"ZeroWidth", Bgra32().Size(0, 4).Payload(64), EBadData::Kind::Malformed},
    {"ZeroHeightVolume", Bgra32().Size(4, 0).Volume(2).Payload(64), EBadData::Kind::Malformed},
    {"SideAbove65535", Dxt('1').Size(65536, 4).Payload(1 << 17), EBadData::Kind::Unsupported},
    // 4096^3 wraps to 0 in 32 bits.
    {"VolumeProductPast32Bits", Bgra32().Size(4096, 4096).Volume(4096).Payload(64), EBadData::Kind::Truncated},
    // A pitch of 2^17 times 2^15 rows wraps to 0 in 32 bits.
    {"PalettePitchProductPast32Bits", [] { auto f = Palette8().Size(1, 0x8000).Payload(1024 + 64); f.Pitch = 0x20000; return f; }(),
     EBadData::Kind::Truncated},
    {"PalettePitchShorterThanRow", [] { auto f = Palette8().Size(8, 2).Payload(1024 + 16); f.Pitch = 4; return f; }(),
     EBadData::Kind::Malformed},
    {"MipChainShort", Dxt('5').Size(256, 256).Mips(9).Payload(65536 + 16384), EBadData::Kind::Truncated},
};

INSTANTIATE_TEST_SUITE_P(Headers, DdsRejectTest, ::testing::ValuesIn(RejectCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A palette image with a pitch of 0 reads its rows as tightly packed.
TEST(DdsPaletteTest, PitchZeroMeansRowsOfTheWidth) {
    // The payload is a palette of 256 * 4 = 1024 bytes, then four indices, all filled with the
    // pattern.
    std::vector<uint8_t> file = Build(Palette8().Size(2, 2).Payload(1024 + 4));
    const TDdsImage image = DecodeDds(file.data(), file.size());
    ASSERT_EQ(image.Levels.size(), 1u);
    EXPECT_EQ(image.Levels[0].Data.size(), 16u);
    // The last index is payload byte 1027. Its texel starts at byte 12 of the output, and its
    // first channel is the first byte of the palette entry at index * 4.
    const uint8_t lastIndex = PatternByte(1024 + 3);
    EXPECT_EQ(image.Levels[0].Data[12], PatternByte(size_t{lastIndex} * 4));
}

// Every DDS file kept as a rejection case (crashes the fuzzer once found
// among them) is refused with EBadData and nothing else.
TEST(DdsMalformedFilesTest, AreRejectedCleanly) {
    const std::filesystem::path folder = std::filesystem::path(KERBLOOM_TEST_DATA) / "../../data/malformed";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (entry.path().filename().string().rfind("dds-", 0) != 0)
            continue;
        ++count;
        const std::vector<uint8_t> bytes = ReadWholeFile(entry.path().string());
        EXPECT_THROW(DecodeDds(bytes.data(), bytes.size()), EBadData) << entry.path().filename();
    }
    // Without this, a folder holding no matching file would let the test pass with nothing
    // checked.
    EXPECT_GT(count, 0);
}

} // namespace
