// Exact motion vectors of a sheet: for every texel, where what is drawn there
// moves from its frame to the next, computed from the frame list (no optical
// flow, no GL). Engines blend neighbouring flipbook frames along such a map
// to play a sheet smoothly at a low frame count.
//
// The texel grid, the cells, the frame order, the clipping and the margin
// are those of the sheet the frame list was drawn into (FrameDrawing.h):
// bitmap rows top first, world units of 20 per cell with y pointing down. Vectors are in
// cell units (one cell width is 1.0) with v pointing UP, as engines read
// texture space; the encoder can flip that.
#pragma once

#include "explosion/FrameList.h"
#include "sheet/ParticleRaster.h"
#include "sheet/SheetLayout.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A particle texture as the motion vectors weigh it: straight RGBA in 0..1,
// Width x Height texels, row 0 being the row that texture coordinate t = 0
// samples (the first row uploaded).
struct TCoverageImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<float> Rgba;
};

struct TMotionField {
    int32_t Size = 0;             // texels per side
    std::vector<float> U, V;      // per texel, cell units, v up
    std::vector<uint8_t> Covered; // 1 where some particle drew, before dilation
    float MaxLength = 0;          // longest vector, over covered texels
};

// A texture's value at (s, t), bilinear between texel centres, edges
// clamped; AChannel 0-3 is R, G, B, A.
float SampleCoverage(const TCoverageImage& AImage, float AS, float AT, int AChannel);

// How a field is computed beyond the frames themselves.
struct TMotionOptions {
    // The model's states half a frame apart, for models whose state is a
    // function of time (frame j at frame time j / 2, so frame 2k is sheet
    // frame k). With them, frame k's vectors span from its state half a
    // step before to half a step after instead of to the next frame: an
    // engine blends frame k forward to k + 1/2 and backward to k - 1/2 with
    // one vector, and on a curved or slowing path the chord to the next
    // frame misses both half-way points, the backward one most. Frame 0 and
    // particles born or gone within the span take twice the half step they
    // have. Frames past its end keep the span to the next frame.
    const TFrameList* HalfSteps = nullptr;
    // When above 0, the field's (weighted) vectors are smoothed within each
    // cell over about this share of a cell's width. An engine samples a
    // frame at p - d(p) / 2, with the vector of the texel it writes rather
    // than of the one it reads; where overlapping puffs move different
    // ways, a field that changes from texel to texel tears their detail
    // apart.
    float Smoothing = 0;
    // When set, receives each texel's weight: how much of its colour the
    // particles give (added light by its brightness, "over"-blended
    // particles by their coverage; above 1 where bright light adds up),
    // for laying the field over another.
    std::vector<float>* Weights = nullptr;
};

// Computes the field. AFrames holds at least Cells^2 frames; frame f's
// particles move to their state in frame f + 1, which for the last cell is
// frame Cells^2 when it exists and ALoop is false, else frame 0 (or span
// half steps, AOptions). A particle absent from the next frame keeps still.
// ATextures is indexed like AFrames.Textures; a particle whose texture is
// missing weighs by its colour alone over its whole square.
//
// Where particles overlap, a texel takes their vectors averaged by each
// one's share of the texel's colour: added light by its brightness,
// "over"-blended particles by their coverage of what lies behind. Texels no
// particle covers take the vector of the nearest covered texel of the same
// cell, so blending near an outline pulls in the right colour.
TMotionField ComputeMotionField(const TFrameList& AFrames, const TSheetLayout& ALayout,
                                std::span<const TCoverageImage> ATextures, bool ALoop,
                                const TMotionOptions& AOptions = {});

// Gives every texel of the first AFrames cells that no particle covers
// (Covered 0) the vector of the nearest covered texel of its cell, as
// ComputeMotionField does: for fields made elsewhere.
void FillUncoveredMotion(TMotionField& AField, const TSheetLayout& ALayout, int32_t AFrames);

// The encoding scale S: the smallest power of two not below the longest
// vector, at least 1/64.
float MotionScale(const TMotionField& AField);

// The field as RGBA texels, rows top first: R = 0.5 + 0.5 * clamp(u / S),
// G = 0.5 + 0.5 * clamp(v / S) (v down instead when AFlipY), B = 0, A = full.
// 16-bit values in ABits == 16, 8-bit values (in the low byte) otherwise.
std::vector<uint16_t> EncodeMotionField(const TMotionField& AField, float AScale, bool AFlipY, int32_t ABits);

// An encoded field as the bytes of an RGBA PNG of ABits (8 or 16) per
// channel. EKerbloomError when it cannot be encoded.
std::vector<uint8_t> EncodeMotionPng(const std::vector<uint16_t>& ATexels, int32_t ASize, int32_t ABits);

// One cell of a sheet or of a field, for blending frames: Width x Height
// values (four per texel for images, premultiplied RGBA in 0..1), rows top
// first.
struct TCellImage {
    int32_t Width = 0, Height = 0;
    std::vector<float> Rgba;
};
struct TCellMotion {
    int32_t Width = 0, Height = 0;
    std::vector<float> U, V;  // cell units, v up
};

// Cuts a cell out of an RGBA8 sheet (rows top first, 4 bytes a texel in R,
// G, B, A order). APremultiply multiplies colour by alpha, for sheets that
// store straight alpha; a sheet of added light is taken as it is.
TCellImage CellOfSheet(const uint8_t* ARgba, int32_t ASize, const TPixelRect& ACell, bool APremultiply);
TCellMotion CellOfField(const TMotionField& AField, const TPixelRect& ACell);

// The frame a time AT (0..1) of the way from A to B, as engines blend a
// flipbook along its motion vectors: A sampled at p - t * dA(p), B at
// p + (1 - t) * dB(p), mixed (1 - t) : t. Each frame's own forward vector
// stands for its motion on both sides, which is all a single map can say.
TCellImage BlendAlongMotion(const TCellImage& A, const TCellMotion& AMotionA, const TCellImage& B,
                            const TCellMotion& AMotionB, float AT);
