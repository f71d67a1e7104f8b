// The alpha channel a sheet is written with, made from the pixels read back
// from the surface. Pure functions on 8-bit RGBA rows, top row first; no GL.
//
// What the surface holds depends on how its particles were blended:
//  - TFramebufferKind::Additive (the "Explosion" and "Fireball" types): the
//    colour is light added over black, and the alpha is whatever the
//    additive blend summed (alpha times alpha per fragment), which no
//    engine's blend mode expects. Coverage is the brightness, the largest of
//    R, G and B.
//  - TFramebufferKind::Premultiplied (types drawn PremultipliedOver): the
//    colour is premultiplied by an alpha that already is the coverage.
//
// The modes (TAlphaMode, SheetOptions.h):
//  - Drawn: the surface as it is (for a premultiplied surface that is
//    premultiplied colour with its alpha).
//  - Straight: alpha = coverage, colour divided by it, and the colour of the
//    nearest texel with colour copied into every fully transparent texel, so
//    that bilinear filtering and mipmaps never pull black into the edges.
//    The copy stays within each cell when ACellsPerSide is given, so cells
//    never lend colour to each other. Composited over black with
//    (src alpha, 1 - src alpha), it gives the drawn colour back within 1/255.
//  - Premultiplied: alpha = coverage, colour as drawn (premultiplied by that
//    coverage), transparent texels black. Composited with (1, 1 - src alpha)
//    it gives the drawn colour back exactly.
#pragma once

#include "explosion/FrameList.h"
#include "settings/SheetOptions.h"

#include <cstdint>
#include <span>

class TGpBitmap;

enum class TFramebufferKind : uint8_t {
    Additive,       // light added over black; alpha is not coverage
    Premultiplied,  // colour premultiplied by an alpha that is coverage
};

// Premultiplied when any particle of the list is drawn PremultipliedOver,
// otherwise additive.
TFramebufferKind FramebufferKindOf(const TFrameList& AList);

// Converts AWidth x AHeight RGBA pixels (4 bytes each, rows packed, top row
// first) in place from a surface of kind AKind to mode AMode. ACellsPerSide
// above 1 confines the dilation of Straight to each cell, the cells being
// those of FrameDrawing.h's CellRect for a square sheet (AWidth must then
// equal AHeight); 0 or 1 dilates over the whole image.
// Precondition: ARgba holds at least AWidth * AHeight * 4 bytes.
void ConvertAlpha(std::span<uint8_t> ARgba, int32_t AWidth, int32_t AHeight, TAlphaMode AMode,
                  TFramebufferKind AKind, int32_t ACellsPerSide = 0);

// The same on an ARGB bitmap as read back from the surface.
void ConvertAlpha(TGpBitmap& ABitmap, TAlphaMode AMode, TFramebufferKind AKind, int32_t ACellsPerSide = 0);
