// Decoded images into GL textures: the one place where texture images are
// handed to GL. GUI thread only, with the owning GL context current. Pixels
// are tightly packed 8-bit channels, bottom row first, in GL_RGB, GL_BGR,
// GL_RGBA or GL_BGRA; other pixel formats create a texture name with no
// image.
#pragma once

#include <cstdint>

#include "textures/TextureInfo.h"

struct TTextureImage;

// Creates a texture and builds its full mipmap chain from pPixels
// (pWidth * pHeight pixels of pPixelFormat). A height of 1 makes a 1-D
// texture with nearest filtering and clamped wrap (the filter arguments are
// not used then); a height of 0 only creates the name (Target 0). pCompress
// picks a generic compressed internal format; the caller asks for it only
// when the driver offers texture compression. The new texture stays bound,
// its target enabled. Returns what was created: Format GL_RGB or GL_RGBA by
// the pixel format (0 for one it does not upload), Target, GL name, size
// (low 16 bits). GL errors are not looked at here; UploadTexture does.
TTextureInfo UploadTextureImage(uint32_t pWidth, uint32_t pHeight, uint32_t pPixelFormat, const void* pPixels,
                                uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress);

// Uploads a decoded texture file into a new texture and returns what it
// created, Format as the image records it. Pixels go through
// UploadTextureImage (compressed only when pCompress and the image allows
// it); a DDS image gets a 2-D texture with its own levels and linear /
// linear-mipmap-linear filtering, whatever filters are passed, and a volume
// image is uploaded as luminance into the texture bound to GL_TEXTURE_3D.
// When GL or GLU refuses the image (a side beyond the driver's limit, no
// memory), the new name is deleted and EOSError carries the GL error code.
TTextureInfo UploadTexture(const TTextureImage& pImage, uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress);
