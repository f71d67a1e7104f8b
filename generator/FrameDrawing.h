// Drawing a frame list (FrameList.h) into the cells of a sprite sheet with
// the fixed-function pipeline and the texture manager. The model decides
// what each frame shows; this only puts it on the surface, so the sheet's
// pixels depend on the list alone.
#pragma once

#include "explosion/FrameList.h"
#include "sheet/SheetLayout.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class TTextureManager;

// Draws frame AFrame of AList around the current model-view origin (the
// cell centre, already scaled), blending each particle as its Blend says:
// Additive as the texture manager's bmAdd (source times its alpha, added);
// PremultipliedOver as GL_ONE, GL_ONE_MINUS_SRC_ALPHA for colour and alpha
// alike, which expects the particle's colour already multiplied by its alpha
// and a texture holding premultiplied texels, and is drawn without the alpha
// test binding an RGBA texture turns on. Blend state and texture are set
// only when they change; the colour goes with each quad's vertices. Leaves depth writes and face culling on,
// blending off and the colour white. Needs a current GL context sharing
// ATextures' textures.
void DrawFrame(const TFrameList& AList, size_t AFrame, TTextureManager& ATextures);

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
// AOverLayer, when not empty, is what the PremultipliedOver particles make
// (ALayout.Size^2 texels of premultiplied 8-bit RGBA, rows top first: the
// lit smoke, lighting/SmokeLighting.h): it is put into the surface after
// the clear, and those particles are not drawn. It takes their place
// whole, which is sound because within each frame they come before every
// added particle and stay inside their cells.
bool DrawFrameList(const TFrameList& AList, const TSheetLayout& ALayout, TTextureManager& ATextures,
                   const std::function<bool(int32_t, int32_t)>& AProgress = {},
                   std::span<const uint8_t> AOverLayer = {});
