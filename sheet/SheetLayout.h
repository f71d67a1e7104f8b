// Where the frames of a sheet lie: the grid of cells, the frame order, the
// clipping and the margin. Pure geometry, shared by the drawing, the alpha
// modes, the motion vectors, the frame data and the animation writers, so
// that every output cuts the sheet along the same pixel edges.
//
// A sheet of Size x Size pixels has Cells x Cells cells. Drawing uses sheet
// units, 20 per cell, origin at the top-left corner, y down. In pixels,
// column c spans [c * Size / Cells, (c + 1) * Size / Cells) with the integer
// division rounding down, and rows likewise: the cells tile the sheet
// without gap or overlap, and when Size is not a multiple of Cells (1000 px
// in 16 cells) they are floor or ceil of Size / Cells wide, the boundaries
// lying on the pixel at or before the exact one.
#pragma once

#include <cstdint>

// Where frames go on the sheet.
struct TSheetLayout {
    int32_t Cells = 1;    // cells per side
    int32_t Size = 0;     // edge of the surface in pixels
    bool Flip = false;    // frame 0 bottom left and rows upwards, instead of top left and downwards
    bool Clip = false;    // confine each frame to its cell (scissor)
    int32_t Margin = 0;   // pixels kept empty along every edge of a cell; above 0 implies Clip
};

// A rectangle of the image in pixels, row 0 at the top.
struct TPixelRect {
    int32_t X = 0, Y = 0, W = 0, H = 0;
    bool operator==(const TPixelRect&) const = default;
};

// Edge AIndex (0 to ACells) of the grid along a side of ASide pixels:
// AIndex * ASide / ACells, rounded down. Precondition: ACells >= 1.
int64_t CellEdge(int64_t ASide, int32_t ACells, int32_t AIndex);

// The cell in image column AColumn and image row ARow (row 0 the top row).
TPixelRect CellRect(int32_t ASize, int32_t ACells, int32_t AColumn, int32_t ARow);

// The image column and row (row 0 at the top) that frame AFrame fills.
void FrameCell(const TSheetLayout& ALayout, int32_t AFrame, int32_t& AColumn, int32_t& ARow);

// The whole cell of frame AFrame, margin included.
TPixelRect FrameCellRect(const TSheetLayout& ALayout, int32_t AFrame);

// The rectangle frame AFrame may draw into: its cell, less the margin on
// every side. Empty (W or H at most 0) when the margin leaves no room.
TPixelRect FrameDrawRect(const TSheetLayout& ALayout, int32_t AFrame);

// The largest margin that leaves at least one pixel of every cell to draw
// into (0 when the cells are narrower than 3 px).
int32_t LargestCellMargin(int32_t ASize, int32_t ACells);
