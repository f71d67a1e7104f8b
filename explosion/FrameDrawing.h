// Drawing a frame list (FrameList.h) into the cells of a sprite sheet with
// the fixed-function pipeline and the texture manager. The model decides
// what each frame shows; this only puts it on the surface, so the sheet's
// pixels depend on the list alone.
//
// Cell geometry. A sheet of Size x Size pixels has Cells x Cells cells.
// Drawing uses sheet units, 20 per cell, origin at the top-left corner, y
// down. In pixels, column c spans [c * Size / Cells, (c + 1) * Size / Cells)
// with the integer division rounding down, and rows likewise: the cells
// tile the sheet without gap or overlap, and when Size is not a multiple of
// Cells (1000 px in 16 cells) they are floor or ceil of Size / Cells wide,
// the boundaries lying on the pixel at or before the exact one.
#pragma once

#include "explosion/FrameList.h"

#include <cstdint>
#include <functional>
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

// The cell in image column AColumn and image row ARow (row 0 the top row).
TPixelRect CellRect(int32_t ASize, int32_t ACells, int32_t AColumn, int32_t ARow);

// The image column and row (row 0 at the top) that frame AFrame fills.
void FrameCell(const TSheetLayout& ALayout, int32_t AFrame, int32_t& AColumn, int32_t& ARow);

// The rectangle frame AFrame may draw into: its cell, less the margin on
// every side. Empty (W or H at most 0) when the margin leaves no room.
TPixelRect FrameDrawRect(const TSheetLayout& ALayout, int32_t AFrame);

// The largest margin that leaves at least one pixel of every cell to draw
// into (0 when the cells are narrower than 3 px).
int32_t LargestCellMargin(int32_t ASize, int32_t ACells);

// Draws frame AFrame of AList around the current model-view origin (the
// cell centre, already scaled), blending each particle as its Blend says:
// Additive as the texture manager's bmAdd (source times its alpha, added);
// PremultipliedOver as GL_ONE, GL_ONE_MINUS_SRC_ALPHA for colour and alpha
// alike, which expects the particle's colour already multiplied by its alpha
// and a texture holding premultiplied texels, and is drawn without the alpha
// test binding an RGBA texture turns on. Blend state and texture are set
// only when they change; the colour goes with each quad's vertices. Leaves depth writes and face culling on,
// blending off and the colour white. Needs a current GL context sharing
// the texture manager's textures; without a texture manager it draws
// nothing.
void DrawFrame(const TFrameList& AList, size_t AFrame);

// Draws a whole sheet into the current surface: viewport and orthographic
// projection of ALayout, one clear to transparent black, then frames 0 to
// Cells^2 - 1 (fewer when the list is shorter; frames past the sheet are
// not drawn), each in its cell, scissored to FrameDrawRect when clipping.
// The particles go as DrawFrame sends them, but each run of particles that
// share a blend and a texture is one draw call (QuadBatch.h), with the
// pixels of the quads drawn one by one. Leaves the projection of
// ALayout and an identity model-view.
// AProgress, when given, is called after every frame with the number of
// frames drawn and of all to draw; returning false stops the drawing there
// and makes DrawFrameList return false (what was drawn stays on the surface).
// Precondition: when clipping, no frame's draw rectangle is empty.
bool DrawFrameList(const TFrameList& AList, const TSheetLayout& ALayout,
                   const std::function<bool(int32_t, int32_t)>& AProgress = {});
