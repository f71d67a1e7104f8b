// The arithmetic of the preview: where the whole sheet and its animation
// sit in the panel, which cell of the sheet a preview position shows, and
// how the position moves with measured time. Pure functions, no GL, so the
// rules can be checked without a window.
#pragma once

#include "settings/GridSizes.h"

#include <cstdint>

// A square quad of the panel's unit square (y downwards): top-left corner
// at (A, A), side B.
struct TPreviewQuad {
    float A;
    float B;
};

// Where the whole sheet and the animation go for a FlipPreview value
// (0: small animation top-left, large sheet; 255: the other way round).
TPreviewQuad SheetQuad(uint8_t AFlipPreview);
TPreviewQuad AnimationQuad(uint8_t AFlipPreview);

// The texture coordinates of one cell: S, T of its top-left corner as the
// animation quad samples it, and the cell's side Step.
struct TPreviewCell {
    float S;
    float T;
    float Step;
};

// The cell for preview position APreviewFrame on a sheet of
// AGridMaxIndex + 1 cells per side. The position is rounded to the nearest
// cell, halves to the even neighbour (the process keeps the default
// rounding mode); positions 0 and from n*n on give S = T = 0, which the
// texture's repeat wrapping shows as the top-left cell.
TPreviewCell SelectPreviewCell(float APreviewFrame, uint8_t AGridMaxIndex);

// Cells per second of frame time: 10 for 4x4, 40 for 8x8, 140 for 16x16,
// 0 for any other grid (the position stands still).
float PreviewSpeed(uint8_t AGridMaxIndex);

// The position after a frame that took ATimeFactor seconds: advanced by the
// grid's speed, then back to 0 once it is past n*n (reaching n*n exactly
// does not reset it).
float AdvancePreviewFrame(float APreviewFrame, float ATimeFactor, uint8_t AGridMaxIndex);

// The share of the speed at which an explosion type other than 0 plays.
inline constexpr float SlowTypeTimeFactor = static_cast<float>(SlowTypePreviewShare);

// The frame time in seconds from counter ticks, scaled by
// SlowTypeTimeFactor for an explosion type other than 0.
float MeasuredTimeFactor(int64_t ATicks, int64_t AFrequency, uint16_t AExplosionType);
