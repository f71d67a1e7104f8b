// The process-wide objects and values of the window: the preview panel's
// context, the one model and texture registry, and what the preview plays.
// The window creates the objects at start-up and frees them at shutdown;
// everything here lives on the GUI thread. Below the window nothing reads
// them: the window hands the generator a TSheetContext made of them.
#pragma once

#include "generator/SheetContext.h"
#include "platform/wgl/wgl.h"

#include <cstdint>

class TExplosion;
class TTextureManager;

// Device and rendering context of the preview panel; parents of every
// pixel buffer.
extern HDC WindowDC;
extern HGLRC WindowRC;

// The one explosion model and the one texture registry.
extern TExplosion* Explosion;
extern TTextureManager* TextureManager;

// GL_MAX_TEXTURE_SIZE of the window context, read at start-up.
extern int32_t MaxTextureSize;

// Cells per side minus one of the last requested sheet; the preview steps
// through that many cells of the result.
extern uint8_t GridMaxIndex;

// Time step: the last requested grid's step, then the preview's measured
// frame time.
extern float TimeFactor;

// Makes DC and RC (current on this thread) the window context: sets
// WindowDC and WindowRC, reads MaxTextureSize and puts the context in the
// state the preview draws in (PrepareSheetContext).
void UseAsWindowContext(HDC ADC, HGLRC ARC);

// The generator's view of the objects above.
TSheetContext WindowSheetContext();
