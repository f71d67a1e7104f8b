// The lighting maps as kerbloom-cli writes them beside a sheet: their
// names, what their channels repeat of the sheet, their depth and y
// convention, the frame data that lists them, and a sheet of the additive
// types left exactly as it was when maps are asked for.
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using LightMapsCliTest = TTempFolderTest;

TPngImage Decode(const std::string& APath) {
    const std::vector<uint8_t> bytes = ReadWholeFile(APath);
    return DecodePng(bytes.data(), bytes.size());
}

// The bit depth in a PNG's header.
int BitDepth(const std::string& APath) {
    // The depth is byte 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type, then 4 each
    // of width and height. A file too short to hold it gives 0, which matches no expected depth.
    const std::vector<uint8_t> bytes = ReadWholeFile(APath);
    return bytes.size() > 24 ? bytes[24] : 0;
}

// The trailing space lets each test append its own options, and the fixed seed makes separate runs
// draw the same explosion.
const char* const kSmoky = "--type smoky --texture-size 128 --grid 4x4 --seed 3 ";

TEST_F(LightMapsCliTest, EveryMapLiesBesideTheSheetWithItsChannels) {
    const TCliRun run = RunCli(std::string(kSmoky) + "--lightmaps --emissive-map --normal-map --output " + P("m.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    const TPngImage sheet = Decode(P("m.png"));
    const TPngImage rtb = Decode(P("m_rtb.png")), lbf = Decode(P("m_lbf.png"));
    const TPngImage emissive = Decode(P("m_emissive.png")), normal = Decode(P("m_normal.png"));
    ASSERT_EQ(rtb.Width, sheet.Width);
    ASSERT_EQ(normal.Height, sheet.Height);
    size_t smoke = 0, emitting = 0, empty = 0;
    for (size_t i = 0; i < sheet.Rgba.size(); i += 4) {
        // A pixel's coverage must be identical in the map and the sheet, so this asserts and stops
        // at the first difference.
        ASSERT_EQ(rtb.Rgba[i + 3], sheet.Rgba[i + 3]) << "rtb alpha at " << i / 4;
        EXPECT_EQ(lbf.Rgba[i + 3], emissive.Rgba[i]) << "emission at " << i / 4;
        // The addition binds tighter than the comparison, so this adds 1 for a pixel with any red
        // or green, not the channel values.
        smoke += rtb.Rgba[i] + rtb.Rgba[i + 1] > 0;
        emitting += lbf.Rgba[i + 3] > 0;
        // Where the sheet is fully transparent the normal map must hold the flat normal, green 128
        // and blue 255.
        if (sheet.Rgba[i + 3] == 0) {
            ++empty;
            EXPECT_EQ(normal.Rgba[i + 1], 128);
            EXPECT_EQ(normal.Rgba[i + 2], 255);
        }
    }
    // These floors, out of 128 x 128 = 16384 pixels, keep blank maps from passing the comparisons
    // above.
    EXPECT_GT(smoke, 500u);
    EXPECT_GT(emitting, 200u);
    EXPECT_GT(empty, 1000u);
    EXPECT_EQ(BitDepth(P("m_rtb.png")), 8);

    const std::vector<uint8_t> json = ReadWholeFile(P("m.json"));
    const std::string text(json.begin(), json.end());
    for (const char* name : {"\"m_rtb.png\"", "\"m_lbf.png\"", "\"m_emissive.png\"", "\"m_normal.png\"", "\"sRGB off"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(LightMapsCliTest, DepthAndYFollowTheirOptions) {
    ASSERT_EQ(RunCli(std::string(kSmoky) + "--normal-map --output " + P("up.png")).ExitCode, 0);
    ASSERT_EQ(RunCli(std::string(kSmoky) + "--normal-map --normal-y down --lightmaps --lightmap-depth 16 --output " +
                     P("down.png"))
                  .ExitCode,
              0);
    EXPECT_EQ(BitDepth(P("down_rtb.png")), 16);
    // The 16 asked for applies to the light maps; the normal map stays at 8 bits.
    EXPECT_EQ(BitDepth(P("down_normal.png")), 8);
    const TPngImage up = Decode(P("up_normal.png")), down = Decode(P("down_normal.png"));
    int mirrored = 0;
    for (size_t i = 0; i < up.Rgba.size(); i += 4) {
        // Turning y over maps green g to 255 - g, so 200 pairs with 55. The flat value 128 stays
        // 128 in both files and sums to 256, hence the extra 1; the tolerance of 1 allows for
        // rounding.
        EXPECT_NEAR(up.Rgba[i + 1] + down.Rgba[i + 1], 255 + (up.Rgba[i + 1] == 128 ? 1 : 0), 1) << i / 4;
        // Counts pixels clearly tilted from 128, since a flat map would satisfy the sum without
        // showing any flip.
        mirrored += up.Rgba[i + 1] > 160;
    }
    EXPECT_GT(mirrored, 100);
    for (const char* args : {"--lightmap-depth 12", "--normal-y sideways"})
        EXPECT_EQ(RunCli(args).ExitCode, 2) << args;
}

TEST_F(LightMapsCliTest, AdditiveTypesKeepTheirSheetAndGetAlphaAndEmissionOnly) {
    for (const char* type : {"explosion", "fireball"}) {
        SCOPED_TRACE(type);
        const std::string common = std::string("--type ") + type + " --texture-size 128 --grid 4x4 --seed 4 ";
        // Both types write to the same names in one folder, so the second pass needs --overwrite.
        ASSERT_EQ(RunCli(common + "--output " + P("plain.png") + " --overwrite").ExitCode, 0);
        ASSERT_EQ(RunCli(common + "--lightmaps --emissive-map --normal-map --overwrite --output " + P("maps.png")).ExitCode,
                  0);
        // Compares the files byte for byte, so asking for maps may not alter even the sheet's
        // encoding.
        EXPECT_EQ(ReadWholeFile(P("plain.png")), ReadWholeFile(P("maps.png")));
        const TPngImage lbf = Decode(P("maps_lbf.png"));
        size_t emitting = 0;
        for (size_t i = 0; i < lbf.Rgba.size(); i += 4) {
            // An additive type leaves the light map's three colour channels at zero and carries
            // its emission in alpha alone.
            EXPECT_EQ(lbf.Rgba[i] + lbf.Rgba[i + 1] + lbf.Rgba[i + 2], 0) << i / 4;
            emitting += lbf.Rgba[i + 3] > 0;
        }
        EXPECT_GT(emitting, 100u);
    }
}

} // namespace
