/*
 * Defines the shared drawing and explosion globals, all null or zero until assigned.
 */
#include "explosion/KerbloomState.h"

HDC WindowDC{};
HGLRC WindowRC{};
TExplosion* Explosion = nullptr;
TTextureManager* TextureManager = nullptr;
int32_t MaxTextureSize = 0;
TPixelBuffer* PixelBuffer = nullptr;
uint8_t GridMaxIndex = 0;
float TimeFactor = 0;
