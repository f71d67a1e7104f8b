// Alpha modes on pixels: compositing a converted sheet gives the drawn
// colour back, and dilation fills transparent texels without crossing
// cells. Real sheets get the same property checks in tests/generator.
#include "sheet/AlphaModes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using TPixel = std::array<uint8_t, 4>;

// Over black with (src alpha, 1 - src alpha), or (1, 1 - src alpha).
TPixel OverBlack(TPixel p, bool premultiplied) {
    TPixel out{};
    for (int c = 0; c < 3; ++c)
        out[c] = premultiplied ? p[c] : static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
    out[3] = p[3];
    return out;
}

TPixel Convert(TPixel p, TAlphaMode mode, TFramebufferKind kind) {
    std::vector<uint8_t> rgba(p.begin(), p.end());
    ConvertAlpha(rgba, 1, 1, mode, kind);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

TEST(AlphaModesTest, ConvertedPixelsCompositeBackToTheDrawnColour) {
    // Drawn additive pixels: colour is light, alpha whatever the blend summed.
    const TPixel drawn[] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {1, 0, 0, 0},     {200, 100, 50, 90},
                            {3, 7, 11, 1},    {254, 253, 1, 255},   {128, 128, 128, 0}, {17, 200, 199, 40},
                            {255, 0, 255, 3}, {2, 1, 1, 0}};
    for (const TPixel& d : drawn) {
        const TPixel straight = Convert(d, TAlphaMode::Straight, TFramebufferKind::Additive);
        const TPixel premul = Convert(d, TAlphaMode::Premultiplied, TFramebufferKind::Additive);
        const uint8_t coverage = std::max({d[0], d[1], d[2]});
        EXPECT_EQ(straight[3], coverage);
        EXPECT_EQ(premul[3], coverage);
        const TPixel a = OverBlack(straight, false), b = OverBlack(premul, true);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::abs(a[c] - d[c]), 1) << int(d[0]) << "," << int(d[1]) << "," << int(d[2]) << " ch " << c;
            EXPECT_EQ(b[c], d[c]);
            EXPECT_LE(premul[c], premul[3]);  // valid premultiplied data
        }
    }
    // The drawn mode changes nothing, whatever the surface.
    EXPECT_EQ(Convert({9, 8, 7, 6}, TAlphaMode::Drawn, TFramebufferKind::Additive), (TPixel{9, 8, 7, 6}));
}

TEST(AlphaModesTest, APremultipliedSurfaceKeepsItsAlphaAsCoverage) {
    // Half-covered orange smoke, premultiplied: straight colour is doubled back.
    EXPECT_EQ(Convert({100, 50, 0, 128}, TAlphaMode::Straight, TFramebufferKind::Premultiplied),
              (TPixel{199, 100, 0, 128}));
    EXPECT_EQ(Convert({100, 50, 0, 128}, TAlphaMode::Premultiplied, TFramebufferKind::Premultiplied),
              (TPixel{100, 50, 0, 128}));
    // Dark but opaque smoke stays opaque: coverage is not brightness here.
    EXPECT_EQ(Convert({10, 10, 10, 255}, TAlphaMode::Straight, TFramebufferKind::Premultiplied),
              (TPixel{10, 10, 10, 255}));
}

// A 4x4 image of 2x2 cells with one lit texel in the top-left cell.
std::vector<uint8_t> OneLitTexel() {
    std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    rgba[(1 * 4 + 1) * 4 + 0] = 200;
    rgba[(1 * 4 + 1) * 4 + 1] = 100;
    return rgba;
}

TEST(AlphaModesTest, StraightDilatesColourIntoTransparentTexelsWithinCells) {
    std::vector<uint8_t> whole = OneLitTexel();
    ConvertAlpha(whole, 4, 4, TAlphaMode::Straight, TFramebufferKind::Additive, 0);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(whole[i * 4 + 0], 255) << i;  // 200,100 at coverage 200
        EXPECT_EQ(whole[i * 4 + 1], 128) << i;
        EXPECT_EQ(whole[i * 4 + 3], i == 5 ? 200 : 0) << i;
    }

    std::vector<uint8_t> cells = OneLitTexel();
    ConvertAlpha(cells, 4, 4, TAlphaMode::Straight, TFramebufferKind::Additive, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const size_t i = static_cast<size_t>(y * 4 + x);
            EXPECT_EQ(cells[i * 4 + 0], x < 2 && y < 2 ? 255 : 0) << x << "," << y;
        }

    // Premultiplied leaves transparent texels black, or they would glow.
    std::vector<uint8_t> premul = OneLitTexel();
    ConvertAlpha(premul, 4, 4, TAlphaMode::Premultiplied, TFramebufferKind::Additive, 0);
    EXPECT_EQ(premul[0], 0);
}

} // namespace
