// The GIF palette: exact when the frames hold few colours, close when they
// hold more than it can.
#include "animation/GifPalette.h"

#include <gtest/gtest.h>

namespace {

int WorstChannelError(const std::vector<TRgb8>& palette, TPackedRgb c) {
    TPaletteMapper mapper(palette);
    const TRgb8 p = palette[mapper.Nearest(c)];
    return std::max({std::abs(p.R - int(c >> 16)), std::abs(p.G - int((c >> 8) & 0xFF)), std::abs(p.B - int(c & 0xFF))});
}

TEST(GifPalette, FewColoursAreKeptExactly) {
    std::vector<TPackedRgb> samples;
    for (int i = 0; i < 256; ++i)
        for (int repeat = 0; repeat <= i % 5; ++repeat)
            samples.push_back(TPackedRgb(i * 0x010203 % 0x1000000));
    const std::vector<TRgb8> palette = ChoosePalette(samples, 256);
    EXPECT_EQ(palette.size(), 256u);
    for (TPackedRgb s : samples)
        EXPECT_EQ(WorstChannelError(palette, s), 0) << std::hex << s;

    EXPECT_EQ(ChoosePalette({0x123456, 0x123456}, 256), (std::vector<TRgb8>{{0x12, 0x34, 0x56}}));
    EXPECT_EQ(ChoosePalette({}, 256).size(), 1u);
}

TEST(GifPalette, ManyColoursStayClose) {
    // 4096 colours spread over the whole cube, 16 for every entry.
    std::vector<TPackedRgb> samples;
    for (int r = 0; r < 16; ++r)
        for (int g = 0; g < 16; ++g)
            for (int b = 0; b < 16; ++b)
                samples.push_back(TPackedRgb((r * 17) << 16 | (g * 17) << 8 | b * 17));
    const std::vector<TRgb8> palette = ChoosePalette(samples, 256);
    EXPECT_EQ(palette.size(), 256u);
    int worst = 0;
    for (TPackedRgb s : samples)
        worst = std::max(worst, WorstChannelError(palette, s));
    // An even split gives 4 x 4 x 4 cubes of 16 colours whose corners are
    // 1.5 steps of 17 from the centre.
    EXPECT_LE(worst, 34);

    // A smaller limit is kept.
    EXPECT_EQ(ChoosePalette(samples, 5).size(), 5u);
}

} // namespace
