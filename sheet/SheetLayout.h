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
#include <string>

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

// The fewest pixels along a side that a frame may have to draw into: a
// cell, less its margin, narrower than this holds no explosion to speak of.
inline constexpr int32_t MinCellDrawSide = 2;

// The largest margin that leaves at least MinCellDrawSide pixels of every
// cell to draw into (0 when the cells are narrower than that plus 2).
int32_t LargestCellMargin(int32_t ASize, int32_t ACells);

// Why frames cannot be drawn on a sheet of ASize pixels in ACells x ACells
// cells with a margin of AMargin pixels (its narrowest cell, or what the
// margin leaves of it, is under MinCellDrawSide pixels), as the first line
// of a message naming the value to change; empty when they can. Checked
// before anything is drawn. Preconditions: ASize >= 1, ACells >= 1,
// AMargin >= 0.
std::string CellSizeProblem(int32_t ASize, int32_t ACells, int32_t AMargin);
