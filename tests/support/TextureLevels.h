// What a GL texture holds, level by level, as glGetTexImage reads it back:
// for comparing two textures that must be the same image with the same
// mipmaps. The texture's context must be current.
#pragma once

#include "gl/glEntryPoints.h"

#include <cstdint>
#include <vector>

struct TTextureLevel {
    GLint Width = 0, Height = 0, InternalFormat = 0;
    std::vector<uint8_t> Rgba;
    bool operator==(const TTextureLevel&) const = default;
};

// Every level of the 2-D texture pName, from the base down to 1 x 1.
inline std::vector<TTextureLevel> ReadTextureLevels(GLuint pName) {
    std::vector<TTextureLevel> levels;
    kgl::glBindTexture(GL_TEXTURE_2D, pName);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (GLint level = 0;; ++level) {
        TTextureLevel l;
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &l.Width);
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &l.Height);
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &l.InternalFormat);
        if (l.Width <= 0 || l.Height <= 0)
            break;
        l.Rgba.assign(size_t(l.Width) * size_t(l.Height) * 4, 0xCD);
        kgl::glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, l.Rgba.data());
        levels.push_back(std::move(l));
        if (levels.back().Width == 1 && levels.back().Height == 1)
            break;
    }
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return levels;
}
