/*
 * Defines the shared objects as null or zero until start-up fills them, and records a context's
 * handles and texture limit once the caller has made it current.
 */
#include "generator/KerbloomState.h"

#include "settings/SheetOptions.h"
#include "gl/glEntryPoints.h"

HDC WindowDC{};
HGLRC WindowRC{};
TExplosion* Explosion = nullptr;
TTextureManager* TextureManager = nullptr;
int32_t MaxTextureSize = 0;
TPixelBuffer* PixelBuffer = nullptr;
uint8_t GridMaxIndex = 0;
float TimeFactor = 0;
TAlphaMode ResultTextureAlpha = TAlphaMode::Drawn;

void UseAsWindowContext(HDC ADC, HGLRC ARC) {
    WindowDC = ADC;
    WindowRC = ARC;
    // A failed query writes nothing, so the limit would then read 0.
    GLint maxSize = 0;
    kgl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    MaxTextureSize = maxSize;
    kgl::glEnable(GL_DEPTH_TEST);
    kgl::glDepthFunc(GL_LESS);
    kgl::glClearColor(0, 0, 0, 0);
}
