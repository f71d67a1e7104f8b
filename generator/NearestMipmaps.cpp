// Minifying filters switched and given back through the texture registry.
#include "generator/NearestMipmaps.h"

#include "gl/glEntryPoints.h"
#include "textures/glTextureManager.h"

#include <algorithm>

TNearestMipmapScope::TNearestMipmapScope(const std::vector<std::string>& ATextures, bool AActive,
                                         TTextureManager& ARegistry)
    : Registry(ARegistry) {
    if (!AActive)
        return;
    for (const std::string& name : ATextures) {
        const bool seen = std::any_of(Saved.begin(), Saved.end(), [&](const auto& s) { return s.first == name; });
        if (seen || Registry.IndexOfTexture(name) < 0)
            continue;
        Registry.BindTexture(name, GL_TEXTURE0);
        GLint filter = GL_LINEAR_MIPMAP_LINEAR;
        kgl::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        // Only a texture that blends two levels has a nearest one to go to;
        // one without mipmaps keeps its filter.
        if (filter != GL_LINEAR_MIPMAP_LINEAR)
            continue;
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        Saved.emplace_back(name, filter);
    }
}

TNearestMipmapScope::~TNearestMipmapScope() {
    for (const auto& [name, filter] : Saved) {
        Registry.BindTexture(name, GL_TEXTURE0);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    }
}
