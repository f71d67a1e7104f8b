// The process-wide objects and values that the window, the sheet generator,
// the preview and the command line share. The window (or the command line)
// creates the objects at start-up and frees them at shutdown; the generator
// and the renderer only use them. Everything here lives on the one GUI (or
// command-line) thread.
#pragma once

#include "platform/wgl/wgl.h"

#include <cstdint>

class TExplosion;
class TTextureManager;
class TPixelBuffer;

// Device and rendering context of the preview panel (or of the headless
// surface of the command line); parents of every pixel buffer.
extern HDC WindowDC;
extern HGLRC WindowRC;

// The one explosion model and the one texture registry.
extern TExplosion* Explosion;
extern TTextureManager* TextureManager;

// GL_MAX_TEXTURE_SIZE of the window context, read at start-up.
extern int32_t MaxTextureSize;

// The offscreen surface of the running generation; null outside one.
extern TPixelBuffer* PixelBuffer;

// Cells per side minus one of the last requested sheet; the preview steps
// through that many cells of the result.
extern uint8_t GridMaxIndex;

// Time step: the generator's per-frame step, the preview's frame time.
extern float TimeFactor;

// How the texture "explosion_result" stores its alpha, as the generator
// wrote its sheet (SheetOptions.h): a sheet of straight or premultiplied
// alpha has transparent pixels whose colour is no part of the picture.
enum class TAlphaMode : uint8_t;
extern TAlphaMode ResultTextureAlpha;

// Makes DC and RC (current on this thread) the window context of the run:
// sets WindowDC and WindowRC, reads MaxTextureSize from the context and puts
// it in the state the preview draws in (depth test on with GL_LESS, black
// clear colour). The window's start-up and every headless session (see
// HeadlessSession.h) use it.
void UseAsWindowContext(HDC ADC, HGLRC ARC);
