// One encoder per container, each from the sheet's frames to the whole
// file's bytes. Internal to WriteAnimation; each raises EKerbloomError with
// a message a user can act on.
#pragma once

#include "SheetFrames.h"

#include <cstdint>
#include <vector>

// Lossless animated WebP with full alpha; the colour of transparent texels
// is kept as given.
std::vector<uint8_t> EncodeAnimatedWebP(const TSheetFrames& frames, int fps);

// GIF89a with one global palette chosen from all frames, each frame
// composited over background.
std::vector<uint8_t> EncodeAnimatedGif(const TSheetFrames& frames, int fps, TRgb8 background);

// Animated PNG, 8-bit RGBA; frame 0 is also the image that viewers without
// animation support show.
std::vector<uint8_t> EncodeAnimatedPng(const TSheetFrames& frames, int fps);
