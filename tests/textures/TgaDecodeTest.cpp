// DecodeTga without GL: packets, origins and the image-ID field on small
// images built here, files written by another encoder compared with that
// tool's decode, and files that must be refused with the right kind of error.
#include "textures/Tga.h"

#include "ReaderFixtures.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace readerfixtures;

namespace tga_decode_test {

using Bytes = std::vector<uint8_t>;

// One image, given as the bytes of its file and the exact bytes the decoder must hand back.
// Expected holds Width * Height * Channels bytes with red first, while the file stores blue first:
// a 24-bit pixel {10, 20, 30} is expected as {30, 20, 10}.
struct TDecodeCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits or underscores, or googletest rejects it.
    const char* Name;
    Bytes File;
    // Channels is 3 for a 24-bit file and 4 for a 32-bit one, where alpha stays the last byte of
    // its pixel.
    uint32_t Width, Height, Channels;
    Bytes Expected; // bottom row first
};

class TgaDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(TgaDecode, DeliversBottomFirstRgbPixels) {
    const TDecodeCase& c = GetParam();
    // No handler is needed: an exception that escapes here is reported by googletest as a failure
    // of the case.
    TDecodedImage image = DecodeTga(c.File.data(), c.File.size());
    EXPECT_EQ(image.Width, c.Width);
    EXPECT_EQ(image.Height, c.Height);
    EXPECT_EQ(image.Channels, c.Channels);
    // Comparing vectors checks the length too, so a surplus or missing pixel fails as well as a
    // wrong one.
    EXPECT_EQ(image.Pixels, c.Expected);
}

// MakeTga takes the image type (2 raw, 10 run-length), width, height, bits per pixel and data,
// then optionally the descriptor byte, ID text and colour-map type. A packet byte with its top bit
// set repeats one pixel (low seven bits + 1) times; otherwise that many pixels follow. So 0x85
// asks for six pixels, and a 2 x 1 image takes two of them. Descriptor bit 0x20 means the top row
// is stored first, 0x10 that rows run right to left.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaDecode,
    ::testing::Values(
        TDecodeCase{"Raw24StoredBlueFirstIsRed", MakeTga(2, 2, 2, 24, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}),
                    2, 2, 3, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}},
        TDecodeCase{"Raw32KeepsAlpha", MakeTga(2, 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}), 2, 1, 4,
                    {3, 2, 1, 4, 7, 6, 5, 8}},
        // Packet byte 131: a run of four; packet byte 1: two raw pixels.
        TDecodeCase{"RunPacketThenRawPacket", MakeTga(10, 6, 1, 24, {131, 10, 20, 30, 1, 1, 2, 3, 4, 5, 6}), 6, 1,
                    3, {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10, 3, 2, 1, 6, 5, 4}},
        TDecodeCase{"RunLength32", MakeTga(10, 3, 1, 32, {0x81, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}), 3, 1, 4,
                    {3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}},
        // A run of three and a raw packet of three, each crossing a row end.
        TDecodeCase{"PacketsCrossRows", MakeTga(10, 2, 3, 24, {0x82, 1, 1, 1, 0x02, 2, 2, 2, 3, 3, 3, 4, 4, 4}), 2,
                    3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
        TDecodeCase{"RunPastLastPixelIsCutOff", MakeTga(10, 2, 1, 24, {0x85, 9, 8, 7}), 2, 1, 3,
                    {7, 8, 9, 7, 8, 9}},
        TDecodeCase{"TopDownRawRowsAreReversed", MakeTga(2, 1, 3, 24, {1, 1, 1, 2, 2, 2, 3, 3, 3}, 0x20), 1, 3, 3,
                    {3, 3, 3, 2, 2, 2, 1, 1, 1}},
        TDecodeCase{"TopDownRunLengthRowsAreReversed",
                    MakeTga(10, 2, 2, 24, {0x03, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, 0x20), 2, 2, 3,
                    {3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}},
        TDecodeCase{"RightToLeftRowsAreMirrored", MakeTga(2, 2, 1, 24, {1, 1, 1, 2, 2, 2}, 0x10), 2, 1, 3,
                    {2, 2, 2, 1, 1, 1}},
        TDecodeCase{"ImageIdFieldIsSkipped", MakeTga(2, 1, 1, 24, {10, 20, 30}, 0, "made by hand"), 1, 1, 3,
                    {30, 20, 10}},
        TDecodeCase{"TrailingFooterIsIgnored",
                    MakeTga(2, 1, 1, 24, {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S',
                                          'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0}),
                    1, 1, 3, {30, 20, 10}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A file the decoder must reject, with the category of the error. Truncated stands for too few
// bytes, Unsupported for a type, depth or colour map it does not read, Malformed for a side of
// zero.
struct TRefuseCase {
    const char* Name;
    Bytes File;
    EBadData::Kind Kind;
};

class TgaRefuse : public ::testing::TestWithParam<TRefuseCase> {};

// There are two ways to fail besides a wrong kind: a normal return reaches FAIL, and an exception
// of another type passes the handler by and is reported by googletest.
TEST_P(TgaRefuse, RaisesBadDataOfItsKind) {
    const TRefuseCase& c = GetParam();
    try {
        DecodeTga(c.File.data(), c.File.size());
        FAIL() << "accepted";
    } catch (const EBadData& e) {
        EXPECT_EQ(e.DataKind, c.Kind) << e.what();
    }
}

// Exactly one 24-bit pixel, so the case using it has all its data and can only be refused for its
// colour map.
const Bytes OnePixel24 = {1, 2, 3};

// The header is 18 bytes, so 17 zeros fall one short. IdFieldPastEnd has a valid 1 x 1 header but
// announces a 200-byte ID with three bytes left. In RunLengthEndsBeforeImage, 0x81 yields two of
// four pixels before the input stops. For the huge images, 65535 * 65535 * 4 is about 17 billion
// bytes, more than 32 bits can count, so a size check done in 32 bits could wrap and let them
// through.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaRefuse,
    ::testing::Values(
        TRefuseCase{"ShorterThanHeader", Bytes(17, 0), EBadData::Kind::Truncated},
        TRefuseCase{"Empty", Bytes{}, EBadData::Kind::Truncated},
        TRefuseCase{"ColourMapped", MakeTga(1, 1, 1, 8, {0}, 0, "", 1), EBadData::Kind::Unsupported},
        TRefuseCase{"GreyScale", MakeTga(3, 1, 1, 8, {0}), EBadData::Kind::Unsupported},
        TRefuseCase{"TrueColourWithColourMap", MakeTga(2, 1, 1, 24, OnePixel24, 0, "", 1),
                    EBadData::Kind::Unsupported},
        TRefuseCase{"Depth16", MakeTga(2, 1, 1, 16, {0, 0}), EBadData::Kind::Unsupported},
        TRefuseCase{"Depth40", MakeTga(2, 1, 1, 40, {1, 2, 3, 4, 5}), EBadData::Kind::Unsupported},
        TRefuseCase{"ZeroWidth", MakeTga(2, 0, 5, 24, {}), EBadData::Kind::Malformed},
        TRefuseCase{"ZeroHeightRunLength", MakeTga(10, 5, 0, 24, {0x80, 1, 2, 3}), EBadData::Kind::Malformed},
        TRefuseCase{"RawOneByteShort", MakeTga(2, 2, 1, 24, {1, 2, 3, 4, 5}), EBadData::Kind::Truncated},
        TRefuseCase{"IdFieldPastEnd", Bytes{200, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3},
                    EBadData::Kind::Truncated},
        TRefuseCase{"RunLengthEndsBeforeImage", MakeTga(10, 4, 1, 24, {0x81, 1, 2, 3}), EBadData::Kind::Truncated},
        TRefuseCase{"RunLengthEndsInsideRunPixel", MakeTga(10, 4, 1, 24, {0x81, 1, 2, 3, 0x81, 1}),
                    EBadData::Kind::Truncated},
        TRefuseCase{"RunLengthEndsInsideRawPacket", MakeTga(10, 4, 1, 24, {0x03, 1, 2, 3, 4, 5, 6}),
                    EBadData::Kind::Truncated},
        // 65535 x 65535 pixels cannot come out of 8 bytes: refused before
        // anything is allocated.
        TRefuseCase{"RunLengthTooShortForHugeImage", MakeTga(10, 65535, 65535, 32, {0xFF, 1, 2, 3, 4, 0xFF, 1, 2}),
                    EBadData::Kind::Truncated},
        TRefuseCase{"RawTooShortForHugeImage", MakeTga(2, 65535, 65535, 32, {1, 2, 3, 4}),
                    EBadData::Kind::Truncated}),
    [](const auto& info) { return std::string(info.param.Name); });

// File names both the image to decode and, through ReferenceOf, the pixels to compare it with.
struct TFixtureCase {
    const char* File;
    uint32_t Width, Height, Channels;
};

class TgaFixture : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(TgaFixture, MatchesTheEncodersOwnDecode) {
    const TFixtureCase& c = GetParam();
    Bytes file = ReadData(c.File);
    TDecodedImage image = DecodeTga(file.data(), file.size());
    // These stop the test at a wrong size, since comparing pixels with the reference means nothing
    // unless both have the same shape.
    ASSERT_EQ(image.Width, c.Width);
    ASSERT_EQ(image.Height, c.Height);
    ASSERT_EQ(image.Channels, c.Channels);
    EXPECT_TRUE(MatchesTopFirstRgba(image, ReferenceOf(c.File)));
}

// Sides of 13 and 9 make mistakes visible: swapped width and height differ, and a 24-bit row is 39
// bytes, so assuming rows padded to four bytes would shift the pixels.
INSTANTIATE_TEST_SUITE_P(Files, TgaFixture,
                         ::testing::Values(TFixtureCase{"tga/raw24.tga", 13, 9, 3},
                                           TFixtureCase{"tga/rle24.tga", 13, 9, 3},
                                           TFixtureCase{"tga/rle24_topleft.tga", 13, 9, 3},
                                           TFixtureCase{"tga/rle32.tga", 13, 9, 4},
                                           TFixtureCase{"tga/raw32_topleft_id.tga", 13, 9, 4}));

// Here the kind of error does not matter, unlike in TgaRefuse, but it must still be EBadData.
// EXPECT_THROW lets the loop go on after a failure, and the path in the message tells which file
// it was.
TEST(TgaMalformed, EveryCollectedFileIsRefused) {
    for (const std::string& path : MalformedFiles("tga-")) {
        Bytes file = ReadWholeFile(path);
        EXPECT_THROW(DecodeTga(file.data(), file.size()), EBadData) << path;
    }
}

} // namespace tga_decode_test
