// PNG decoding for textures, without GL: every standard colour type and bit
// depth (through the platform's PNG codec) as 8-bit straight R, G, B, A,
// rows turned bottom first for the upload. Colour management chunks are not
// applied.
#pragma once

#include "textures/DecodedImage.h"

#include <cstddef>
#include <cstdint>

// Decodes a whole PNG file into Channels 4, bottom row first. Images without
// alpha come out with alpha 255; transparent pixels keep their alpha of 0
// and their colour. Raises EBadData for data the codec refuses.
TDecodedImage DecodePngImage(const uint8_t* data, size_t size);
