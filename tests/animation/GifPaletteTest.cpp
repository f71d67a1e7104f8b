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

TEST(GifPalette, MapperFindsTheNearestEntry) {
    // Its search stops early; it must still find what a full search finds.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int size : {1, 2, 17, 256}) {
        std::vector<TRgb8> palette;
        for (int i = 0; i < size; ++i) {
            const uint32_t v = next();
            palette.push_back({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8)});
        }
        TPaletteMapper mapper(palette);
        for (int i = 0; i < 20000; ++i) {
            const TPackedRgb c = next() >> 8;
            auto distance = [&](const TRgb8& p) {
                const int dr = p.R - int(c >> 16), dg = p.G - int((c >> 8) & 0xFF), db = p.B - int(c & 0xFF);
                return dr * dr + dg * dg + db * db;
            };
            int best = distance(palette[0]);
            for (const TRgb8& p : palette)
                best = std::min(best, distance(p));
            const uint8_t index = mapper.Nearest(c);
            ASSERT_LT(index, palette.size());
            ASSERT_EQ(distance(palette[index]), best) << size << " entries, colour " << std::hex << c;
        }
    }
}

} // namespace
