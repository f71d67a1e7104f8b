/*
 * Reads the base level of each particle texture back from GL as RGBA floats, giving one image per
 * name in the frame list, in the same order. The caller's 2D texture binding is saved first and
 * put back last, because the loop binds every texture it reads.
 */
#include "generator/TextureCoverage.h"

#include "gl/glEntryPoints.h"
#include "textures/glTextureManager.h"

std::vector<TCoverageImage> CoverageOfTextures(const TFrameList& AFrames, const TTextureManager& ARegistry) {
    std::vector<TCoverageImage> images(AFrames.Textures.size());
    GLint previous = 0;
    kgl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    for (size_t i = 0; i < AFrames.Textures.size(); ++i) {
        const int32_t name = ARegistry.GlNameOf(AFrames.Textures[i]);
        // Skipping leaves an empty image in this slot, so later indices still match
        // AFrames.Textures.
        if (name <= 0)
            continue;
        kgl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
        GLint width = 0, height = 0;
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        // Checked before the resize: 16384 x 16384 texels already take 4 GiB as four floats each.
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
            continue;
        TCoverageImage& image = images[i];
        image.Width = width;
        image.Height = height;
        image.Rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.Rgba.data());
    }
    kgl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return images;
}
