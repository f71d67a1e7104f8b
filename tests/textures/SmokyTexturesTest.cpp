// The smoky type's particle textures as the build makes them into
// particles/: what the model and the drawing rely on (nothing visible past
// the visible circle, premultiplied smoke) and what makes them look like
// fire and smoke rather than soft discs.
#include "textures/DDS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct TTexels {
    int Size = 0;
    std::vector<uint8_t> Bgra;  // level 0

    float Channel(int x, int y, int c) const { return Bgra[(static_cast<size_t>(y) * Size + x) * 4 + c] / 255.0f; }
    float A(int x, int y) const { return Channel(x, y, 3); }
    float Grey(int x, int y) const { return (Channel(x, y, 0) + Channel(x, y, 1) + Channel(x, y, 2)) / 3; }
    // Texel centre from the middle, in half edges.
    float Radius(int x, int y) const {
        const float u = (x + 0.5f) / Size * 2 - 1, v = (y + 0.5f) / Size * 2 - 1;
        return std::hypot(u, v);
    }
};

TTexels Load(const std::string& name) {
    const std::string path = "particles/" + name + ".dds";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path << " was not built";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    TDdsImage image = DecodeDds(bytes.data(), bytes.size());
    TTexels t;
    t.Size = static_cast<int>(image.Width);
    t.Bgra = image.Levels.at(0).Data;
    EXPECT_EQ(image.Width, image.Height);
    EXPECT_EQ(t.Bgra.size(), static_cast<size_t>(t.Size) * t.Size * 4);
    return t;
}

const char* const kAllSmokyTextures[] = {"fire_puff1",  "fire_puff2",    "fire_puff3",    "smoke_puff1",
                                         "smoke_puff2", "smoke_puff3",   "spark_streak1", "spark_streak2",
                                         "ember1",      "ember2"};

} // namespace

class SmokyTextureTest : public testing::TestWithParam<const char*> {};

// The model keeps a particle in its cell by this circle, not by its square.
TEST_P(SmokyTextureTest, NothingVisibleOutsideTheVisibleCircleAndSomethingInside) {
    const TTexels t = Load(GetParam());
    float strongest = 0;
    for (int y = 0; y < t.Size; ++y)
        for (int x = 0; x < t.Size; ++x) {
            if (t.Radius(x, y) > 0.92f) {
                ASSERT_EQ(t.A(x, y), 0.0f) << "texel " << x << "," << y;
            }
            strongest = std::max(strongest, t.A(x, y));
        }
    EXPECT_GT(strongest, 0.6f);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SmokyTextureTest, testing::ValuesIn(kAllSmokyTextures));

// The light on the smoke is the lighting's, which follows the scene's key
// light; light baked into the texture would turn with every puff.
TEST(SmokyTextures, SmokeIsPremultipliedAndUnlit) {
    for (const char* name : {"smoke_puff1", "smoke_puff2", "smoke_puff3"}) {
        SCOPED_TRACE(name);
        const TTexels t = Load(name);
        double litSide = 0, litWeight = 0, shadedSide = 0, shadedWeight = 0;
        for (int y = 0; y < t.Size; ++y)
            for (int x = 0; x < t.Size; ++x) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(t.Channel(x, y, c), t.A(x, y) + 0.5f / 255) << "texel " << x << "," << y;
                if (t.A(x, y) < 0.3f)
                    continue;
                // Straight grey, compared between the two halves across the
                // diagonal from upper right to lower left.
                const bool upperLeft = x + y < t.Size;
                (upperLeft ? litSide : shadedSide) += t.Grey(x, y) / t.A(x, y);
                (upperLeft ? litWeight : shadedWeight) += 1;
            }
        ASSERT_GT(litWeight, 0);
        ASSERT_GT(shadedWeight, 0);
        EXPECT_NEAR(litSide / litWeight, shadedSide / shadedWeight, 0.03);
    }
}

// A smooth radial gradient would pass neither: its outline is a circle and
// its inside changes only with the radius.
TEST(SmokyTextures, FirePuffsBillowAndHaveTurbulentInsides) {
    for (const char* name : {"fire_puff1", "fire_puff2", "fire_puff3"}) {
        SCOPED_TRACE(name);
        const TTexels t = Load(name);
        // The outline's distance from the centre, ray by ray, wanders: lobes
        // and gaps, where a disc keeps one radius.
        float nearest = 1, farthest = 0;
        for (int step = 0; step < 360; ++step) {
            const float angle = step * 3.14159265f / 180;
            float edge = 0;
            for (float r = 0; r < 1; r += 1.0f / t.Size) {
                const int x = std::clamp(static_cast<int>((r * std::cos(angle) + 1) / 2 * t.Size), 0, t.Size - 1);
                const int y = std::clamp(static_cast<int>((r * std::sin(angle) + 1) / 2 * t.Size), 0, t.Size - 1);
                if (t.A(x, y) > 0.3f)
                    edge = r;
            }
            nearest = std::min(nearest, edge);
            farthest = std::max(farthest, edge);
        }
        EXPECT_GT(farthest - nearest, 0.15f);
        // Within a thin ring in the middle, brightness still varies widely.
        float darkest = 1, brightest = 0;
        for (int y = 0; y < t.Size; ++y)
            for (int x = 0; x < t.Size; ++x)
                if (std::fabs(t.Radius(x, y) - 0.3f) < 0.02f) {
                    darkest = std::min(darkest, t.Grey(x, y));
                    brightest = std::max(brightest, t.Grey(x, y));
                }
        EXPECT_GT(brightest - darkest, 0.3f);
    }
}

TEST(SmokyTextures, VariantsDiffer) {
    EXPECT_NE(Load("fire_puff1").Bgra, Load("fire_puff2").Bgra);
    EXPECT_NE(Load("smoke_puff2").Bgra, Load("smoke_puff3").Bgra);
    EXPECT_NE(Load("ember1").Bgra, Load("ember2").Bgra);
}
