// The texture registry's package operations: textures whose TGA or JPEG
// image is an entry of an open package. BMP entries, and every other kind,
// are not read: there is no reader for them, and extracting them beside the
// program to load them by file name would replace a user's file of that name.
#include "textures/glTextureManager.h"

#include <string>

#include "gl/glEntryPoints.h"
#include "package/PackageUnit.h"
#include "platform/AsciiText.h"
#include "platform/Errors.h"
#include "platform/Streams.h"
#include "textures/Textures.h"

namespace {

enum class TEntryKind { ekOther, ekTga, ekJpeg };

// Reads one entry with the reader of pKind. The reader gets a copy of
// exactly the entry's bytes, so an image whose header claims more than its
// entry holds can never take the bytes of the entry behind it. Fails when
// the package is not open or holds no such entry (the stream would
// otherwise be read wherever it stands), and as the reader fails.
TTextureLoad LoadPackageEntry(TPackage& pPackage, const std::string& pEntryName, TEntryKind pKind, bool pCompress) {
    TTextureLoad refused;
    refused.Failure = TTextureFailure::tfFile;
    if (!pPackage.Stream) {
        refused.Reason = "the package is not open";
        return refused;
    }
    if (pPackage.GetFileIndex(pEntryName) < 0) {
        refused.Failure = TTextureFailure::tfMissing;
        refused.Reason = "no such entry in the package";
        return refused;
    }
    try {
        const int64_t size = pPackage.GetFileSize(pEntryName);
        pPackage.SeekFile(pEntryName);
        if (pKind == TEntryKind::ekTga)
            return LoadTgaTextureFromStream(*pPackage.Stream, size, pEntryName, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR,
                                            pCompress);
        return LoadJpegTextureFromStream(*pPackage.Stream, size, pEntryName, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR,
                                         pCompress);
    } catch (const EKerbloomError& error) {
        refused.Reason = error.what();
        return refused;
    }
}

} // namespace

void TTextureManager::AddTextureByID(uint32_t pID, const std::string& pTextureName, TTextureInfo pInfo) {
    std::string name = AsciiUpper(pTextureName);
    pInfo.ID = pID;
    Register(name, pInfo);
    AppendLog("AddTextureByID->" + ("\"" + name + "(ID=" + std::to_string(pID) + ")\"") + "<br>");
}

uint16_t TTextureManager::AddTexture(const std::string& pFileName, const std::string& pTextureName,
                                     TPackage& pPackage, bool pUseTexCompression) {
    bool compress = CompressionAvailable(pUseTexCompression);
    int existing = Find(pTextureName);
    if (existing >= 0) {
        AppendLog("AddTexture->\"" + pTextureName + "\"->Already in list");
        return static_cast<uint16_t>(existing);
    }

    std::string entryName = AsciiLower(pFileName);
    TEntryKind kind = TEntryKind::ekOther;
    if (HasExtension(entryName, {".tga"}))
        kind = TEntryKind::ekTga;
    else if (HasExtension(entryName, {".jpg", ".jpeg"}))
        kind = TEntryKind::ekJpeg;
    // Refused before anything is registered, so no empty entry stays behind.
    if (kind == TEntryKind::ekOther)
        throw EKerbloomError("TTextureManager->AddTexture->Only JPG or TGA can be loaded from package!");
    if (Texture.size() >= InvalidTextureIndex) {
        LogLoadFailure("AddTexture", pFileName, pTextureName, "the registry is full");
        return InvalidTextureIndex;
    }

    const TTextureLoad load = LoadPackageEntry(pPackage, entryName, kind, compress);
    if (!load.Ok()) {
        LogLoadFailure("AddTexture", pFileName, pTextureName, load.Reason);
        return InvalidTextureIndex;
    }
    Register(pTextureName, load.Info);
    // The log shows the name without its last four characters: an entry
    // registered as "fire.tga" reads "fire".
    std::string shown = pTextureName.size() > 4 ? pTextureName.substr(0, pTextureName.size() - 4) : std::string();
    AppendLog("AddTexture->\"" + shown + "\"");
    return static_cast<uint16_t>(Texture.size() - 1);
}

void TTextureManager::AddTexturesInPackage(TPackage& pPackage, const std::string& pExcludePrefix,
                                           const std::string& pDirName) {
    // FileInfo is copied: the loads below must not see it change under them.
    const std::vector<TFileInfo> entries = pPackage.FileInfo;
    for (const TFileInfo& entry : entries) {
        TEntryKind kind = TEntryKind::ekOther;
        if (HasExtension(entry.FileName, {".tga"}))
            kind = TEntryKind::ekTga;
        else if (HasExtension(entry.FileName, {".jpg", ".jpeg"}))
            kind = TEntryKind::ekJpeg;
        else if (!HasExtension(entry.FileName, {".bmp"}))
            continue;
        if (!pDirName.empty() && entry.Dir != pDirName)
            continue;
        std::string textureName = entry.FileName.substr(0, entry.FileName.find('.'));
        if (!pExcludePrefix.empty() && entry.FileName.compare(0, pExcludePrefix.size(), pExcludePrefix) == 0)
            continue;
        if (kind == TEntryKind::ekOther) {
            LogLoadFailure("AddTexturesInPackage", entry.FileName, textureName, "no reader for BMP");
            continue;
        }
        if (Texture.size() >= InvalidTextureIndex) {
            LogLoadFailure("AddTexturesInPackage", entry.FileName, textureName, "the registry is full");
            continue;
        }

        // Each entry's own result: one that does not load is never
        // registered under the texture of the entry before it.
        const TTextureLoad load = LoadPackageEntry(pPackage, entry.FileName, kind, false);
        if (!load.Ok()) {
            LogLoadFailure("AddTexturesInPackage", entry.FileName, textureName, load.Reason);
            continue;
        }
        AddTextureByID(load.Info.ID, textureName, load.Info);
    }
}
