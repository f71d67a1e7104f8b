// The texture registry's package operations: textures whose TGA or JPEG
// image is an entry of an open package. BMP entries, and every other kind,
// are not read: there is no reader for them, and extracting them beside the
// program to load them by file name would replace a user's file of that name.
#include "textures/glTextureManager.h"

#include <string>

#include "gl/glEntryPoints.h"
#include "package/PackageUnit.h"
#include "platform/Errors.h"
#include "platform/Streams.h"
#include "textures/TextureUpload.h"
#include "textures/Textures.h"

namespace {

std::string LowerCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

enum class TEntryKind { ekOther, ekTga, ekJpeg };

// Reads one entry with the reader of pKind into pGlName. The reader gets a
// copy of exactly the entry's bytes, so an image whose header claims more
// than its entry holds can never take the bytes of the entry behind it.
// False when the package is not open or holds no such entry (the stream
// would otherwise be read wherever it stands); pReason then says why, as it
// does when the entry is cut short or a reader raises an error of ours.
bool LoadPackageEntry(TPackage& pPackage, const std::string& pEntryName, TEntryKind pKind, bool pCompress,
                      uint32_t& pGlName, std::string& pReason) {
    if (!pPackage.Stream) {
        pReason = "the package is not open";
        return false;
    }
    if (pPackage.GetFileIndex(pEntryName) < 0) {
        pReason = "no such entry in the package";
        return false;
    }
    try {
        const int64_t size = pPackage.GetFileSize(pEntryName);
        pPackage.SeekFile(pEntryName);
        TStream& package = *pPackage.Stream;
        // Checked before allocating: offsets in a damaged header can claim
        // any size, negative ones included.
        if (size < 0 || size > package.Size() - package.Position()) {
            pReason = "the entry reaches past the end of the package";
            return false;
        }
        TMemoryStream entry(std::vector<uint8_t>(static_cast<size_t>(size)));
        package.ReadBuffer(entry.Bytes().data(), size);
        PackageEntrySize = size;
        if (pKind == TEntryKind::ekTga)
            return LoadTgaTextureFromStream(entry, pGlName, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, pCompress);
        return LoadJpegTextureFromStream(entry, pGlName, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, pCompress);
    } catch (const EKerbloomError& error) {
        pReason = error.what();
        return false;
    }
}

} // namespace

void TTextureManager::AddTextureByID(uint32_t pID, const std::string& pTextureName) {
    std::string name = UpperCaseAscii(pTextureName);
    TTextureInfo info = LastTextureInfo;
    info.ID = pID;
    Register(name, pID, info);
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

    std::string entryName = LowerCaseAscii(pFileName);
    TEntryKind kind = TEntryKind::ekOther;
    if (entryName.find(".tga") != std::string::npos)
        kind = TEntryKind::ekTga;
    else if (entryName.find(".jpg") != std::string::npos)
        kind = TEntryKind::ekJpeg;
    // Refused before anything is registered, so no empty entry stays behind.
    if (kind == TEntryKind::ekOther)
        throw EKerbloomError("TTextureManager->AddTexture->Only JPG or TGA can be loaded from package!");
    if (Texture.size() >= InvalidTextureIndex) {
        LogLoadFailure("AddTexture", pFileName, pTextureName, "the registry is full");
        return InvalidTextureIndex;
    }

    uint32_t glName = 0;
    std::string reason;
    bool loaded = LoadPackageEntry(pPackage, entryName, kind, compress, glName, reason);
    if (!AcceptLoad(loaded, glName)) {
        LogLoadFailure("AddTexture", pFileName, pTextureName, reason);
        return InvalidTextureIndex;
    }
    Register(pTextureName, glName, LastTextureInfo);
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
        size_t lastDot = entry.FileName.rfind('.');
        std::string extension = lastDot == std::string::npos ? std::string() : LowerCaseAscii(entry.FileName.substr(lastDot));
        TEntryKind kind = TEntryKind::ekOther;
        if (extension == ".tga")
            kind = TEntryKind::ekTga;
        else if (extension == ".jpg")
            kind = TEntryKind::ekJpeg;
        else if (extension != ".bmp")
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

        // A fresh name per entry: an entry that does not load must not be
        // registered under the texture of the entry before it.
        uint32_t glName = 0;
        std::string reason;
        bool loaded = LoadPackageEntry(pPackage, entry.FileName, kind, false, glName, reason);
        if (!AcceptLoad(loaded, glName)) {
            LogLoadFailure("AddTexturesInPackage", entry.FileName, textureName, reason);
            continue;
        }
        AddTextureByID(glName, textureName);
    }
}
