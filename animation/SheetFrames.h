// Cutting a sheet into its frames: which cell holds frame k, the pixels of
// each cell, and scaling a cell to the animation's frame size. Internal to
// the animation writers; the tests use it too.
#pragma once

#include "Animation.h"

#include <cstdint>
#include <vector>

struct TCellMotion;

// A cell's pixels within the sheet: [X0, X1) x [Y0, Y1).
struct TCellRect {
    uint32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool operator==(const TCellRect&) const = default;
};

// The cells of a sheet and the size its frames are scaled to.
//
// A sheet whose side is not a multiple of the cell count has cells of two
// widths: cell i spans pixels floor(i * side / cells) up to the next cell's
// start, so every pixel belongs to exactly one cell and no cell reaches into
// another. The default frame size is the smallest cell; a cell one pixel
// larger is averaged down to it rather than cropped, so none of its edge is
// lost.
class TSheetFrames {
public:
    // Raises EKerbloomError when the sheet has no pixels, the cell count is
    // below 1 or a side has fewer pixels than cells.
    TSheetFrames(const TSheetPixels& sheet, int cells, bool flip, int size);

    // Plays inBetween frames blended along the motion between every two
    // frames of the sheet. field (kept by reference) holds a vector for
    // every texel of the sheet; EKerbloomError when its size differs.
    void SetMotion(const TMotionField& field, bool loop, int inBetween);

    // Frames of the sheet, and of the animation with its in-betweens.
    int CellCount() const { return Cells * Cells; }
    int FrameCount() const { return CellCount() * (InBetween + 1); }
    int FramesPerCell() const { return InBetween + 1; }
    uint32_t FrameWidth() const { return Width; }
    uint32_t FrameHeight() const { return Height; }

    // The cell that holds frame index of the sheet (0 <= index < CellCount()).
    TCellRect CellOfFrame(int index) const;

    // Frame index of the animation scaled to the frame size as straight
    // 8-bit RGBA, top row first, into rgba (resized to FrameWidth() *
    // FrameHeight() * 4). A cell already at the frame size is copied
    // untouched, including the colour of fully transparent texels; otherwise
    // colour is filtered premultiplied by alpha (area average when
    // shrinking, bilinear when growing, never reading outside the cell) and
    // texels left fully transparent are black. In-between frames are
    // blended at the frame size.
    void Frame(int index, std::vector<uint8_t>& rgba) const;

    // Frame cell of the sheet moved the share t (0 to 1) of the way to the
    // next frame along the motion: the next cell, frame 0 after the last
    // when the motion loops, else the last frame held. Without motion, or
    // at t = 0, the cell itself.
    void BlendedFrame(int cell, float t, std::vector<uint8_t>& rgba) const;

private:
    void CellFrame(int cell, std::vector<uint8_t>& rgba) const;
    // The motion of a cell at the frame size.
    TCellMotion CellMotion(int cell) const;

    TSheetPixels Sheet;
    int Cells;
    bool Flip;
    uint32_t Width, Height;
    const TMotionField* Motion = nullptr;
    bool Loop = false;
    int InBetween = 0;
};
