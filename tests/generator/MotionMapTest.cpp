// The motion-vector map beside a sheet: its file, depth and orientation,
// what the frame data says of it, and that asking for it leaves the sheet's
// pixels alone.
#include "tests/generator/SheetFixture.h"

#include "sheet/FrameData.h"
#include "settings/SheetOptions.h"
#include "tests/support/Python.h"

#include <spng.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TDecodedMap {
    uint32_t Size = 0;
    int Depth = 0;
    std::vector<uint16_t> Rgba;  // 0..65535 whatever the depth
};

TDecodedMap DecodeMap(const std::string& file) {
    TDecodedMap map;
    const std::vector<uint8_t> bytes = ReadWholeFile(file);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.width == ihdr.height) {
        map.Size = ihdr.width;
        map.Depth = ihdr.bit_depth;
        map.Rgba.resize(static_cast<size_t>(map.Size) * map.Size * 4);
        if (spng_decode_image(ctx, map.Rgba.data(), map.Rgba.size() * 2, SPNG_FMT_RGBA16, 0) != 0)
            map.Rgba.clear();
    }
    spng_ctx_free(ctx);
    return map;
}

struct TMapCase {
    const char* Name;
    const char* Depth;
    bool FlipY;
};

const TMapCase kMapCases[] = {{"SixteenBitsUp", "16", false}, {"EightBitsDown", "8", true}};

void PrintTo(const TMapCase& c, std::ostream* os) { *os << c.Name; }

class MotionMapTest : public TSheetTest, public ::testing::WithParamInterface<TMapCase> {};

TEST_P(MotionMapTest, MapBesideTheSheetShowsTheExplosionSpreading) {
    const TMapCase& c = GetParam();
    Params.SetValue(plGlobal, prTexturesize, "256");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    Params.Options.SetValue(OptMotionVectors, "1");
    Params.Options.SetValue(OptMotionDepth, c.Depth);
    Params.Options.SetValue(OptMotionFlipY, c.FlipY ? "1" : "0");
    ASSERT_EQ(GenerateFile(5), (Out / "explosion0.png").string());

    const TDecodedMap map = DecodeMap((Out / "explosion0_mv.png").string());
    ASSERT_EQ(map.Size, 256u);
    EXPECT_EQ(map.Depth, std::stoi(c.Depth));
    ASSERT_FALSE(map.Rgba.empty());
    // Cell 5 (64 px, second row, second column): the explosion spreads, so
    // what is drawn above the centre moves up the sheet and what is left of
    // it moves left.
    double upperV = 0, leftU = 0;
    for (int y = 64; y < 128; ++y)
        for (int x = 64; x < 128; ++x) {
            const size_t i = (static_cast<size_t>(y) * 256 + x) * 4;
            EXPECT_EQ(map.Rgba[i + 2], 0);
            EXPECT_EQ(map.Rgba[i + 3], 65535);
            const double u = map.Rgba[i] / 65535.0 - 0.5, v = map.Rgba[i + 1] / 65535.0 - 0.5;
            if (y < 88)
                upperV += v;
            if (x < 88)
                leftU += u;
        }
    EXPECT_LT(leftU, 0);
    if (c.FlipY)
        EXPECT_LT(upperV, 0);
    else
        EXPECT_GT(upperV, 0);

    if (!PythonAvailable())
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(RunPython("import json,sys; m=json.load(open(sys.argv[1]))[\"meta\"][\"flipbook\"][\"motionVectors\"]; "
                        "s=m[\"scale\"]; print(m[\"image\"], m[\"v\"], m[\"bitDepth\"], m[\"colorSpace\"], "
                        "s >= 1/64 and (s * 64).is_integer() and bin(int(s * 64)).count(\"1\") == 1)",
                        (Out / "explosion0.json").string()),
              std::string("explosion0_mv.png ") + (c.FlipY ? "down " : "up ") + c.Depth + " linear True\n");
}

INSTANTIATE_TEST_SUITE_P(Depths, MotionMapTest, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.Name); });

using MotionMapSheetTest = TSheetTest;

TEST_F(MotionMapSheetTest, TheSheetKeepsItsPixelsAndTheMapCountsForTheNumber) {
    Params.SetValue(plGlobal, prTexturesize, "256");
    Params.SetValue(plGlobal, prGridsize, "8x8");
    const TPngImage plain = Generate(9);
    Params.Options.SetValue(OptMotionVectors, "1");
    const TPngImage withMap = Generate(9);
    EXPECT_EQ(plain.Rgba, withMap.Rgba);
    EXPECT_TRUE(fs::exists(Out / "explosion1_mv.png"));
    EXPECT_FALSE(fs::exists(Out / "explosion0_mv.png"));

    // A map left on its own keeps its number taken, so no sheet is paired
    // with another sheet's motion.
    std::ofstream(Out / "explosion2_mv.png") << "x";
    EXPECT_EQ(GenerateFile(9), (Out / "explosion3.png").string());
    EXPECT_EQ(fs::file_size(Out / "explosion2_mv.png"), 1u);
}

// With motion vectors the smoky type is simulated at twice the frame rate
// and the sheet drawn from every other frame: the same times, the same
// pixels.
TEST_F(MotionMapSheetTest, TheSmokySheetKeepsItsPixels) {
    Params.SetTypeIndex(etSmokyExplosion);
    Params.SetValue(plGlobal, prTexturesize, "256");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    const TPngImage plain = Generate(5);
    Params.Options.SetValue(OptMotionVectors, "1");
    const TPngImage withMap = Generate(5);
    ASSERT_FALSE(plain.Rgba.empty());
    EXPECT_EQ(plain.Rgba, withMap.Rgba);
    EXPECT_TRUE(fs::exists(Out / "explosion1_mv.png"));
}

TEST(MotionVectorFileNameTest, MvGoesBeforeTheExtension) {
    EXPECT_EQ(MotionVectorFileName("out/explosion3.png"), "out/explosion3_mv.png");
    EXPECT_EQ(MotionVectorFileName("a.b/sheet"), "a.b/sheet_mv");
    EXPECT_EQ(MotionVectorFileName(".png"), ".png_mv");
}

} // namespace
