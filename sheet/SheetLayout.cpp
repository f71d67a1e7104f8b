/*
 * Turns frame numbers into pixel rectangles with integer arithmetic. FrameDrawRect insets what
 * FrameCellRect returns, which joins the column and row from FrameCell to the edges from CellRect.
 * The size and margin checks use the narrowest cell, so what passes there fits the wider ones too.
 */
#include "sheet/SheetLayout.h"

#include "settings/SheetOptions.h"

#include <algorithm>

int64_t CellEdge(int64_t ASide, int32_t ACells, int32_t AIndex) {
    // Widened before multiplying so that large sides do not overflow. For 1000 px in 16 cells,
    // edges 1 and 2 are 62 and 125.
    return int64_t(AIndex) * ASide / ACells;
}

TPixelRect CellRect(int32_t ASize, int32_t ACells, int32_t AColumn, int32_t ARow) {
    if (ACells <= 0)
        return {};
    auto edge = [&](int32_t k) { return static_cast<int32_t>(CellEdge(ASize, ACells, k)); };
    // Sizes are differences of shared edges, not ASize / ACells; that is what leaves no gap when
    // the division has a remainder.
    const int32_t x0 = edge(AColumn), x1 = edge(AColumn + 1);
    const int32_t y0 = edge(ARow), y1 = edge(ARow + 1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void FrameCell(const TSheetLayout& ALayout, int32_t AFrame, int32_t& AColumn, int32_t& ARow) {
    const int32_t cells = std::max(ALayout.Cells, 1);
    AColumn = AFrame % cells;
    const int32_t row = AFrame / cells;
    // With 4 cells, frame 5 is column 1, row 1, or row 2 when flipped. Frames past the grid are
    // not wrapped.
    ARow = ALayout.Flip ? cells - 1 - row : row;
}

TPixelRect FrameCellRect(const TSheetLayout& ALayout, int32_t AFrame) {
    int32_t column = 0, row = 0;
    FrameCell(ALayout, AFrame, column, row);
    return CellRect(ALayout.Size, ALayout.Cells, column, row);
}

TPixelRect FrameDrawRect(const TSheetLayout& ALayout, int32_t AFrame) {
    const TPixelRect r = FrameCellRect(ALayout, AFrame);
    const int32_t m = std::max(ALayout.Margin, 0);
    return {r.X + m, r.Y + m, r.W - 2 * m, r.H - 2 * m};
}

int32_t LargestCellMargin(int32_t ASize, int32_t ACells) {
    if (ACells <= 0 || ASize <= 0)
        return 0;
    const int32_t narrowest = ASize / ACells;  // the rounded-down cells are the narrow ones
    // An odd pixel stays drawable: 63 px gives (63 - 2) / 2 = 30, leaving 3.
    return std::max((narrowest - MinCellDrawSide) / 2, 0);
}

std::string CellSizeProblem(int32_t ASize, int32_t ACells, int32_t AMargin) {
    const int32_t narrowest = ASize / ACells;
    const std::string grid = std::to_string(ACells) + "x" + std::to_string(ACells);
    // Tested before the margin, because in cells this narrow no margin could help.
    if (narrowest < MinCellDrawSide)
        return "A texture size of " + std::to_string(ASize) + " px leaves cells of " + std::to_string(narrowest) +
               " px in the " + grid + " grid; please enter at least " + std::to_string(MinCellDrawSide * ACells) +
               " for \"Texturesize\" or select a smaller grid for \"Gridsize\"!";
    const int32_t largest = LargestCellMargin(ASize, ACells);
    if (AMargin > largest)
        return "A margin of " + std::to_string(AMargin) + " px leaves less than " + std::to_string(MinCellDrawSide) +
               " px to draw in cells of " + std::to_string(narrowest) + " px; please enter at most " +
               std::to_string(largest) + " for \"" + OptCellMargin + "\"!";
    return {};
}
