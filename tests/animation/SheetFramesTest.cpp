// Cutting a sheet into frames: which cell is frame k, the cells of sizes
// that do not divide evenly, and scaling without reading outside a cell or
// darkening edges against transparency.
#include "TestSheets.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

using namespace testsheet;

namespace {

// Checks TSheetFrames, which cuts a square grid of cells out of a sheet and delivers each cell as
// an RGBA frame. It is built from the sheet's view, the number of cells per side, whether rows run
// from the bottom up, and a frame size, where 0 keeps the size of the smallest cell. Two tables,
// run one row per test, cover the cell rectangles and the frame sizes. The remaining tests cover
// refused grids and compare the pixels from Frame with the sheet itself, with cells of one colour,
// or with a second sheet holding the same picture.
struct TCellCase {
    uint32_t Side;
    int Cells;
    bool Flip;
    int Frame;
    TCellRect Expected;
};

class CellOfFrame : public ::testing::TestWithParam<TCellCase> {};

TEST_P(CellOfFrame, FollowsTheOrderTheGridWasDrawnIn) {
    const TCellCase c = GetParam();
    const TSheet sheet = FlatSheet(c.Side, c.Side, c.Cells);
    EXPECT_EQ(TSheetFrames(sheet.View(), c.Cells, c.Flip, 0).CellOfFrame(c.Frame), c.Expected);
}

// Rectangles are X0, Y0, X1, Y1, with the last two just outside the cell. Edge i lies at i * side
// / cells, rounded down: for 67 and 4 that is 0, 16, 33, 50, 67. Frame 6 of 4 cells per side is
// column 2, row 1, hence {32, 16, 48, 32}.
INSTANTIATE_TEST_SUITE_P(Grids, CellOfFrame,
                         ::testing::Values(TCellCase{64, 4, false, 0, {0, 0, 16, 16}},
                                           TCellCase{64, 4, false, 6, {32, 16, 48, 32}},
                                           TCellCase{64, 4, false, 15, {48, 48, 64, 64}},
                                           // Flipped: rows fill from the bottom up, columns still left to right.
                                           TCellCase{64, 4, true, 0, {0, 48, 16, 64}},
                                           TCellCase{64, 4, true, 3, {48, 48, 64, 64}},
                                           TCellCase{64, 4, true, 4, {0, 32, 16, 48}},
                                           TCellCase{64, 4, true, 15, {48, 0, 64, 16}},
                                           // 67 = 16 + 17 + 17 + 17.
                                           TCellCase{67, 4, false, 1, {16, 0, 33, 16}},
                                           TCellCase{67, 4, false, 15, {50, 50, 67, 67}},
                                           TCellCase{67, 4, true, 0, {0, 50, 16, 67}},
                                           TCellCase{4, 4, false, 5, {1, 1, 2, 2}},
                                           TCellCase{1000, 16, true, 255, {937, 0, 1000, 62}}));

TEST(SheetFrames, CellsOfUnevenSheetsCoverEveryPixelOnce) {
    for (uint32_t side : {16u, 17u, 67u, 100u, 255u})
        for (int cells : {1, 3, 4, 8, 16}) {
            if (uint32_t(cells) > side)
                continue;
            const TSheet sheet = FlatSheet(side, side, cells);
            const TSheetFrames frames(sheet.View(), cells, true, 0);
            // One counter per pixel of the sheet: 0 at the end would be a gap between cells and 2
            // an overlap, so every counter has to be exactly 1.
            std::vector<int> covered(size_t(side) * side, 0);
            for (int f = 0; f < frames.FrameCount(); ++f) {
                const TCellRect r = frames.CellOfFrame(f);
                for (uint32_t y = r.Y0; y < r.Y1; ++y)
                    for (uint32_t x = r.X0; x < r.X1; ++x)
                        ++covered[size_t(y) * side + x];
            }
            EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), std::ptrdiff_t(covered.size()))
                << side << " px, " << cells << " cells";
        }
}

// Size is the length asked for the frame's longer side, with 0 for the smallest cell; the last two
// numbers are the frame expected.
struct TSizeCase {
    uint32_t Width, Height;
    int Cells, Size;
    uint32_t FrameWidth, FrameHeight;
};

class FrameSize : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(FrameSize, IsTheSmallestCellOrTheAskedSize) {
    const TSizeCase c = GetParam();
    const TSheet sheet = FlatSheet(c.Width, c.Height, c.Cells);
    const TSheetFrames frames(sheet.View(), c.Cells, false, c.Size);
    EXPECT_EQ(frames.FrameWidth(), c.FrameWidth);
    EXPECT_EQ(frames.FrameHeight(), c.FrameHeight);
}

// The shorter side follows the cell's shape, rounded but at least 1. A 64 x 32 sheet has 16 x 8
// cells, so size 32 gives 32 x 16. A 32 x 64 sheet at size 3 gives a width of 1.5, which becomes
// 2. A 64 x 8 sheet at size 2 gives a height of 0.25, which becomes 1.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameSize,
                         ::testing::Values(TSizeCase{64, 64, 4, 0, 16, 16}, TSizeCase{67, 67, 4, 0, 16, 16},
                                           TSizeCase{64, 64, 4, 40, 40, 40}, TSizeCase{4, 4, 4, 0, 1, 1},
                                           TSizeCase{64, 32, 4, 0, 16, 8}, TSizeCase{64, 32, 4, 32, 32, 16},
                                           TSizeCase{32, 64, 4, 3, 2, 3}, TSizeCase{64, 8, 4, 2, 2, 1}));

// A cell needs at least one whole pixel: on 8 pixels, 8 cells are the limit and 9 are refused, as
// are a grid of 0 cells and a view without pixels.
TEST(SheetFrames, RefusesGridsTheSheetCannotHold) {
    const TSheet sheet = FlatSheet(8, 8, 1);
    EXPECT_THROW(TSheetFrames(sheet.View(), 0, false, 0), EKerbloomError);
    EXPECT_THROW(TSheetFrames(sheet.View(), 9, false, 0), EKerbloomError);
    EXPECT_THROW(TSheetFrames(TSheetPixels{}, 4, false, 0), EKerbloomError);
    EXPECT_NO_THROW(TSheetFrames(sheet.View(), 8, false, 0));
}

TEST(SheetFrames, AtCellSizeAFrameIsItsCellExactly) {
    const TSheet sheet = PatternSheet(64, 64, 4);
    for (bool flip : {false, true}) {
        const TSheetFrames frames(sheet.View(), 4, flip, 0);
        // One buffer serves all frames, so Frame has to replace its content and its size, not add
        // to it; the comparison would fail otherwise.
        std::vector<uint8_t> rgba;
        for (int f = 0; f < frames.FrameCount(); ++f) {
            frames.Frame(f, rgba);
            EXPECT_EQ(rgba, CellRgba(sheet, frames.CellOfFrame(f))) << "frame " << f << (flip ? " flipped" : "");
        }
    }
}

TEST(SheetFrames, ScalingNeverReadsOutsideTheCell) {
    // {side, cells, size}: shrinking, growing, uneven cells, a cell one pixel wide.
    const int cases[][3] = {{67, 4, 0}, {67, 4, 5}, {67, 4, 40}, {61, 8, 3}, {61, 8, 23}, {16, 16, 9}, {100, 3, 33}};
    for (const auto& c : cases) {
        // Each cell is expected to be one flat colour, so a filter that reached into a neighbour
        // would mix in another colour and show up as a wrong byte.
        const TSheet sheet = FlatSheet(uint32_t(c[0]), uint32_t(c[0]), c[1]);
        const TSheetFrames frames(sheet.View(), c[1], false, c[2]);
        std::vector<uint8_t> rgba;
        for (int f = 0; f < frames.FrameCount(); ++f) {
            frames.Frame(f, rgba);
            const TCellRect cell = frames.CellOfFrame(f);
            const uint32_t v = sheet.At(cell.X0, cell.Y0);
            // A sheet pixel is one 32-bit number with alpha in the top byte, then red, green and
            // blue; a frame is bytes in the order red, green, blue, alpha.
            const uint8_t expected[4] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
            // Wrong bytes are counted so that a bad frame gives one message instead of one per
            // byte. The match is exact: filtering equal pixels must not shift them even by a
            // rounding step.
            size_t wrong = 0;
            for (size_t i = 0; i < rgba.size(); ++i)
                wrong += rgba[i] != expected[i % 4];
            EXPECT_EQ(wrong, 0u) << c[0] << " px, " << c[1] << " cells, size " << c[2] << ", frame " << f;
        }
    }
}

TEST(SheetFrames, FilteringKeepsTheColourOfEdgesAgainstTransparency) {
    // One opaque orange texel among transparent texels whose colour is blue.
    TSheet sheet{2, 2, {Argb(255, 128, 0, 255), Argb(0, 0, 255, 0), Argb(0, 0, 255, 0), Argb(0, 0, 255, 0)}};
    // Shrunk to one pixel, alpha is the plain average, 255 / 4 = 63.75, so 64, but colour is
    // weighted by alpha and stays pure orange. A plain average of the colours would give about 64,
    // 32, 191, mostly the blue that nobody can see.
    std::vector<uint8_t> rgba;
    TSheetFrames(sheet.View(), 1, false, 1).Frame(0, rgba);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 128, 0, 64}));

    TSheetFrames(sheet.View(), 1, false, 8).Frame(0, rgba);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // A fully transparent pixel shows no colour, so only pixels with some alpha must be
        // exactly orange.
        if (rgba[i + 3] == 0)
            continue;
        EXPECT_EQ(rgba[i], 255) << "texel " << i / 4;
        EXPECT_EQ(rgba[i + 1], 128) << "texel " << i / 4;
        EXPECT_EQ(rgba[i + 2], 0) << "texel " << i / 4;
    }
    EXPECT_EQ(rgba[3], 255); // the top-left corner is the opaque texel itself
    EXPECT_EQ(rgba[rgba.size() - 1], 0);
}

// A sheet written with premultiplied alpha animates as its straight twin
// does: the frames come out straight, at cell size and scaled, instead of
// darkening wherever the smoke thins out.
TEST(SheetFrames, PremultipliedSheetsGiveStraightFrames) {
    const uint8_t alphas[4] = {255, 192, 64, 0};
    TSheet straight{4, 4, {}}, premultiplied{4, 4, {}};
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t a = alphas[i % 4];
        // Premultiplies with rounding to the nearest: 200 at alpha 192 is (38400 + 127) / 255 =
        // 151.
        const auto times = [a](int c) { return uint8_t((c * a + 127) / 255); };
        straight.Pixels.push_back(a ? Argb(200, 120, 40, a) : 0);
        premultiplied.Pixels.push_back(Argb(times(200), times(120), times(40), a));
    }
    // The cells are 2 x 2, so the sizes are the cell as it is, shrunk to one pixel and grown to 3
    // x 3.
    for (int size : {0, 1, 3}) {
        std::vector<uint8_t> expected, got;
        TSheetFrames(straight.View(), 2, false, size).Frame(0, expected);
        TSheetPixels view = premultiplied.View();
        // Stored pixels do not tell which kind of alpha they use; this flag on the view makes
        // TSheetFrames divide it out again.
        view.Premultiplied = true;
        TSheetFrames(view, 2, false, size).Frame(0, got);
        // Must stop the test on a mismatch, because the loop below indexes expected by the size of
        // got.
        ASSERT_EQ(got.size(), expected.size());
        // Premultiplied bytes were rounded once already, so dividing by alpha cannot always
        // restore the value: 40 at alpha 192 is stored as 30, which comes back as 39.8. The
        // tolerance of 3 allows for that.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 3) << "size " << size << ", byte " << i;
    }
}

} // namespace
