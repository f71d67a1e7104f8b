// The lighting of "over" particles and its maps, on small scenes whose
// answer is known by symmetry: one round puff, and a second puff beside it.
#include "lighting/LightMaps.h"
#include "lighting/SmokeLighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr int32_t kSize = 128;  // one cell of 20 units: 6.4 texels a unit

// A round puff: density 1 in the middle falling smoothly to 0 at 0.4 of the
// edge from the centre, premultiplied white.
TLitTexture RoundPuff() {
    TCoverageImage image;
    image.Width = image.Height = 64;
    image.Rgba.resize(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float r = std::hypot((x + 0.5f) / 64 - 0.5f, (y + 0.5f) / 64 - 0.5f) / 0.4f;
            const float d = r >= 1 ? 0.0f : (1 - r * r) * (1 - r * r);
            for (int c = 0; c < 4; ++c)
                image.Rgba[(y * 64 + x) * 4 + c] = d;
        }
    return MakeLitTexture(image);
}

TParticleState Puff(float x, float y, float size = 8, float rotation = 0) {
    TParticleState p;
    p.X = x;
    p.Y = y;
    p.Size = size;
    p.Rotation = rotation;
    p.R = p.G = p.B = p.A = 0.8f;
    p.Blend = TParticleBlend::PremultipliedOver;
    return p;
}

TSheetLighting Light(const std::vector<TParticleState>& AParticles, TLitOutputs AOutputs = {true, true, true, true}) {
    TFrameList list;
    list.Textures = {"puff"};
    list.Frames.resize(1);
    list.Frames[0].Particles = AParticles;
    TSheetLayout layout;
    layout.Size = kSize;
    layout.Cells = 1;
    static const std::vector<TLitTexture> textures{RoundPuff()};
    return LightSheet(list, layout, textures, TSmokeLight{}, AOutputs, 1);
}

// The sum of channel AChannel of a 4-float image over the texels where APick holds.
double Sum(const TZeroedTexels<float>& AImage, int AChannel, const std::function<bool(int, int)>& APick) {
    double sum = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (APick(x, y))
                sum += AImage[(static_cast<size_t>(y) * kSize + x) * 4 + AChannel];
    return sum;
}

// The puff's centre lies on texel edge 64 of the 128.
bool Left(int x, int) { return x < 64; }
bool Right(int x, int) { return x >= 64; }
bool Upper(int, int y) { return y < 64; }
bool Lower(int, int y) { return y >= 64; }
bool Centre(int x, int y) { return std::hypot(x + 0.5 - 64, y + 0.5 - 64) < 6; }
bool Rim(int x, int y) {
    const double r = std::hypot(x + 0.5 - 64, y + 0.5 - 64);
    return r > 14 && r < 19;
}

struct TSideCase {
    const char* Name;
    bool Rtb;  // which map
    int Channel;
    bool (*Brighter)(int, int);
    bool (*Darker)(int, int);
};

TEST(SmokeLightingTest, OneRoundPuffIsLitFromTheSideEachChannelNames) {
    const TSheetLighting lit = Light({Puff(0, 0)});
    const TSideCase cases[] = {
        {"right", true, 0, Right, Left},   {"left", false, 0, Left, Right},
        // Rows run down the image: the top is the rows of small y.
        {"top", true, 1, Upper, Lower},    {"bottom", false, 1, Lower, Upper},
        {"front", false, 2, Centre, Rim},  {"back", true, 2, Rim, Centre},
    };
    // Per unit of coverage: the maps are premultiplied, and a thin rim lit
    // from behind is bright for how little of it there is.
    const auto mean = [&](const TZeroedTexels<float>& map, int channel, bool (*pick)(int, int)) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const size_t at = (static_cast<size_t>(y) * kSize + x) * 4;
                if (pick(x, y) && lit.Rtb[at + 3] > 0.02f) {
                    sum += map[at + channel] / lit.Rtb[at + 3];
                    ++n;
                }
            }
        return n ? sum / n : 0.0;
    };
    for (const TSideCase& c : cases) {
        const TZeroedTexels<float>& map = c.Rtb ? lit.Rtb : lit.Lbf;
        EXPECT_GT(mean(map, c.Channel, c.Brighter), 1.3 * mean(map, c.Channel, c.Darker)) << c.Name;
    }
    // Left mirrors right, bottom mirrors top.
    EXPECT_NEAR(Sum(lit.Rtb, 0, Right), Sum(lit.Lbf, 0, Left), 1e-3 * Sum(lit.Rtb, 0, Right));
    EXPECT_NEAR(Sum(lit.Rtb, 1, Upper), Sum(lit.Lbf, 1, Lower), 1e-3 * Sum(lit.Rtb, 1, Upper));
}

TEST(SmokeLightingTest, APuffOnTheRightShadowsOnlyTheRightLightOfTheOther) {
    const TSheetLighting alone = Light({Puff(-5, 0)});
    const TSheetLighting both = Light({Puff(-5, 0), Puff(5, 0)});
    // The first puff's texels: the second, 10 units away, covers none of them.
    const auto first = [](int x, int) { return x < 64; };
    struct TChannel {
        const char* Name;
        bool Rtb;
        int Channel;
    };
    const TChannel unchanged[] = {{"top", true, 1}, {"back", true, 2}, {"left", false, 0},
                                  {"bottom", false, 1}, {"front", false, 2}};
    EXPECT_LT(Sum(both.Rtb, 0, first), 0.85 * Sum(alone.Rtb, 0, first)) << "right";
    for (const TChannel& c : unchanged) {
        const TZeroedTexels<float>& a = c.Rtb ? alone.Rtb : alone.Lbf;
        const TZeroedTexels<float>& b = c.Rtb ? both.Rtb : both.Lbf;
        EXPECT_NEAR(Sum(b, c.Channel, first), Sum(a, c.Channel, first), 1e-4 * Sum(a, c.Channel, first)) << c.Name;
    }
    // The second puff has nothing on its right: its own right light is whole.
    const TSheetLighting second = Light({Puff(5, 0)});
    EXPECT_NEAR(Sum(both.Rtb, 0, Right), Sum(second.Rtb, 0, Right), 1e-4 * Sum(second.Rtb, 0, Right));
}

TEST(SmokeLightingTest, AMirroredSceneSwapsRightAndLeft) {
    const std::vector<TParticleState> scene{Puff(-3, 2, 9, 30), Puff(4, -1, 6, -70), Puff(1, 4, 7, 10)};
    std::vector<TParticleState> mirrored = scene;
    for (TParticleState& p : mirrored) {
        p.X = -p.X;
        p.Rotation = -p.Rotation;
    }
    const TSheetLighting a = Light(scene), b = Light(mirrored);
    double worst = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const size_t at = (static_cast<size_t>(y) * kSize + x) * 4;
            const size_t mirror = (static_cast<size_t>(y) * kSize + (kSize - 1 - x)) * 4;
            worst = std::max<double>(worst, std::fabs(a.Rtb[at] - b.Lbf[mirror]));
            worst = std::max<double>(worst, std::fabs(a.Rtb[at + 1] - b.Rtb[mirror + 1]));
        }
    EXPECT_LT(worst, 0.02);
    EXPECT_GT(Sum(a.Rtb, 0, Left), 1.0);  // not trivially equal
}

TEST(SmokeLightingTest, NormalsPointOutOfThePuffAndFollowTheChosenY) {
    const TSheetLighting lit = Light({Puff(0, 0)});
    const std::vector<uint32_t> opaque(static_cast<size_t>(kSize) * kSize, 0xff000000u);
    const std::vector<uint32_t> empty(static_cast<size_t>(kSize) * kSize, 0);
    const std::vector<uint16_t> up = LightMapTexels(lit, TLightMapKind::Normal, opaque, 8, false);
    const std::vector<uint16_t> down = LightMapTexels(lit, TLightMapKind::Normal, opaque, 8, true);
    const std::vector<uint16_t> flat = LightMapTexels(lit, TLightMapKind::Normal, empty, 8, false);
    const auto texel = [](const std::vector<uint16_t>& m, int x, int y) { return &m[(static_cast<size_t>(y) * kSize + x) * 4]; };
    // The right edge and the top edge of the puff (about 16 texels from the centre).
    EXPECT_GT(texel(up, 78, 64)[0], 170);
    EXPECT_LT(texel(up, 50, 64)[0], 85);
    EXPECT_GT(texel(up, 64, 50)[1], 170);
    EXPECT_LT(texel(down, 64, 50)[1], 85);
    EXPECT_LT(texel(up, 64, 78)[1], 85);
    // Where the sheet is empty the map is flat.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(texel(flat, 78, 64)[c], (c < 2 ? 128 : 255)) << c;
}

TEST(SmokeLightingTest, MapsRepeatTheSheetsAlphaAndEmitOnlyWhereLightIsAdded) {
    TParticleState fire = Puff(4, 0, 6);
    fire.Blend = TParticleBlend::Additive;
    fire.R = 1;
    fire.G = 0.6f;
    fire.B = 0.2f;
    fire.A = 1;
    const TSheetLighting smoke = Light({Puff(-4, 0)});
    const TSheetLighting both = Light({Puff(-4, 0), fire});
    std::vector<uint32_t> sheet(static_cast<size_t>(kSize) * kSize);
    for (size_t i = 0; i < sheet.size(); ++i)
        sheet[i] = static_cast<uint32_t>(i % 251) << 24;
    const std::vector<uint16_t> rtb = LightMapTexels(smoke, TLightMapKind::Rtb, sheet, 8, false);
    const std::vector<uint16_t> lbf = LightMapTexels(smoke, TLightMapKind::Lbf, sheet, 8, false);
    const std::vector<uint16_t> lbfFire = LightMapTexels(both, TLightMapKind::Lbf, sheet, 8, false);
    uint32_t emittedWithout = 0, emittedWith = 0;
    for (size_t i = 0; i < sheet.size(); ++i) {
        ASSERT_EQ(rtb[i * 4 + 3], sheet[i] >> 24) << i;
        emittedWithout += lbf[i * 4 + 3];
        emittedWith += lbfFire[i * 4 + 3];
    }
    EXPECT_EQ(emittedWithout, 0u);
    EXPECT_GT(emittedWith, 1000u);
}

TEST(SmokeLightingTest, TheKeyLightRelightingTheMapsGivesTheSheetsShading) {
    std::vector<TParticleState> scene;
    for (int i = 0; i < 12; ++i)
        scene.push_back(Puff(6 * std::sin(i * 2.4f), 5 * std::cos(i * 1.7f), 5 + (i % 4), 37.0f * i));
    for (int i = 0; i < 12; ++i)
        scene[static_cast<size_t>(i)].Depth = 3 * std::sin(i * 0.9f);
    const TSheetLighting lit = Light(scene);
    float weights[AxisLightCount];
    AxisLightWeights(KeyLightDirection(TSmokeLight{}), weights);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
    for (size_t i = 0; i < static_cast<size_t>(kSize) * kSize; ++i) {
        if (lit.Smoke[i * 4 + 3] < 13)
            continue;
        double relit = 0;
        for (int k = 0; k < 3; ++k)
            relit += weights[k] * lit.Rtb[i * 4 + k] + weights[k + 3] * lit.Lbf[i * 4 + k];
        const double luminance = lit.Smoke[i * 4] / 255.0;  // grey smoke
        sx += relit;
        sy += luminance;
        sxx += relit * relit;
        syy += luminance * luminance;
        sxy += relit * luminance;
        ++n;
    }
    ASSERT_GT(n, 500);
    const double correlation = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GT(correlation, 0.9);
}

} // namespace
