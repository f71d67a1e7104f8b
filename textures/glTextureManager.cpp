// The texture registry: loose files and folders, binding, blending, quads
// and deletion. The package operations live in glTextureManagerPackage.cpp.
// Only DDS, PNG, TGA and JPEG files load (whatever LoadTextureFile takes).
#include "textures/glTextureManager.h"

#include <dirent.h>
#include <fnmatch.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "gl/glEntryPoints.h"
#include "gl/glMisc.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextEncoding.h"
#include "textures/TextureUpload.h"
#include "textures/Textures.h"

namespace {

// The UTF-8 C locale's case table, made once; null where the system lacks it,
// and then only ASCII letters are upper-cased.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool IsPowerOfTwoSize(uint32_t size) {
    // 1 and anything above 4096 count as not a power of two here: neither is
    // a size a particle texture should have.
    return size >= 2 && size <= 4096 && (size & (size - 1)) == 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The local time of day in the locale's own time format.
std::string TimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    size_t length = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, length);
}

// A registry index in 16 bits; InvalidTextureIndex is never one.
uint16_t IndexResult(size_t index) { return static_cast<uint16_t>(index); }

} // namespace

std::string UpperCaseTextureName(const std::string& name) {
    bool ascii = true;
    for (unsigned char c : name)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    locale_t locale = Utf8Locale();
    if (ascii || !locale || !IsValidUtf8(name))
        return UpperCaseAscii(name);
    std::string upper;
    upper.reserve(name.size());
    for (char32_t cp : Utf8ToCodePoints(name))
        AppendUtf8(upper, static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale)));
    return upper;
}

// ---- THashedStringList ----

void THashedStringList::Add(const std::string& name) {
    Items.push_back(name);
    Index.emplace(UpperCaseTextureName(name), Items.size() - 1); // keeps an earlier duplicate
}

void THashedStringList::Delete(size_t index) {
    if (index >= Items.size())
        return;
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
    // The indexes behind it all moved; deletions are rare, so rebuild.
    Index.clear();
    for (size_t i = 0; i < Items.size(); ++i)
        Index.emplace(UpperCaseTextureName(Items[i]), i);
}

void THashedStringList::Clear() {
    Items.clear();
    Index.clear();
}

int THashedStringList::IndexOf(const std::string& name) const {
    auto found = Index.find(UpperCaseTextureName(name));
    return found == Index.end() ? -1 : static_cast<int>(found->second);
}

// ---- TTextureManager: registry ----

TTextureManager::~TTextureManager() {
    for (uint32_t& name : Texture)
        kgl::glDeleteTextures(1, &name);
}

void TTextureManager::AppendLog(const std::string& pText) {
    Log.push_back(TimeOfDay() + " : TextureManager->" + pText);
}

void TTextureManager::LogLoadFailure(const std::string& pOperation, const std::string& pFileName,
                                     const std::string& pTextureName, const std::string& pReason) {
    std::string line = pOperation + "->" + Quoted(pTextureName) + "->Could not be loaded";
    if (!pReason.empty())
        line += " (" + pReason + ")";
    AppendLog(line + "<br>");
    if (LogCallBack)
        LogCallBack("TextureManager->" + pOperation + "->ERROR : Texture " + Quoted(pFileName) +
                        " could not be loaded",
                    true);
}

bool TTextureManager::AcceptLoad(bool pLoaded, uint32_t pGlName) {
    if (pLoaded && pGlName != 0 && LastTextureInfo.Width != 0 && LastTextureInfo.Height != 0)
        return true;
    if (pGlName != 0)
        kgl::glDeleteTextures(1, &pGlName);
    return false;
}

bool TTextureManager::CompressionAvailable(bool pUseTexCompression) {
    return pUseTexCompression && IsGlExtensionSupported("GL_ARB_texture_compression");
}

void TTextureManager::Register(const std::string& pTextureName, uint32_t pGlName, const TTextureInfo& pInfo) {
    Texture.push_back(pGlName);
    TextureInfo.push_back(pInfo);
    TextureName.Add(pTextureName);
}

int32_t TTextureManager::GetTextureInfo(const std::string& pTextureName, uint16_t pTexInfo) const {
    int index = Find(pTextureName);
    if (index < 0)
        return pTexInfo == 4 ? -1 : 0;
    const TTextureInfo& info = TextureInfo[static_cast<size_t>(index)];
    switch (pTexInfo) {
    case 1: return static_cast<int32_t>(info.Format);
    case 2: return info.Width;
    case 3: return info.Height;
    case 4: return static_cast<int32_t>(info.ID);
    default: return 0;
    }
}

int64_t TTextureManager::GetTotalTextureMemoryConsumption() const {
    int64_t total = 0;
    for (const TTextureInfo& info : TextureInfo) {
        int64_t pixels = int64_t{info.Width} * info.Height;
        if (info.Format == GL_RGB)
            total += pixels * 3;
        else if (info.Format == GL_RGBA)
            total += pixels * 4;
    }
    return total;
}

uint16_t TTextureManager::AddTexture(const std::string& pFileName, const std::string& pTextureName,
                                     bool pUseTexCompression) {
    if (!FileExists(pFileName)) {
        AppendLog("AddTexture->" + Quoted(pTextureName) + "->File not found<br>");
        return InvalidTextureIndex;
    }
    bool compress = CompressionAvailable(pUseTexCompression);
    int existing = Find(pTextureName);
    if (existing >= 0) {
        AppendLog("AddTexture->" + Quoted(pTextureName) + "->Already in list<br>");
        return IndexResult(static_cast<size_t>(existing));
    }
    if (Texture.size() >= InvalidTextureIndex) {
        LogLoadFailure("AddTexture", pFileName, pTextureName, "the registry is full");
        return InvalidTextureIndex;
    }

    // The entry is registered only once its reader has answered, so a reader
    // that fails or raises leaves the registry as it was.
    uint32_t glName = 0;
    bool loaded = false;
    std::string reason;
    try {
        loaded = LoadTextureFile(pFileName, glName, compress, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    } catch (const EKerbloomError& error) {
        reason = error.what();
    }
    if (!AcceptLoad(loaded, glName)) {
        LogLoadFailure("AddTexture", pFileName, pTextureName, reason);
        return InvalidTextureIndex;
    }

    TTextureInfo info = LastTextureInfo;
    Register(pTextureName, glName, info);
    if (LogCallBack && (!IsPowerOfTwoSize(info.Width) || !IsPowerOfTwoSize(info.Height)))
        LogCallBack("TextureManager->AddTexture->WARNING : Texture " + Quoted(pFileName) + " is NPOT!", true);
    AppendLog("AddTexture->" + Quoted(pTextureName) + " (Size = " + std::to_string(info.Width) + "x" +
              std::to_string(info.Height) + ")<br>");
    if (LogCallBack)
        LogCallBack("TextureManager->AddTexture->" + pTextureName + (compress ? " [compressed]" : ""), false);
    return IndexResult(Texture.size() - 1);
}

uint16_t TTextureManager::AddTextureFromPixels(const std::string& pTextureName, uint32_t pWidth, uint32_t pHeight,
                                               uint32_t pPixelFormat, const void* pPixels) {
    int existing = Find(pTextureName);
    if (existing >= 0) {
        AppendLog("AddTextureFromPixels->" + Quoted(pTextureName) + "->Already in list<br>");
        return IndexResult(static_cast<size_t>(existing));
    }
    if (Texture.size() >= InvalidTextureIndex || pWidth == 0 || pHeight == 0 || !pPixels) {
        LogLoadFailure("AddTextureFromPixels", pTextureName, pTextureName,
                       pWidth == 0 || pHeight == 0 || !pPixels ? "the image is empty" : "the registry is full");
        return InvalidTextureIndex;
    }
    // The filters and the missing compression of LoadTextureFile's PNG path.
    const uint32_t glName =
        UploadTextureImage(pWidth, pHeight, pPixelFormat, pPixels, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);
    if (!AcceptLoad(true, glName)) {
        LogLoadFailure("AddTextureFromPixels", pTextureName, pTextureName, "");
        return InvalidTextureIndex;
    }
    TTextureInfo info = LastTextureInfo;
    Register(pTextureName, glName, info);
    if (LogCallBack && (!IsPowerOfTwoSize(info.Width) || !IsPowerOfTwoSize(info.Height)))
        LogCallBack("TextureManager->AddTextureFromPixels->WARNING : Texture " + Quoted(pTextureName) + " is NPOT!",
                    true);
    AppendLog("AddTextureFromPixels->" + Quoted(pTextureName) + " (Size = " + std::to_string(info.Width) + "x" +
              std::to_string(info.Height) + ")<br>");
    return IndexResult(Texture.size() - 1);
}

void TTextureManager::AddTexturesInDir(const std::string& pDirName, const std::string& pFileMask,
                                       bool pUseTexCompression, const std::string& pExcludePrefix) {
    // The folder is read by path rather than made the current directory, so
    // the process's current directory never changes under other code and
    // nothing is left to restore when a load fails.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(pDirName.c_str()), closedir);
    if (!dir)
        throw EFileError("Cannot open the folder \"" + pDirName + "\": " + std::strerror(errno));

    std::vector<std::string> entries;
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Masks match as on the system the textures come from: "*.dds" also
        // takes PARTICLE.DDS.
        if (fnmatch(pFileMask.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            entries.push_back(std::move(name));
    }
    dir.reset();

    for (const std::string& name : entries) {
        std::string textureName = name.substr(0, name.find('.'));
        if (!pExcludePrefix.empty() && textureName.compare(0, pExcludePrefix.size(), pExcludePrefix) == 0)
            continue;
        AddTexture(JoinPath(pDirName, name), textureName, pUseTexCompression);
    }
}

void TTextureManager::DeleteTexture(const std::string& pTextureName) {
    int index = Find(pTextureName);
    if (index < 0)
        return;
    size_t i = static_cast<size_t>(index);
    kgl::glDeleteTextures(1, &Texture[i]);
    Texture.erase(Texture.begin() + index);
    TextureInfo.erase(TextureInfo.begin() + index);
    TextureName.Delete(i);
}

void TTextureManager::Flush() {
    for (TTextureInfo& info : TextureInfo)
        kgl::glDeleteTextures(1, &info.ID);
    Texture.clear();
    TextureInfo.clear();
    TextureName.Clear();
}

// ---- binding and state ----

void TTextureManager::BindEntry(size_t pIndex) {
    kgl::glEnable(GL_TEXTURE_2D);
    kgl::glBindTexture(GL_TEXTURE_2D, Texture[pIndex]);
    if (TextureInfo[pIndex].Format == GL_RGBA) {
        kgl::glEnable(GL_ALPHA_TEST);
        kgl::glAlphaFunc(GL_GREATER, 0.1f);
    } else {
        kgl::glDisable(GL_ALPHA_TEST);
    }
}

void TTextureManager::BindTexture(const std::string& pTextureName, uint32_t pTextureUnit) {
    int index = Find(pTextureName);
    // Callers may name a texture by its file ("particle_default.dds") where
    // the folder scan registered it without extension.
    if (index < 0) {
        size_t dot = pTextureName.find('.');
        if (dot != std::string::npos)
            index = Find(pTextureName.substr(0, dot));
    }
    if (index < 0)
        return;
    kgl::glActiveTexture(pTextureUnit);
    BindEntry(static_cast<size_t>(index));
}

void TTextureManager::BindTexture(uint32_t pTextureID, uint32_t pTextureUnit) {
    int index = -1;
    for (size_t i = TextureInfo.size(); i-- > 0;)
        if (TextureInfo[i].ID == pTextureID) {
            index = static_cast<int>(i);
            break;
        }
    kgl::glActiveTexture(pTextureUnit);
    if (index >= 0) {
        BindEntry(static_cast<size_t>(index));
        return;
    }
    kgl::glEnable(GL_TEXTURE_2D);
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
}

void TTextureManager::DisableTextureStage(uint32_t pTextureStage) {
    kgl::glActiveTexture(pTextureStage);
    kgl::glDisable(GL_TEXTURE_1D);
    kgl::glDisable(GL_TEXTURE_2D);
    kgl::glDisable(GL_TEXTURE_3D);
    kgl::glDisable(GL_ALPHA_TEST);
    kgl::glDisable(GL_BLEND);
}

void TTextureManager::SetWrapMode(uint32_t pWrapModeS, uint32_t pWrapModeT, uint32_t pTarget) {
    kgl::glTexParameteri(pTarget, GL_TEXTURE_WRAP_S, static_cast<GLint>(pWrapModeS));
    kgl::glTexParameteri(pTarget, GL_TEXTURE_WRAP_T, static_cast<GLint>(pWrapModeT));
}

void TTextureManager::SetWrapMode(uint32_t pTextureID, uint32_t pWrapModeS, uint32_t pWrapModeT, uint32_t pTarget) {
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    SetWrapMode(pWrapModeS, pWrapModeT, pTarget);
}

void TTextureManager::SetFilterMode(uint32_t pTextureID, uint32_t pMinMode, uint32_t pMagMode) {
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(pMagMode));
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(pMinMode));
}

void TTextureManager::SetBlending(TBlendMode pBlendMode) {
    switch (pBlendMode) {
    case bmNone: kgl::glDisable(GL_BLEND); break;
    case bmBlend:
        kgl::glEnable(GL_BLEND);
        kgl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case bmAdd:
        kgl::glEnable(GL_BLEND);
        kgl::glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case bmModulate:
        kgl::glEnable(GL_BLEND);
        kgl::glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    }
}

// ---- quads ----

namespace {

struct TQuadEdges {
    float X0, X1, Y0, Y1;
};

TQuadEdges CornerQuad(float pX, float pY, float pWidth, float pHeight) {
    return {pX, pX + pWidth, pY, pY + pHeight};
}

TQuadEdges CenterQuad(float pX, float pY, float pHalfWidth, float pHalfHeight) {
    return {pX - pHalfWidth, pX + pHalfWidth, pY - pHalfHeight, pY + pHalfHeight};
}

// Upper-left, lower-left, lower-right, upper-right, each with its (s, t).
void EmitQuad(const TQuadEdges& q, float z, float sLeft, float sRight, float tUpper, float tLower) {
    kgl::glBegin(GL_QUADS);
    kgl::glTexCoord2f(sLeft, tUpper);
    kgl::glVertex3f(q.X0, q.Y1, z);
    kgl::glTexCoord2f(sLeft, tLower);
    kgl::glVertex3f(q.X0, q.Y0, z);
    kgl::glTexCoord2f(sRight, tLower);
    kgl::glVertex3f(q.X1, q.Y0, z);
    kgl::glTexCoord2f(sRight, tUpper);
    kgl::glVertex3f(q.X1, q.Y1, z);
    kgl::glEnd();
}

} // namespace

void TTextureManager::DrawBlankQuad(float pX, float pY, float pZ, float pWidth, float pHeight) {
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, 0, 1, 0, 1);
}

void TTextureManager::DrawEmptyQuad(float pX, float pY, float pZ, float pWidth, float pHeight) {
    TQuadEdges q = CornerQuad(pX, pY, pWidth, pHeight);
    kgl::glBegin(GL_QUADS);
    kgl::glVertex3f(q.X0, q.Y0, pZ);
    kgl::glVertex3f(q.X0, q.Y1, pZ);
    kgl::glVertex3f(q.X1, q.Y1, pZ);
    kgl::glVertex3f(q.X1, q.Y0, pZ);
    kgl::glEnd();
}

void TTextureManager::DrawQuad(float pX, float pY, float pZ, const std::string& pTexture) {
    kgl::glActiveTexture(GL_TEXTURE0);
    int index = Find(pTexture);
    if (index < 0)
        return;
    const TTextureInfo& info = TextureInfo[static_cast<size_t>(index)];
    kgl::glEnable(info.Target);
    kgl::glBindTexture(GL_TEXTURE_2D, info.ID);
    EmitQuad(CornerQuad(pX, pY, info.Width, info.Height), pZ, 0, 1, 0, 1);
}

void TTextureManager::DrawQuadCenter(float pX, float pY, float pZ, const std::string& pTexture, float pScale) {
    kgl::glActiveTexture(GL_TEXTURE0);
    int index = Find(pTexture);
    if (index < 0)
        return;
    const TTextureInfo& info = TextureInfo[static_cast<size_t>(index)];
    kgl::glEnable(info.Target);
    kgl::glBindTexture(info.Target, info.ID);
    EmitQuad(CenterQuad(pX, pY, info.Width / 2.0f * pScale, info.Height / 2.0f * pScale), pZ, 0, 1, 0, 1);
}

void TTextureManager::DrawQuadEx(float pX, float pY, float pZ, float pWidth, float pHeight,
                                 const std::string& pTexture) {
    if (!pTexture.empty()) {
        int index = Find(pTexture);
        if (index < 0)
            return;
        kgl::glActiveTexture(GL_TEXTURE0);
        kgl::glEnable(GL_TEXTURE_2D);
        kgl::glBindTexture(GL_TEXTURE_2D, TextureInfo[static_cast<size_t>(index)].ID);
    }
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, 0, 1, 0, 1);
}

void TTextureManager::DrawQuadEx(float pX, float pY, float pZ, float pWidth, float pHeight, uint32_t pTextureID) {
    kgl::glEnable(GL_TEXTURE_2D);
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, 0, 1, 0, 1);
}

void TTextureManager::DrawQuadExCenter(float pX, float pY, float pZ, float pWidth, float pHeight,
                                       const std::string& pTexture, float pS, float pT) {
    if (!pTexture.empty()) {
        int index = Find(pTexture);
        if (index < 0)
            return;
        kgl::glActiveTexture(GL_TEXTURE0);
        kgl::glEnable(GL_TEXTURE_2D);
        kgl::glBindTexture(GL_TEXTURE_2D, TextureInfo[static_cast<size_t>(index)].ID);
    }
    EmitQuad(CenterQuad(pX, pY, pWidth / 2, pHeight / 2), pZ, 0, pS, 0, pT);
}

void TTextureManager::DrawQuadEx2(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart,
                                  float pSEnd, float pTStart, float pTEnd, const std::string& pTexture) {
    if (pTexture.empty())
        return;
    int index = Find(pTexture);
    if (index < 0)
        return;
    const TTextureInfo& info = TextureInfo[static_cast<size_t>(index)];
    kgl::glBindTexture(info.Target, info.ID);
    // This form starts at the upper right; the corners keep their (s, t).
    TQuadEdges q = CornerQuad(pX, pY, pWidth, pHeight);
    kgl::glBegin(GL_QUADS);
    kgl::glTexCoord2f(pSEnd, pTStart);
    kgl::glVertex3f(q.X1, q.Y1, pZ);
    kgl::glTexCoord2f(pSEnd, pTEnd);
    kgl::glVertex3f(q.X1, q.Y0, pZ);
    kgl::glTexCoord2f(pSStart, pTEnd);
    kgl::glVertex3f(q.X0, q.Y0, pZ);
    kgl::glTexCoord2f(pSStart, pTStart);
    kgl::glVertex3f(q.X0, q.Y1, pZ);
    kgl::glEnd();
}

void TTextureManager::DrawQuadEx2(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart,
                                  float pSEnd, float pTStart, float pTEnd, uint32_t pTextureID) {
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, pSStart, pSEnd, pTStart, pTEnd);
}

void TTextureManager::DrawQuadEx2Center(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart,
                                        float pSEnd, float pTStart, float pTEnd, const std::string& pTexture) {
    if (pTexture.empty())
        return;
    int index = Find(pTexture);
    if (index < 0)
        return;
    const TTextureInfo& info = TextureInfo[static_cast<size_t>(index)];
    kgl::glBindTexture(info.Target, info.ID);
    EmitQuad(CenterQuad(pX, pY, pWidth / 2, pHeight / 2), pZ, pSStart, pSEnd, pTStart, pTEnd);
}
