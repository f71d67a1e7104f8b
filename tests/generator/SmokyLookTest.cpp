// What a game artist checks on a smoky sheet (8x8, clean cells, straight
// alpha), measured on the PNG: a small white-yellow flash, a body that fills
// much of its cell at the peak, cooling through orange and red-brown to
// grey, smoke that is still there at the end and darker than the peak, a
// billowing outline, and nothing across a cell edge.
#include "tests/generator/SheetFixture.h"

#include "settings/SheetOptions.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

// One cell's measures, from straight RGBA.
struct TCellLook {
    double Cover = 0;        // share of the cell with alpha above 0.1
    double Width = 0;        // share of the cell's width those pixels span
    double MeanAlpha = 0;    // over the pixels with any alpha
    double R = 0, G = 0, B = 0;  // colour, weighted by alpha
    double Luminance = 0;    // of that colour
    double EllipseMatch = 1; // overlap of the cover with the ellipse of its moments
    bool EdgeClear = true;   // the outermost ring of pixels has alpha 0
};

TCellLook MeasureCell(const TPngImage& sheet, int cells, int frame) {
    const int cell = static_cast<int>(sheet.Width) / cells;
    const int x0 = frame % cells * cell, y0 = frame / cells * cell;
    TCellLook look;
    auto at = [&](int x, int y, int c) {
        return sheet.Rgba[(static_cast<size_t>(y0 + y) * sheet.Width + x0 + x) * 4 + c] / 255.0;
    };
    std::vector<uint8_t> mask(static_cast<size_t>(cell) * cell);
    int covered = 0, touched = 0, minX = cell, maxX = -1;
    double alphaSum = 0, weight = 0, sx = 0, sy = 0;
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            const double a = at(x, y, 3);
            if ((x == 0 || y == 0 || x == cell - 1 || y == cell - 1) && a > 0)
                look.EdgeClear = false;
            if (a > 0) {
                ++touched;
                alphaSum += a;
                look.R += at(x, y, 0) * a;
                look.G += at(x, y, 1) * a;
                look.B += at(x, y, 2) * a;
                weight += a;
            }
            if (a > 0.1) {
                mask[static_cast<size_t>(y) * cell + x] = 1;
                ++covered;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                sx += x;
                sy += y;
            }
        }
    look.Cover = static_cast<double>(covered) / (cell * cell);
    look.Width = maxX >= minX ? static_cast<double>(maxX - minX + 1) / cell : 0;
    look.MeanAlpha = touched ? alphaSum / touched : 0;
    if (weight > 0) {
        look.R /= weight;
        look.G /= weight;
        look.B /= weight;
    }
    look.Luminance = 0.2126 * look.R + 0.7152 * look.G + 0.0722 * look.B;
    if (covered > 0) {
        // The ellipse with the cover's centre and second moments and the same
        // area; a disc or an ellipse matches it almost everywhere.
        const double cx = sx / covered, cy = sy / covered;
        double cxx = 0, cyy = 0, cxy = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x)
                if (mask[static_cast<size_t>(y) * cell + x]) {
                    cxx += (x - cx) * (x - cx);
                    cyy += (y - cy) * (y - cy);
                    cxy += (x - cx) * (y - cy);
                }
        cxx /= covered;
        cyy /= covered;
        cxy /= covered;
        const double det = cxx * cyy - cxy * cxy;
        int both = 0, either = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const double dx = x - cx, dy = y - cy;
                // Inside the ellipse of equal moments: its boundary lies at
                // Mahalanobis distance 2.
                const double m = (cyy * dx * dx - 2 * cxy * dx * dy + cxx * dy * dy) / det;
                const bool inEllipse = m <= 4, inCover = mask[static_cast<size_t>(y) * cell + x];
                both += inEllipse && inCover;
                either += inEllipse || inCover;
            }
        look.EllipseMatch = either ? static_cast<double>(both) / either : 1;
    }
    return look;
}

std::string Describe(const TCellLook& l) {
    std::ostringstream out;
    out << "cover " << l.Cover << " width " << l.Width << " mean alpha " << l.MeanAlpha << " colour " << l.R << ","
        << l.G << "," << l.B << " ellipse match " << l.EllipseMatch;
    return out.str();
}

class SmokyLookTest : public TSheetTest {
protected:
    std::vector<TCellLook> Sheet(bool clip, uint64_t seed) {
        Params.SetTypeIndex(etSmokyExplosion);
        Params.SetValue(plGlobal, prTexturesize, "512");
        Params.SetValue(plGlobal, prGridsize, "8x8");
        Params.Options.SetValue(OptClipCells, clip ? "1" : "0");
        const TPngImage png = Generate(seed);
        std::vector<TCellLook> looks;
        if (png.Rgba.empty())
            return looks;
        for (int k = 0; k < 64; ++k)
            looks.push_back(MeasureCell(png, 8, k));
        return looks;
    }
};

} // namespace

TEST_F(SmokyLookTest, ReadsAsAnExplosionThatCoolsIntoSmoke) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<TCellLook> looks = Sheet(true, seed);
        ASSERT_EQ(looks.size(), 64u);

        // A small white-yellow flash.
        for (int k = 0; k <= 2; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k) + ": " + Describe(looks[k]));
            EXPECT_GT(looks[k].Cover, 0.0);
            EXPECT_LT(looks[k].Width, 1.0 / 3);
            EXPECT_GT(looks[k].R, 0.9);
            EXPECT_GT(looks[k].G, 0.75);
        }

        // A peak that fills much of its cell, with a billowing outline.
        const auto peak = std::max_element(looks.begin(), looks.end(),
                                           [](const TCellLook& a, const TCellLook& b) { return a.Cover < b.Cover; });
        SCOPED_TRACE("peak frame " + std::to_string(peak - looks.begin()) + ": " + Describe(*peak));
        EXPECT_GE(peak->Cover, 0.45);
        EXPECT_LT(peak->EllipseMatch, 0.92);

        // White-yellow, then orange, then red-brown, in that order, then grey.
        auto first = [&](int from, auto test) {
            for (int k = from; k < 64; ++k)
                if (test(looks[k]))
                    return k;
            return 64;
        };
        const int orange = first(3, [](const TCellLook& l) { return l.R > 0.7 && l.G > 0.3 * l.R && l.G < 0.7 * l.R && l.B < 0.5 * l.G; });
        const int redBrown = first(orange, [](const TCellLook& l) { return l.R < 0.6 && l.R > 1.3 * l.G && l.G > l.B; });
        EXPECT_LT(orange, redBrown) << "no orange frame";
        EXPECT_LT(redBrown, 63) << "no red-brown frame";
        const TCellLook& last = looks[63];
        SCOPED_TRACE("last frame: " + Describe(last));
        EXPECT_LT(std::fabs(last.R - last.G), 0.05);
        EXPECT_LT(std::fabs(last.G - last.B), 0.05);

        // Smoke still there at the end, darker than the peak.
        EXPECT_GE(last.MeanAlpha, 0.25);
        EXPECT_LT(last.Luminance, peak->Luminance);
    }
}

// The model keeps every frame inside its cell, so even without clipping no
// cell lends a pixel to its neighbour.
TEST_F(SmokyLookTest, NothingCrossesACellEdgeEvenUnclipped) {
    const std::vector<TCellLook> looks = Sheet(false, 4);
    ASSERT_EQ(looks.size(), 64u);
    for (int k = 0; k < 64; ++k)
        EXPECT_TRUE(looks[k].EdgeClear) << "frame " << k;
}
