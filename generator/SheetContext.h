// What drawing a sheet uses that outlives the sheet: the context it draws
// from, the model it builds and the texture registry it draws with. The
// window fills one from its own objects; a run without a window gets one
// from its THeadlessSession (HeadlessSession.h), which owns them.
#pragma once

#include "platform/wgl/wgl.h"

#include <cstdint>

class TExplosion;
class TTextureManager;

struct TSheetContext {
    // The context current on this thread, parent of the offscreen surface.
    HDC DC{};
    HGLRC RC{};
    // Its GL_MAX_TEXTURE_SIZE.
    int32_t MaxTextureSize = 0;
    TExplosion* Model = nullptr;
    TTextureManager* Textures = nullptr;
};

// Puts the context current on this thread into the state the preview and
// the sheets draw in (depth test on with GL_LESS, black clear colour) and
// returns its GL_MAX_TEXTURE_SIZE.
int32_t PrepareSheetContext();
