// Decoded pixels into a mipmapped GL texture, and the record through which
// every texture reader reports the texture it just created. GUI thread only,
// with the owning GL context current. Pixels are tightly packed 8-bit
// channels, bottom row first, in GL_RGB, GL_BGR, GL_RGBA or GL_BGRA; other
// pixel formats create a texture name with no image.
#pragma once

#include <cstdint>

#include "textures/TextureInfo.h"

// The texture the most recent reader created. Starts zeroed and is never
// reset: a caller copies it right after its load, before the next one.
extern TTextureInfo LastTextureInfo;

// Creates a texture and builds its full mipmap chain from pPixels
// (pWidth * pHeight pixels of pPixelFormat). A height of 1 makes a 1-D
// texture with nearest filtering and clamped wrap (the filter arguments are
// not used then); a height of 0 only creates and records the name.
// pCompress picks a generic compressed internal format; the caller asks for
// it only when the driver offers texture compression. The new texture stays
// bound, its target enabled. Returns the texture's GL name; GL errors are not
// reported.
uint32_t UploadTextureImage(uint32_t pWidth, uint32_t pHeight, uint32_t pPixelFormat, const void* pPixels,
                            uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress);
