// Decoded pixels into mipmapped GL textures (2-D, or 1-D for images one
// pixel high), and DDS images level by level. Mipmaps of plain pixels come
// from GLU, which rescales sides that are not powers of two.
#include "textures/TextureUpload.h"

#include "gl/glEntryPoints.h"
#include "platform/Errors.h"
#include "textures/TextureFile.h"

#include <bit>
#include <cstdio>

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

uint32_t RecordedFormatOf(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case GL_RGBA:
    case GL_RGBA8:
    case GL_BGRA: return GL_RGBA;
    case GL_RGB:
    case GL_RGB8:
    case GL_BGR: return GL_RGB;
    default: return 0;
    }
}

// Images handed in are tightly packed; GL's default alignment of 4 would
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

void UploadDdsLevels(const TDdsImage& image) {
    TPackedRows packed;
    if (image.Depth > 0) {
        const TDdsLevel& volume = image.Levels.front();
        kgl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, static_cast<GLsizei>(image.Width), static_cast<GLsizei>(image.Height),
                          static_cast<GLsizei>(image.Depth), 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, volume.Data.data());
        return;
    }
    const TDdsFormat& format = *image.Format;
    // The files hold little-endian words; GL reads 16-bit pixels in host order.
    const bool swapBytes = format.Kind == dkPlain && format.BytesPerBlock == 2 && std::endian::native == std::endian::big;
    if (format.Kind == dkPlain)
        kgl::glPixelStorei(GL_UNPACK_SWAP_BYTES, swapBytes ? 1 : 0);
    for (size_t i = 0; i < image.Levels.size(); ++i) {
        const TDdsLevel& level = image.Levels[i];
        const auto w = static_cast<GLsizei>(level.Width);
        const auto h = static_cast<GLsizei>(level.Height);
        if (format.Kind == dkCompressed)
            kgl::glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), format.InternalFormat, w, h, 0,
                                        static_cast<GLsizei>(level.Data.size()), level.Data.data());
        else
            kgl::glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(format.InternalFormat), w, h, 0,
                              format.ExternalFormat, format.Type, level.Data.data());
    }
    if (format.Kind == dkPlain)
        kgl::glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    // The filters ask for mipmaps; a file with a shorter chain than the
    // full one would leave the texture incomplete, and GL would not draw it.
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.Levels.size() - 1));
}

// Errors an earlier call left must not be blamed on this upload.
void ClearGlErrors() {
    for (int i = 0; i < 32 && kgl::glGetError() != GL_NO_ERROR; ++i) {
    }
}

std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

} // namespace

TTextureInfo UploadTextureImage(uint32_t pWidth, uint32_t pHeight, uint32_t pPixelFormat, const void* pPixels,
                                uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress) {
    kgl::glDisable(GL_TEXTURE_1D);
    kgl::glDisable(GL_TEXTURE_2D);
    GLuint name = 0;
    kgl::glGenTextures(1, &name);

    TTextureInfo info;
    info.Format = RecordedFormatOf(pPixelFormat);
    info.Width = static_cast<uint16_t>(pWidth);
    info.Height = static_cast<uint16_t>(pHeight);
    info.ID = name;

    if (pHeight > 1) {
        kgl::glEnable(GL_TEXTURE_2D);
        kgl::glBindTexture(GL_TEXTURE_2D, name);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(pMagFilter));
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(pMinFilter));
        // Half the driver's maximum; without the extension the query leaves
        // 0, nothing is set, and the error it raised is not the image's.
        GLfloat maxAnisotropy = 0.0f;
        kgl::glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        if (maxAnisotropy / 2.0f >= 1.0f)
            kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy / 2.0f);
        ClearGlErrors();
        const GLint internalFormat = InternalFormatFor(pPixelFormat, pCompress);
        if (internalFormat != 0) {
            TPackedRows packed;
            kgl::gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, static_cast<GLint>(pWidth), static_cast<GLint>(pHeight),
                                   pPixelFormat, GL_UNSIGNED_BYTE, pPixels);
        }
        info.Target = GL_TEXTURE_2D;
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
        info.Target = GL_TEXTURE_1D;
    }
    return info;
}

TTextureInfo UploadTexture(const TTextureImage& pImage, uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress) {
    ClearGlErrors();
    TTextureInfo info;
    if (pImage.Dds) {
        const TDdsImage& dds = *pImage.Dds;
        GLuint name = 0;
        kgl::glGenTextures(1, &name);
        kgl::glBindTexture(GL_TEXTURE_2D, name);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        UploadDdsLevels(dds);
        info.ID = name;
        info.Target = GL_TEXTURE_2D;
        info.Width = static_cast<uint16_t>(dds.Width);
        info.Height = static_cast<uint16_t>(dds.Height);
    } else {
        const TDecodedImage& pixels = pImage.Pixels;
        info = UploadTextureImage(pixels.Width, pixels.Height, pixels.Channels == 4 ? GL_RGBA : GL_RGB,
                                  pixels.Pixels.data(), pMagFilter, pMinFilter, pCompress && pImage.Compressible);
    }
    info.Format = pImage.Format;
    const GLenum error = kgl::glGetError();
    if (error != GL_NO_ERROR) {
        kgl::glDeleteTextures(1, &info.ID);
        throw EOSError("the graphics driver refused the image (OpenGL error " + Hex(error) + ")", static_cast<int>(error));
    }
    return info;
}
