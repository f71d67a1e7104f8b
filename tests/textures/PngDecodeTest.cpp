// DecodePngImage without GL: PNG kinds written by another encoder, compared
// with that tool's own decode, rows bottom first and transparency kept.
#include "textures/Png.h"

#include "ReaderFixtures.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace readerfixtures;

namespace png_decode_test {

using Bytes = std::vector<uint8_t>;

struct TFixtureCase {
    const char* File;
    uint32_t Width, Height;
    int Tolerance; // 16-bit samples may round either way to 8 bits
};

class PngFixture : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(PngFixture, MatchesTheEncodersOwnDecode) {
    const TFixtureCase& c = GetParam();
    Bytes file = ReadData(c.File);
    TDecodedImage image = DecodePngImage(file.data(), file.size());
    ASSERT_EQ(image.Width, c.Width);
    ASSERT_EQ(image.Height, c.Height);
    ASSERT_EQ(image.Channels, 4u);
    EXPECT_TRUE(MatchesTopFirstRgba(image, ReferenceOf(c.File), c.Tolerance));
}

INSTANTIATE_TEST_SUITE_P(Files, PngFixture,
                         ::testing::Values(TFixtureCase{"png/rgba8.png", 13, 9, 0},
                                           TFixtureCase{"png/rgb8_interlaced.png", 13, 9, 0},
                                           TFixtureCase{"png/grayalpha16.png", 13, 9, 1},
                                           TFixtureCase{"png/palette_trns.png", 13, 9, 0}));

// The fixture's bottom-left pixel was flooded transparent: alpha 0 must
// survive (not premultiplied, not forced opaque) while the top row stays
// opaque, and the first row delivered is the bottom one.
TEST(PngDecode, TransparentBackgroundKeepsAlphaZeroBottomRowFirst) {
    Bytes file = ReadData("png/palette_trns.png");
    TDecodedImage image = DecodePngImage(file.data(), file.size());
    ASSERT_EQ(image.Pixels.size(), 13u * 9 * 4);
    EXPECT_EQ(image.Pixels[3], 0);                                 // first delivered pixel: bottom left
    EXPECT_EQ(image.Pixels[(8 * 13) * 4 + 3], 255);               // top left
}

TEST(PngDecode, RefusesWhatIsNotAPng) {
    const std::string text = "This is a text file named like a picture.\n";
    EXPECT_THROW(DecodePngImage(reinterpret_cast<const uint8_t*>(text.data()), text.size()), EBadData);
    EXPECT_THROW(DecodePngImage(nullptr, 0), EBadData);
    Bytes file = ReadData("png/rgba8.png");
    EXPECT_THROW(DecodePngImage(file.data(), file.size() / 2), EBadData);
}

TEST(PngMalformed, EveryCollectedFileIsRefused) {
    for (const std::string& path : MalformedFiles("png-")) {
        Bytes file = ReadWholeFile(path);
        EXPECT_THROW(DecodePngImage(file.data(), file.size()), EBadData) << path;
    }
}

} // namespace png_decode_test
