// Alpha modes on real sheets: a straight sheet over black with ordinary
// blending, and a premultiplied one with premultiplied blending, give the
// drawn sheet back within 1/255 per channel.
#include "tests/generator/SheetFixture.h"

#include "settings/SheetOptions.h"

#include <cstdlib>

namespace {

struct TAlphaCase {
    int32_t Type;
    const char* Grid;
    bool Clip;
};

class AlphaSheetsTest : public TSheetTest, public ::testing::WithParamInterface<TAlphaCase> {};

TEST_P(AlphaSheetsTest, CompositingGivesTheDrawnColourBack) {
    const TAlphaCase& c = GetParam();
    Params.SetTypeIndex(c.Type);
    Params.SetValue(plGlobal, prGridsize, c.Grid);
    Params.SetValue(plGlobal, prExplosionScale, "2.5");
    Params.Options.SetValue(OptClipCells, c.Clip ? "1" : "0");
    const TPngImage drawn = Generate(21);
    Params.Options.SetValue(OptAlpha, "straight");
    const TPngImage straight = Generate(21);
    Params.Options.SetValue(OptAlpha, "premultiplied");
    const TPngImage premul = Generate(21);
    ASSERT_EQ(drawn.Rgba.size(), straight.Rgba.size());
    ASSERT_EQ(drawn.Rgba.size(), premul.Rgba.size());

    size_t lit = 0, filled = 0;
    for (size_t i = 0; i < drawn.Rgba.size(); i += 4) {
        const uint8_t sa = straight.Rgba[i + 3], pa = premul.Rgba[i + 3];
        EXPECT_EQ(sa, pa);
        lit += sa != 0;
        filled += sa == 0 && (straight.Rgba[i] | straight.Rgba[i + 1] | straight.Rgba[i + 2]) != 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int d = drawn.Rgba[i + ch];
            const int s = (straight.Rgba[i + ch] * sa + 127) / 255;
            ASSERT_LE(std::abs(s - d), 1) << "texel " << i / 4 << " channel " << ch;
            ASSERT_EQ(premul.Rgba[i + ch], d) << "texel " << i / 4;
        }
    }
    EXPECT_GT(lit, drawn.Rgba.size() / 40);  // a real sheet, not an empty one
    EXPECT_GT(filled, 0u);                   // and the straight one was dilated
}

INSTANTIATE_TEST_SUITE_P(Sheets, AlphaSheetsTest,
                         ::testing::Values(TAlphaCase{etExplosion, "8x8", false}, TAlphaCase{etFireball, "4x4", true}));

} // namespace
