// The file and stream readers of the texture layer: read the bytes, decode
// them with the pure decoders, upload the pixels. Decoder refusals become a
// false result; the platform's file and stream errors reach the caller only
// where noted in Textures.h.
#include "textures/Textures.h"

#include "gl/glEntryPoints.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "textures/Jpeg.h"
#include "textures/Png.h"
#include "textures/Tga.h"

#include <string_view>
#include <vector>

int64_t PackageEntrySize = 0;

namespace {

uint32_t PixelFormatOf(const TDecodedImage& image) { return image.Channels == 4 ? GL_RGBA : GL_RGB; }

uint32_t Upload(const TDecodedImage& image, uint32_t magFilter, uint32_t minFilter, bool compress) {
    return UploadTextureImage(image.Width, image.Height, PixelFormatOf(image), image.Pixels.data(), magFilter,
                              minFilter, compress);
}

// The whole file, or false when it is missing or cannot be read.
bool ReadFileQuietly(const std::string& fileName, std::vector<uint8_t>& bytes) {
    try {
        bytes = ReadWholeFile(fileName);
        return true;
    } catch (const EFileError&) {
        return false;
    }
}

int64_t BytesLeft(TStream& stream) { return stream.Size() - stream.Position(); }

bool UploadTga(const std::vector<uint8_t>& file, uint32_t& textureName, uint32_t magFilter, uint32_t minFilter,
               bool compress) {
    TDecodedImage image;
    try {
        image = DecodeTga(file.data(), file.size());
    } catch (const EBadData&) {
        return false;
    }
    textureName = Upload(image, magFilter, minFilter, compress);
    return true;
}

bool UploadJpeg(const std::vector<uint8_t>& file, uint32_t& textureName, uint32_t magFilter, uint32_t minFilter,
                bool compress) {
    TDecodedImage image;
    try {
        image = DecodeJpeg(file.data(), file.size());
    } catch (const EBadData&) {
        return false;
    }
    // Stored with an opaque alpha channel but recorded as RGB, so that the
    // registry binds it without alpha test.
    textureName = Upload(image, magFilter, minFilter, compress);
    LastTextureInfo.Format = GL_RGB;
    return true;
}

bool HasSuffix(const std::string& name, std::string_view upperSuffix) {
    if (name.size() < upperSuffix.size())
        return false;
    const size_t start = name.size() - upperSuffix.size();
    for (size_t i = 0; i < upperSuffix.size(); ++i) {
        char c = name[start + i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperSuffix[i])
            return false;
    }
    return true;
}

} // namespace

bool LoadTgaTexture(const std::string& pFileName, uint32_t& pTextureName, uint32_t pMagFilter, uint32_t pMinFilter,
                    bool pCompress) {
    if (!FileExists(pFileName))
        return false;
    std::vector<uint8_t> file = ReadWholeFile(pFileName);
    if (file.size() < TgaHeaderSize)
        throw EReadError("The file \"" + pFileName + "\" is shorter than a TGA header (" +
                         std::to_string(file.size()) + " of 18 bytes).");
    if (!UploadTga(file, pTextureName, pMagFilter, pMinFilter, pCompress))
        return false;
    LastTextureInfo.Format = ReadTgaHeader(file.data(), file.size()).PixelDepth == 32 ? GL_RGBA : GL_RGB;
    return true;
}

bool LoadJpegTexture(const std::string& pFileName, uint32_t& pTextureName, uint32_t pMagFilter,
                     uint32_t pMinFilter, bool pCompress) {
    std::vector<uint8_t> file;
    if (!ReadFileQuietly(pFileName, file))
        return false;
    return UploadJpeg(file, pTextureName, pMagFilter, pMinFilter, pCompress);
}

bool LoadPngTexture(const std::string& pFileName, uint32_t& pTextureName, uint32_t pMagFilter, uint32_t pMinFilter,
                    bool pCompress) {
    std::vector<uint8_t> file;
    if (!ReadFileQuietly(pFileName, file))
        return false;
    TDecodedImage image;
    try {
        image = DecodePngImage(file.data(), file.size());
    } catch (const EBadData&) {
        return false;
    }
    pTextureName = Upload(image, pMagFilter, pMinFilter, pCompress);
    return true;
}

bool LoadTgaTextureFromStream(TStream& pStream, uint32_t& pTextureName, uint32_t pMagFilter,
                              uint32_t pMinFilter, bool pCompress) {
    std::vector<uint8_t> entry(TgaHeaderSize);
    pStream.ReadBuffer(entry.data(), TgaHeaderSize);
    TTgaHeader header = ReadTgaHeader(entry.data(), entry.size());
    try {
        CheckTgaHeader(header);
    } catch (const EBadData&) {
        return false;
    }

    uint64_t rest;
    if (header.ImageType == 2) {
        rest = header.IdLength + TgaRawPixelBytes(header);
    } else {
        if (PackageEntrySize < static_cast<int64_t>(TgaHeaderSize))
            return false;
        rest = static_cast<uint64_t>(PackageEntrySize) - TgaHeaderSize;
    }
    // Checked before allocating: a header or entry size can claim far more
    // than the stream holds.
    if (rest > static_cast<uint64_t>(BytesLeft(pStream)))
        throw EReadError("The TGA image needs " + std::to_string(rest) + " bytes after its header, but only " +
                         std::to_string(BytesLeft(pStream)) + " are left in the stream.");
    entry.resize(TgaHeaderSize + rest);
    pStream.ReadBuffer(entry.data() + TgaHeaderSize, static_cast<int64_t>(rest));
    return UploadTga(entry, pTextureName, pMagFilter, pMinFilter, pCompress);
}

bool LoadJpegTextureFromStream(TStream& pStream, uint32_t& pTextureName, uint32_t pMagFilter,
                               uint32_t pMinFilter, bool pCompress) {
    const int64_t size = PackageEntrySize;
    if (size <= 0 || size > BytesLeft(pStream))
        return false;
    std::vector<uint8_t> entry(static_cast<size_t>(size));
    pStream.ReadBuffer(entry.data(), size);
    return UploadJpeg(entry, pTextureName, pMagFilter, pMinFilter, pCompress);
}

bool LoadTextureFile(const std::string& pFileName, uint32_t& pTextureName, bool pCompress, uint32_t pMagFilter,
                     uint32_t pMinFilter) {
    if (HasSuffix(pFileName, ".PNG"))
        return LoadPngTexture(pFileName, pTextureName, pMagFilter, pMinFilter, false);
    if (HasSuffix(pFileName, ".DDS"))
        return LoadDdsTexture(pFileName, pTextureName);
    if (HasSuffix(pFileName, ".TGA"))
        return LoadTgaTexture(pFileName, pTextureName, pMagFilter, pMinFilter, pCompress);
    if (HasSuffix(pFileName, ".JPG"))
        return LoadJpegTexture(pFileName, pTextureName, pMagFilter, pMinFilter, pCompress);
    return false;
}
