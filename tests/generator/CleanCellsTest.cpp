// Clean cells: with clipping no pixel of frame k lands outside its cell,
// with a margin nothing lands within the margin of a cell edge; and the
// choices reach the sheet through the generator.
#include "tests/generator/SheetFixture.h"

#include "generator/FrameDrawing.h"
#include "settings/SheetOptions.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"
#include "platform/Messages.h"

namespace {

// Walks the diagonal, where column equals row, so one loop checks both axes. Each cell must start
// where the one before it ended and the last must end at the sheet's edge, which rules out gaps
// and overlaps.
TEST(CellRectTest, CellsTileTheSheetWhateverTheRounding) {
    // 1024/8 and 512/16 divide evenly; 1000/16, 300/8 and 17/4 leave a remainder that some cells
    // must absorb as one extra pixel.
    struct TCase {
        int32_t Size, Cells;
    } cases[] = {{1024, 8}, {1000, 16}, {300, 8}, {512, 16}, {17, 4}};
    for (const TCase& c : cases) {
        int32_t x = 0;
        for (int32_t col = 0; col < c.Cells; ++col) {
            const TPixelRect r = CellRect(c.Size, c.Cells, col, col);
            EXPECT_EQ(r.X, x) << c.Size << "/" << c.Cells;
            EXPECT_EQ(r.Y, r.X);
            EXPECT_TRUE(r.W == c.Size / c.Cells || r.W == c.Size / c.Cells + 1) << r.W;
            x += r.W;
        }
        EXPECT_EQ(x, c.Size);
    }
    // The cell edges fall at 62.5, rounded down to 62, and at 125, so column 1 is 63 px wide while
    // row 0 is 62 px high.
    EXPECT_EQ(CellRect(1000, 16, 1, 0), (TPixelRect{62, 0, 63, 62}));
    EXPECT_EQ(LargestCellMargin(1000, 16), 30);  // 62 - 2 * 30 leaves 2 px
    // Cells are 2 px here, and a margin of 1 on both sides would leave nothing to draw in.
    EXPECT_EQ(LargestCellMargin(8, 4), 0);
}

TEST(CellRectTest, FrameZeroIsTopLeftOrWithFlipBottomLeft) {
    TSheetLayout layout;
    layout.Cells = 4;
    layout.Size = 400;
    layout.Margin = 10;
    EXPECT_EQ(FrameDrawRect(layout, 0), (TPixelRect{10, 10, 80, 80}));
    // Frame 6 of a 4x4 grid is column 2, row 1: its cell starts at 200,100 and the margin of 10
    // moves it to 210,110 and takes 20 off each side length.
    EXPECT_EQ(FrameDrawRect(layout, 6), (TPixelRect{210, 110, 80, 80}));
    layout.Flip = true;
    EXPECT_EQ(FrameDrawRect(layout, 0), (TPixelRect{10, 310, 80, 80}));
    // Flip mirrors rows only: row 1 from the bottom is row 2 from the top, so Y becomes 200 + 10
    // and X stays.
    EXPECT_EQ(FrameDrawRect(layout, 6), (TPixelRect{210, 210, 80, 80}));
}

struct TIsolatedCase {
    int32_t Size, Cells;
    bool Flip;
    int32_t Margin;
    int32_t Frame;
};

class FrameIsolationTest : public TSheetTest, public ::testing::WithParamInterface<TIsolatedCase> {};

// A single frame of big particles, drawn clipped: everything it leaves lies
// in its own draw rectangle, and it does fill that rectangle's edges.
TEST_P(FrameIsolationTest, OnlyTheFramesCellIsTouched) {
    const TIsolatedCase& c = GetParam();
    TFrameList list;
    list.Scale = 1;
    list.Textures = {"particle_default"};
    // Every frame but the tested one stays empty, so a lit pixel elsewhere can only have spilled
    // from it.
    list.Frames.resize(static_cast<size_t>(c.Cells * c.Cells));
    for (int i = 0; i < 4; ++i) {
        TParticleState p;
        p.X = i % 2 ? 8.0f : -8.0f;
        p.Y = i / 2 ? 8.0f : -8.0f;
        p.Size = 60;  // three cells wide
        list.Frames[static_cast<size_t>(c.Frame)].Particles.push_back(p);
    }
    TSheetLayout layout{c.Cells, c.Size, c.Flip, true, c.Margin};

    TPixelBuffer buffer(c.Size, c.Size, Context.DC, Context.RC);
    ASSERT_TRUE(buffer.Handle);
    buffer.Enable();
    DrawFrameList(list, layout, *Textures);
    auto bitmap = ReadFramebufferToBitmap(true);
    // The read-back needs the buffer still enabled, and the assertion waits until after Disable
    // because a failing one leaves the test at once.
    buffer.Disable();
    ASSERT_TRUE(bitmap);

    const TPixelRect r = FrameDrawRect(layout, c.Frame);
    size_t inside = 0;
    for (int32_t y = 0; y < c.Size; ++y)
        for (int32_t x = 0; x < c.Size; ++x) {
            const uint32_t px = bitmap->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            const bool in = x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
            if (in)
                inside += px != 0;
            else
                ASSERT_EQ(px, 0u) << "pixel " << x << "," << y << " outside " << r.X << "," << r.Y << " " << r.W << "x"
                                  << r.H;
        }
    // The particles cover the whole rectangle, so clipping, not their size,
    // kept the rest clean.
    EXPECT_GT(inside, static_cast<size_t>(r.W) * r.H * 9 / 10);
}

// Three of the four sizes do not divide evenly. Frame 63 of the flipped 8x8 sheet is its last,
// which lands in the top right corner.
INSTANTIATE_TEST_SUITE_P(Layouts, FrameIsolationTest,
                         ::testing::Values(TIsolatedCase{256, 4, false, 0, 5}, TIsolatedCase{250, 4, true, 3, 6},
                                           TIsolatedCase{1000, 16, false, 2, 17}, TIsolatedCase{300, 8, true, 0, 63}));

using CleanCellsTest = TSheetTest;

// Sum of every channel of the pixels within AMargin of some cell edge.
uint64_t EdgeLight(const TPngImage& img, int32_t cells, int32_t margin) {
    uint64_t sum = 0;
    const int32_t size = static_cast<int32_t>(img.Width);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            // Integer division finds the pixel's cell: on a 256 px sheet of 4 cells, x = 70 gives
            // 70 * 4 / 256 = 1, the cell from 64 to 127. With a margin of 4, its columns below 68
            // and from 124 on count as edge.
            const TPixelRect r = CellRect(size, cells, x * cells / size, y * cells / size);
            const bool nearEdge = x < r.X + margin || x >= r.X + r.W - margin || y < r.Y + margin ||
                                  y >= r.Y + r.H - margin;
            // Alpha is summed too, so a texel that is black but not transparent still counts as
            // light.
            if (nearEdge)
                for (int ch = 0; ch < 4; ++ch)
                    sum += img.Rgba[(static_cast<size_t>(y) * img.Width + x) * 4 + ch];
        }
    return sum;
}

TEST_F(CleanCellsTest, AMarginKeepsBigParticlesOffTheCellEdges) {
    Params.SetValue(plGlobal, prTexturesize, "256");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    Params.SetValue(plGlobal, prExplosionScale, "3");
    Params.SetValue(plBase, prSize, "12");
    // This sheet proves the particles do reach the edges; without it, the zero expected below
    // could come from particles that are too small.
    const TPngImage spilled = Generate(3);
    EXPECT_GT(EdgeLight(spilled, 4, 4), 0u);  // without a margin the edges are lit

    Params.Options.SetValue(OptCellMargin, "4");
    const TPngImage clean = Generate(3);
    EXPECT_EQ(EdgeLight(clean, 4, 4), 0u);
    EXPECT_GT(EdgeLight(clean, 4, 32), 0u);  // a 32 px "margin" is the whole 64 px cell: still lit
}

// A margin of 8 on both sides uses up a 16 px cell, while 7 leaves 2 px. The refusal must be an
// empty path, a single message naming the key and the limit, and no file.
TEST_F(CleanCellsTest, AMarginThatLeavesNoRoomIsRefusedBeforeDrawing) {
    Params.SetValue(plGlobal, prTexturesize, "256");
    Params.SetValue(plGlobal, prGridsize, "16x16");  // 16 px cells
    Params.Options.SetValue(OptCellMargin, "8");
    // Has to exist before GenerateFile runs, so that the refusal is collected here for the checks.
    TCapturedMessages messages;
    EXPECT_EQ(GenerateFile(1), "");
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_NE(messages.Messages[0].find("\"cell-margin\""), std::string::npos) << messages.Messages[0];
    EXPECT_NE(messages.Messages[0].find("at most 7"), std::string::npos) << messages.Messages[0];
    EXPECT_FALSE(std::filesystem::exists(Out / "explosion0.png"));

    // Only the margin changes, so success here shows that the stated limit is itself allowed and
    // that nothing else caused the refusal.
    Params.Options.SetValue(OptCellMargin, "7");
    EXPECT_NE(GenerateFile(1), "");
}

// The bad value is put straight into the options, and the refusal is expected only when a sheet is
// generated.
TEST_F(CleanCellsTest, ABadChoiceFromASettingsFileIsRefusedByItsKey) {
    Params.SetValue(plGlobal, prGridsize, "4x4");
    Params.Options.SetValue(OptAlpha, "opaque");
    TCapturedMessages messages;
    EXPECT_EQ(GenerateFile(1), "");
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_NE(messages.Messages[0].find("\"alpha\""), std::string::npos);
}

} // namespace
