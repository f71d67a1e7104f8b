// Decoded pixels into mipmapped GL textures (2-D, or 1-D for images one
// pixel high) and the process-wide record of the last texture a reader
// created. Mipmaps come from GLU, which rescales sides that are not powers
// of two. No GL error is queried.
#include "textures/TextureUpload.h"

#include "gl/glEntryPoints.h"

TTextureInfo LastTextureInfo;

namespace {

// Internal format by pixel format; 0 for a pixel format we do not upload.
GLint InternalFormatFor(uint32_t pixelFormat, bool compress) {
    switch (pixelFormat) {
    case GL_RGB:
    case GL_BGR: return compress ? GL_COMPRESSED_RGB_ARB : GL_RGB8;
    case GL_RGBA:
    case GL_BGRA: return compress ? GL_COMPRESSED_RGBA_ARB : GL_RGBA8;
    default: return 0;
    }
}

// Pixels handed in are tightly packed; GL's default alignment of 4 would
// read RGB rows of other widths with gaps and past the end. The caller's
// settings come back afterwards.
class TPackedRows {
public:
    TPackedRows() {
        kgl::glGetIntegerv(GL_UNPACK_ALIGNMENT, &Alignment);
        kgl::glGetIntegerv(GL_UNPACK_ROW_LENGTH, &RowLength);
        kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    ~TPackedRows() {
        kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, Alignment);
        kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, RowLength);
    }
    TPackedRows(const TPackedRows&) = delete;
    TPackedRows& operator=(const TPackedRows&) = delete;

private:
    GLint Alignment = 4;
    GLint RowLength = 0;
};

} // namespace

uint32_t UploadTextureImage(uint32_t pWidth, uint32_t pHeight, uint32_t pPixelFormat, const void* pPixels,
                            uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress) {
    kgl::glDisable(GL_TEXTURE_1D);
    kgl::glDisable(GL_TEXTURE_2D);
    GLuint name = 0;
    kgl::glGenTextures(1, &name);

    if (pPixelFormat == GL_RGBA || pPixelFormat == GL_RGBA8 || pPixelFormat == GL_BGRA)
        LastTextureInfo.Format = GL_RGBA;
    else if (pPixelFormat == GL_RGB || pPixelFormat == GL_RGB8 || pPixelFormat == GL_BGR)
        LastTextureInfo.Format = GL_RGB;
    LastTextureInfo.Width = static_cast<uint16_t>(pWidth);
    LastTextureInfo.Height = static_cast<uint16_t>(pHeight);
    LastTextureInfo.ID = name;

    if (pHeight > 1) {
        kgl::glEnable(GL_TEXTURE_2D);
        kgl::glBindTexture(GL_TEXTURE_2D, name);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(pMagFilter));
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(pMinFilter));
        // Half the driver's maximum; without the extension the query leaves
        // 0 and nothing is set.
        GLfloat maxAnisotropy = 0.0f;
        kgl::glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        if (maxAnisotropy / 2.0f >= 1.0f)
            kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy / 2.0f);
        const GLint internalFormat = InternalFormatFor(pPixelFormat, pCompress);
        if (internalFormat != 0) {
            TPackedRows packed;
            kgl::gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, static_cast<GLint>(pWidth), static_cast<GLint>(pHeight),
                                   pPixelFormat, GL_UNSIGNED_BYTE, pPixels);
        }
        LastTextureInfo.Target = GL_TEXTURE_2D;
    } else if (pHeight == 1) {
        kgl::glEnable(GL_TEXTURE_1D);
        kgl::glBindTexture(GL_TEXTURE_1D, name);
        // GL takes no BGR/BGRA internal format, so 1-D images use the same
        // uncompressed internal formats as 2-D ones.
        const GLint internalFormat = InternalFormatFor(pPixelFormat, false);
        if (internalFormat != 0) {
            TPackedRows packed;
            kgl::gluBuild1DMipmaps(GL_TEXTURE_1D, internalFormat, static_cast<GLint>(pWidth), pPixelFormat,
                                   GL_UNSIGNED_BYTE, pPixels);
        }
        kgl::glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        kgl::glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        kgl::glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        LastTextureInfo.Target = GL_TEXTURE_1D;
    }
    return name;
}
