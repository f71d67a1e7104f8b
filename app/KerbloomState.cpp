/*
 * Stores the window's shared handles, pointers and limits; the bundle made for the generator
 * borrows the model and registry without owning them.
 */
#include "app/KerbloomState.h"

HDC WindowDC{};
HGLRC WindowRC{};
TExplosion* Explosion = nullptr;
TTextureManager* TextureManager = nullptr;
int32_t MaxTextureSize = 0;
uint8_t GridMaxIndex = 0;
float TimeFactor = 0;

void UseAsWindowContext(HDC ADC, HGLRC ARC) {
    WindowDC = ADC;
    WindowRC = ARC;
    MaxTextureSize = PrepareSheetContext();
}

TSheetContext WindowSheetContext() {
    return {WindowDC, WindowRC, MaxTextureSize, Explosion, TextureManager};
}
