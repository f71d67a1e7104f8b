// The particle textures as the motion vectors weigh them (TCoverageImage,
// MotionVectors.h), read back from the GL textures the sheet was drawn with,
// so the weights follow exactly the texels the drawing sampled.
#pragma once

#include "sheet/MotionVectors.h"

#include <vector>

class TTextureManager;

// The particle textures of AFrames (by their names in ARegistry) read back
// from GL, base level. Needs the context that owns the textures current; a
// texture the registry does not hold gives an empty image.
std::vector<TCoverageImage> CoverageOfTextures(const TFrameList& AFrames, const TTextureManager& ARegistry);
