// The texture loaders: bytes from a file or a package stream, decoded in
// memory, uploaded once. Every failure becomes a result with its reason;
// only errors of ours and memory exhaustion are caught, so a fault of
// another kind still shows as one.
#include "textures/Textures.h"

#include "gl/glEntryPoints.h"
#include "platform/Errors.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "platform/Streams.h"
#include "textures/TextureUpload.h"

#include <new>
#include <vector>

namespace {

TTextureLoad Failed(TTextureFailure failure, const std::string& label, std::string reason) {
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    TTextureLoad load;
    load.Failure = failure;
    load.Reason = reason;
    load.Error = "Cannot load the texture " + QuoteForMessage(label) + ": " + reason + ".";
    return load;
}

TTextureLoad LoadEntry(TTextureFileKind kind, TStream& stream, int64_t entrySize, const std::string& entryName,
                       uint32_t magFilter, uint32_t minFilter, bool compress) {
    const int64_t left = stream.Size() - stream.Position();
    // Checked before allocating: a damaged package can claim any size.
    if (entrySize < 0 || entrySize > left)
        return Failed(TTextureFailure::tfData, entryName,
                      "the entry's size of " + std::to_string(entrySize) + " bytes reaches past the end of the package");
    std::vector<uint8_t> bytes(static_cast<size_t>(entrySize));
    try {
        stream.ReadBuffer(bytes.data(), entrySize);
    } catch (const EKerbloomError& error) {
        return Failed(TTextureFailure::tfFile, entryName, error.what());
    }
    return LoadTextureFromMemory(kind, bytes.data(), bytes.size(), entryName, compress, magFilter, minFilter);
}

} // namespace

TTextureLoad LoadTextureFromMemory(TTextureFileKind pKind, const uint8_t* pData, size_t pSize,
                                   const std::string& pLabel, bool pCompress, uint32_t pMagFilter,
                                   uint32_t pMinFilter) {
    // Checked before decoding: a small file can claim an image of many
    // gigabytes, or one the driver would refuse only after it was decoded.
    GLint maxSide = 0;
    kgl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    const std::string tooLarge = TextureDoesNotFit(TextureNeedOf(pKind, pData, pSize), maxSide, AvailableMemoryBytes());
    if (!tooLarge.empty())
        return Failed(TTextureFailure::tfUpload, pLabel, tooLarge);
    TTextureImage image;
    try {
        image = DecodeTextureImage(pKind, pData, pSize);
    } catch (const EBadData& error) {
        return Failed(TTextureFailure::tfData, pLabel, error.what());
    } catch (const std::bad_alloc&) {
        return Failed(TTextureFailure::tfData, pLabel, "not enough memory to decode it");
    }
    TTextureLoad load;
    try {
        load.Info = UploadTexture(image, pMagFilter, pMinFilter, pCompress);
    } catch (const EOSError& error) {
        return Failed(TTextureFailure::tfUpload, pLabel, error.what());
    }
    return load;
}

TTextureLoad LoadTextureFile(const std::string& pFileName, bool pCompress, uint32_t pMagFilter, uint32_t pMinFilter) {
    const TTextureFileKind kind = TextureFileKindOf(pFileName);
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadTextureFileBytes(pFileName);
    } catch (const ETextureFileError& error) {
        return Failed(error.Cause, pFileName, error.what());
    } catch (const std::bad_alloc&) {
        return Failed(TTextureFailure::tfFile, pFileName, "not enough memory to read it");
    }
    return LoadTextureFromMemory(kind, bytes.data(), bytes.size(), pFileName, pCompress, pMagFilter, pMinFilter);
}

TTextureLoad LoadTgaTextureFromStream(TStream& pStream, int64_t pEntrySize, const std::string& pEntryName,
                                      uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress) {
    return LoadEntry(TTextureFileKind::tkTga, pStream, pEntrySize, pEntryName, pMagFilter, pMinFilter, pCompress);
}

TTextureLoad LoadJpegTextureFromStream(TStream& pStream, int64_t pEntrySize, const std::string& pEntryName,
                                       uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress) {
    return LoadEntry(TTextureFileKind::tkJpeg, pStream, pEntrySize, pEntryName, pMagFilter, pMinFilter, pCompress);
}
