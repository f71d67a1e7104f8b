// The per-texture record the texture readers report and the texture registry
// keeps, and the blending modes the registry switches between. Plain data
// only: no GL calls, no ownership of the texture it describes.
#pragma once

#include <cstdint>

// What one GL texture was created as. Width and Height hold the low 16 bits
// of the image's size.
struct TTextureInfo {
    uint32_t Format = 0; // GL pixel-format code as loaded (GL_RGB, GL_RGBA, or a DDS internal format)
    uint32_t Target = 0; // GL_TEXTURE_2D, or GL_TEXTURE_1D for images one pixel high
    uint32_t ID = 0;     // GL texture name
    uint16_t Width = 0;
    uint16_t Height = 0;
};

// Order matters: settings and callers pass these by position.
enum TBlendMode { bmNone, bmBlend, bmAdd, bmModulate };
