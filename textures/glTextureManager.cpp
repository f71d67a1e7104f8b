// The texture registry: loose files and folders, binding, blending, quads
// and deletion. The package operations live in glTextureManagerPackage.cpp.
// Only DDS, PNG, TGA and JPEG files load (whatever LoadTextureFile takes).
#include "textures/glTextureManager.h"

#include <dirent.h>
#include <fnmatch.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "gl/glEntryPoints.h"
#include "gl/glMisc.h"
#include "platform/AsciiText.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/TextEncoding.h"
#include "textures/TextureUpload.h"
#include "textures/Textures.h"

namespace {

// The UTF-8 C locale's case table, made once; null where the system lacks it,
// and then only ASCII letters are upper-cased.
locale_t Utf8Locale() {
    // The static local is initialised on the first call and kept for the life of the process;
    // callers share it and must not free it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 & 299 is 296.
// The result only decides whether a warning is given; no texture is refused for it.
bool IsPowerOfTwoSize(uint32_t size) {
    // 1 and anything above 4096 count as not a power of two here: neither is
    // a size a particle texture should have.
    return size >= 2 && size <= 4096 && (size & (size - 1)) == 0;
}

std::string Quoted(const std::string& text) { return QuoteForMessage(text); }

// The local time of day in the locale's own time format.
std::string TimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, and the result is then an empty string.
    size_t length = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, length);
}

// A registry index in 16 bits; InvalidTextureIndex is never one.
uint16_t IndexResult(size_t index) { return static_cast<uint16_t>(index); }

} // namespace

// Forms the case-blind key for names that are not paths. Pure ASCII names skip the decoding, and
// names that are not valid UTF-8 take the same ASCII route instead of failing. Otherwise each code
// point maps to exactly one other, so the number of characters stays the same.
std::string UpperCaseTextureName(const std::string& name) {
    bool ascii = true;
    for (unsigned char c : name)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    locale_t locale = Utf8Locale();
    if (ascii || !locale || !IsValidUtf8(name))
        return AsciiUpper(name);
    std::string upper;
    upper.reserve(name.size());
    for (char32_t cp : Utf8ToCodePoints(name))
        AppendUtf8(upper, static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale)));
    return upper;
}

bool IsTexturePath(const std::string& name) { return name.find('/') != std::string::npos; }

// The result contains a '/' in every case, which is what makes KeyOf keep its case and
// EnsureTexture load it as a file. Normalising works on the text alone: "a/../b.png" loses its
// detour, but symbolic links are not followed, so two links to one file remain two names.
std::string TextureNameOfFile(const std::string& pFileName) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(pFileName, error);
    if (error)
        absolute = pFileName;
    std::string name = absolute.lexically_normal().string();
    // "./x.png" and "x.png" are one file, and one name: normalised, and
    // marked as a path even where no folder was written.
    return IsTexturePath(name) ? name : "./" + name;
}

// ---- THashedStringList ----

std::string THashedStringList::KeyOf(const std::string& name) {
    // Paths name files, and file names on this system tell case apart.
    return IsTexturePath(name) ? name : UpperCaseTextureName(name);
}

// Items keeps the name as written and Index its key. After adding "Smoke" and then "SMOKE" there
// are two items, but both spellings find index 0.
void THashedStringList::Add(const std::string& name) {
    Items.push_back(name);
    Index.emplace(KeyOf(name), Items.size() - 1); // keeps an earlier duplicate
}

// An index past the end is ignored. Indexes above the deleted one drop by one, so the arrays that
// run parallel to this list must erase the same position.
void THashedStringList::Delete(size_t index) {
    if (index >= Items.size())
        return;
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
    // The indexes behind it all moved; deletions are rare, so rebuild.
    Index.clear();
    // Rebuilt in ascending order, so the lowest index wins among equal keys, just as in Add; a
    // duplicate hidden until now becomes findable once the earlier one is gone.
    for (size_t i = 0; i < Items.size(); ++i)
        Index.emplace(KeyOf(Items[i]), i);
}

void THashedStringList::Clear() {
    Items.clear();
    Index.clear();
}

// Returns -1 for an unknown name. The name goes through the same KeyOf as in Add; if the two
// differed, entries could not be found again.
int THashedStringList::IndexOf(const std::string& name) const {
    auto found = Index.find(KeyOf(name));
    return found == Index.end() ? -1 : static_cast<int>(found->second);
}

// ---- TTextureManager: registry ----

TTextureManager::~TTextureManager() {
    // Deleting GL names needs the owning context still current when the manager is destroyed.
    // After Flush the list is empty and nothing is deleted twice.
    for (uint32_t& name : Texture)
        kgl::glDeleteTextures(1, &name);
}

// Adds the time but no line end; the callers in this file put "<br>" at the end of their text.
void TTextureManager::AppendLog(const std::string& pText) {
    Log.push_back(TimeOfDay() + " : TextureManager->" + pText);
}

// Reports to two places with different content: the log gets the texture name and the reason, the
// callback gets the file name without the reason. The callback's flag is true for errors and
// warnings and false for plain progress.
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

bool TTextureManager::CompressionAvailable(bool pUseTexCompression) {
    return pUseTexCompression && IsGlExtensionSupported("GL_ARB_texture_compression");
}

// Texture, TextureInfo and TextureName are parallel: one index means the same entry in all three,
// so they must grow and shrink together. Neither duplicates nor the size limit are checked here;
// AddTexture and AddTextureFromPixels do that first.
void TTextureManager::Register(const std::string& pTextureName, const TTextureInfo& pInfo) {
    Texture.push_back(pInfo.ID);
    TextureInfo.push_back(pInfo);
    TextureName.Add(pTextureName);
}

// An unknown name gives 0, except for code 4, the GL name, where it gives -1. The name is looked
// up as given, without the second try minus extension that IndexOfTexture makes.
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

// An estimate from the base level alone: a 256 x 256 GL_RGBA texture counts 262144 bytes. Mipmaps
// and compression are left out, and entries of other formats add nothing.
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

// The texture name decides, not the file: when the name is already registered, its index is
// returned without reading pFileName, even if that is another file. pError may be null and is
// written only on failure.
uint16_t TTextureManager::AddTexture(const std::string& pFileName, const std::string& pTextureName,
                                     bool pUseTexCompression, std::string* pError) {
    int existing = Find(pTextureName);
    if (existing >= 0) {
        AppendLog("AddTexture->" + Quoted(pTextureName) + "->Already in list<br>");
        return IndexResult(static_cast<size_t>(existing));
    }
    // Indexes are handed out in 16 bits with InvalidTextureIndex as the failure value. Stopping at
    // this size keeps the highest real index one below it.
    if (Texture.size() >= InvalidTextureIndex) {
        const std::string reason = "the registry is full";
        LogLoadFailure("AddTexture", pFileName, pTextureName, reason);
        if (pError)
            *pError = "Cannot load the texture " + QuoteForMessage(pFileName) + ": " + reason + ".";
        return InvalidTextureIndex;
    }

    // The entry is registered only once the load has answered, so a failure
    // leaves the registry as it was.
    const bool compress = CompressionAvailable(pUseTexCompression);
    const TTextureLoad load = LoadTextureFile(pFileName, compress, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    if (!load.Ok()) {
        // A missing file goes to the log only and does not reach the callback; other failures
        // reach both. pError is filled either way.
        if (load.Failure == TTextureFailure::tfMissing)
            AppendLog("AddTexture->" + Quoted(pTextureName) + "->File not found<br>");
        else
            LogLoadFailure("AddTexture", pFileName, pTextureName, load.Reason);
        if (pError)
            *pError = load.Error;
        return InvalidTextureIndex;
    }

    const TTextureInfo& info = load.Info;
    Register(pTextureName, info);
    // A size that is not a power of two only warns; the texture is already registered and stays
    // usable.
    if (LogCallBack && (!IsPowerOfTwoSize(info.Width) || !IsPowerOfTwoSize(info.Height)))
        LogCallBack("TextureManager->AddTexture->WARNING : Texture " + Quoted(pFileName) + " is NPOT!", true);
    AppendLog("AddTexture->" + Quoted(pTextureName) + " (Size = " + std::to_string(info.Width) + "x" +
              std::to_string(info.Height) + ")<br>");
    if (LogCallBack)
        LogCallBack("TextureManager->AddTexture->" + pTextureName + (compress ? " [compressed]" : ""), false);
    return IndexResult(Texture.size() - 1);
}

// Follows AddTexture's rules for duplicates and a full registry, but takes pixels already in
// memory. pPixels must hold pWidth * pHeight tightly packed pixels of pPixelFormat, as
// UploadTextureImage expects.
uint16_t TTextureManager::AddTextureFromPixels(const std::string& pTextureName, uint32_t pWidth, uint32_t pHeight,
                                               uint32_t pPixelFormat, const void* pPixels) {
    int existing = Find(pTextureName);
    if (existing >= 0) {
        AppendLog("AddTextureFromPixels->" + Quoted(pTextureName) + "->Already in list<br>");
        return IndexResult(static_cast<size_t>(existing));
    }
    // Tested before the upload so that a refused call creates no GL name. If the image is empty
    // and the registry is full as well, the log names the empty image.
    if (Texture.size() >= InvalidTextureIndex || pWidth == 0 || pHeight == 0 || !pPixels) {
        LogLoadFailure("AddTextureFromPixels", pTextureName, pTextureName,
                       pWidth == 0 || pHeight == 0 || !pPixels ? "the image is empty" : "the registry is full");
        return InvalidTextureIndex;
    }
    // The filters and the missing compression of LoadTextureFile's PNG path.
    const TTextureInfo info =
        UploadTextureImage(pWidth, pHeight, pPixelFormat, pPixels, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);
    // For a pixel format it does not upload, UploadTextureImage still creates a name and returns
    // Format 0. That name has to be deleted here, since nothing registered would own it.
    if (info.ID == 0 || info.Format == 0) {
        if (info.ID)
            kgl::glDeleteTextures(1, &info.ID);
        LogLoadFailure("AddTextureFromPixels", pTextureName, pTextureName, "the pixels cannot be uploaded");
        return InvalidTextureIndex;
    }
    Register(pTextureName, info);
    if (LogCallBack && (!IsPowerOfTwoSize(info.Width) || !IsPowerOfTwoSize(info.Height)))
        LogCallBack("TextureManager->AddTextureFromPixels->WARNING : Texture " + Quoted(pTextureName) + " is NPOT!",
                    true);
    AppendLog("AddTextureFromPixels->" + Quoted(pTextureName) + " (Size = " + std::to_string(info.Width) + "x" +
              std::to_string(info.Height) + ")<br>");
    return IndexResult(Texture.size() - 1);
}

// Makes a name usable before drawing. pError is set only when the answer is false.
bool TTextureManager::EnsureTexture(const std::string& pTextureName, std::string& pError) {
    if (IndexOfTexture(pTextureName) >= 0)
        return true;
    // A path is registered under itself, so the next call finds it in the registry and does not
    // load the file again. It is loaded without compression.
    if (IsTexturePath(pTextureName))
        return AddTexture(pTextureName, pTextureName, false, &pError) != InvalidTextureIndex;
    pError = "Cannot use the texture " + QuoteForMessage(pTextureName) +
             ": no texture of that name is loaded (pick the file again, or name one of particles/).";
    return false;
}

void TTextureManager::AddTexturesInDir(const std::string& pDirName, const std::string& pFileMask,
                                       bool pUseTexCompression, const std::string& pExcludePrefix) {
    // The folder is read by path rather than made the current directory, so
    // the process's current directory never changes under other code and
    // nothing is left to restore when a load fails.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(pDirName.c_str()), closedir);
    if (!dir)
        throw EFileError("Cannot open the folder " + QuoteForMessage(pDirName) + ": " + std::strerror(errno));

    // The names are collected and the folder closed before the first texture loads, so no folder
    // handle stays open during the loads.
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
        // Cut at the first dot, so "smoke.old.dds" becomes "smoke". Of "smoke.dds" and "smoke.png"
        // only the one readdir returns first is loaded; the other finds its name taken, and that
        // order is not defined.
        std::string textureName = name.substr(0, name.find('.'));
        // Unlike the mask, the prefix is compared with case and against the name without
        // extension. A name shorter than the prefix simply does not match.
        if (!pExcludePrefix.empty() && textureName.compare(0, pExcludePrefix.size(), pExcludePrefix) == 0)
            continue;
        // The result is dropped on purpose of the loop: a file that fails is logged by AddTexture
        // and the remaining ones still load.
        AddTexture(JoinPath(pDirName, name), textureName, pUseTexCompression);
    }
}

// Unknown names are ignored. Entries behind the deleted one move down, so indexes that AddTexture
// returned for them earlier no longer fit.
void TTextureManager::DeleteTexture(const std::string& pTextureName) {
    int index = Find(pTextureName);
    if (index < 0)
        return;
    size_t i = static_cast<size_t>(index);
    // The GL name must be released before the erase, because Texture[i] is another entry or past
    // the end afterwards.
    kgl::glDeleteTextures(1, &Texture[i]);
    Texture.erase(Texture.begin() + index);
    TextureInfo.erase(TextureInfo.begin() + index);
    TextureName.Delete(i);
}

// Releases the names through TextureInfo, which holds the same IDs as Texture. All three lists are
// emptied together so that they stay parallel and the destructor finds nothing left.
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
    // The alpha test drops nearly transparent pixels: an 8-bit alpha of 25 (0.098) is discarded,
    // 26 (0.102) is kept. It is switched off for other formats so that the setting of the texture
    // bound before does not linger.
    if (TextureInfo[pIndex].Format == GL_RGBA) {
        kgl::glEnable(GL_ALPHA_TEST);
        kgl::glAlphaFunc(GL_GREATER, 0.1f);
    } else {
        kgl::glDisable(GL_ALPHA_TEST);
    }
}

int TTextureManager::IndexOfTexture(const std::string& pTextureName) const {
    int index = Find(pTextureName);
    // Callers may name a texture by its file ("particle_default.dds") where
    // the folder scan registered it without extension. A path names one
    // file and nothing else.
    if (index < 0 && !IsTexturePath(pTextureName)) {
        // Cuts at the first dot as AddTexturesInDir does, so both arrive at the same name. The
        // exact name has been tried before, so an entry registered with its extension wins.
        size_t dot = pTextureName.find('.');
        if (dot != std::string::npos)
            index = Find(pTextureName.substr(0, dot));
    }
    return index;
}

// An unknown name leaves everything as it was, including the active texture unit and the texture
// bound before.
void TTextureManager::BindTexture(const std::string& pTextureName, uint32_t pTextureUnit) {
    const int index = IndexOfTexture(pTextureName);
    if (index < 0)
        return;
    kgl::glActiveTexture(pTextureUnit);
    BindEntry(static_cast<size_t>(index));
}

// Unlike the overload by name, an ID outside the registry is still bound; its format is unknown
// here, so the alpha test is left as it stands.
void TTextureManager::BindTexture(uint32_t pTextureID, uint32_t pTextureUnit) {
    int index = -1;
    // Searches from the newest entry down. The index is unsigned, so it is compared before the
    // decrement takes effect and the loop ends after entry 0.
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

// Blending and the alpha test are not per unit in GL, so switching off one stage turns them off
// for the others too. The given unit stays active afterwards.
void TTextureManager::DisableTextureStage(uint32_t pTextureStage) {
    kgl::glActiveTexture(pTextureStage);
    kgl::glDisable(GL_TEXTURE_1D);
    kgl::glDisable(GL_TEXTURE_2D);
    kgl::glDisable(GL_TEXTURE_3D);
    kgl::glDisable(GL_ALPHA_TEST);
    kgl::glDisable(GL_BLEND);
}

// Binds the texture on the active unit and leaves it bound, because glTexParameteri acts on the
// bound one. The minifying mode comes first in the arguments, and swapping the two still compiles.
void TTextureManager::SetFilterMode(uint32_t pTextureID, uint32_t pMinMode, uint32_t pMagMode) {
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(pMagMode));
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(pMinMode));
}

// With a source of 0.8, alpha 0.5 and 0.4 already on screen, bmBlend gives 0.4 + 0.2 = 0.6, bmAdd
// 0.4 + 0.4 = 0.8 and bmModulate 0.8 x 0.4 = 0.32. bmNone leaves the blend function as last set.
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

// Y1 is the edge EmitQuad calls upper, so "upper" means the larger Y when the height is positive.
struct TQuadEdges {
    float X0, X1, Y0, Y1;
};

TQuadEdges CornerQuad(float pX, float pY, float pWidth, float pHeight) {
    return {pX, pX + pWidth, pY, pY + pHeight};
}

// Takes half sizes, so callers halve the width and height first.
TQuadEdges CenterQuad(float pX, float pY, float pHalfWidth, float pHalfHeight) {
    return {pX - pHalfWidth, pX + pHalfWidth, pY - pHalfHeight, pY + pHalfHeight};
}

// Texture coordinates at the left and right edge (s) and at the upper and
// lower edge (t).
struct TQuadCoords {
    float SLeft, SRight, TUpper, TLower;
};

constexpr TQuadCoords WholeTexture{0, 1, 0, 1};

// Corners by index: 0 upper-left, 1 lower-left, 2 lower-right, 3 upper-right.
using TCornerOrder = std::array<int, 4>;
// The order also sets the winding. With positive sizes and Y pointing up, FromUpperLeft runs
// counter-clockwise and the other two run clockwise, so exchanging them can make quads disappear
// under face culling.
constexpr TCornerOrder FromUpperLeft{0, 1, 2, 3};
constexpr TCornerOrder FromUpperRight{3, 2, 1, 0};
constexpr TCornerOrder FromLowerLeft{1, 0, 3, 2};

// The one place a quad is emitted: four corners in the given order, each
// with its (s, t) when coords are given.
void EmitQuad(const TQuadEdges& q, float z, const TQuadCoords* coords, const TCornerOrder& order = FromUpperLeft) {
    kgl::glBegin(GL_QUADS);
    for (int corner : order) {
        // Corner 2, for example, is neither left nor upper and so takes X1 and Y0.
        const bool left = corner < 2;
        const bool upper = corner == 0 || corner == 3;
        // The coordinate has to come before its vertex, because glVertex3f takes whatever texture
        // coordinate is current.
        if (coords)
            kgl::glTexCoord2f(left ? coords->SLeft : coords->SRight, upper ? coords->TUpper : coords->TLower);
        kgl::glVertex3f(left ? q.X0 : q.X1, upper ? q.Y1 : q.Y0, z);
    }
    kgl::glEnd();
}

} // namespace

// The pointer leads into the TextureInfo vector and is valid only until an entry is added or
// removed.
const TTextureInfo* TTextureManager::Entry(const std::string& pTextureName) const {
    const int index = Find(pTextureName);
    return index < 0 ? nullptr : &TextureInfo[static_cast<size_t>(index)];
}

void TTextureManager::BindForQuad(const TTextureInfo& pInfo, uint32_t pEnable, uint32_t pBindTarget) {
    kgl::glEnable(pEnable);
    kgl::glBindTexture(pBindTarget, pInfo.ID);
}

// Touches no texture state: if texturing is enabled, the quad is drawn with the bound texture at
// the current coordinate.
void TTextureManager::DrawEmptyQuad(float pX, float pY, float pZ, float pWidth, float pHeight) {
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, nullptr, FromLowerLeft);
}

void TTextureManager::DrawQuad(float pX, float pY, float pZ, const std::string& pTexture) {
    kgl::glActiveTexture(GL_TEXTURE0);
    const TTextureInfo* info = Entry(pTexture);
    if (!info)
        return;
    BindForQuad(*info, info->Target, GL_TEXTURE_2D);
    // One texel becomes one unit: a 64 x 32 texture covers 64 by 32 units from (pX, pY).
    EmitQuad(CornerQuad(pX, pY, info->Width, info->Height), pZ, &WholeTexture);
}

void TTextureManager::DrawQuadCenter(float pX, float pY, float pZ, const std::string& pTexture, float pScale) {
    kgl::glActiveTexture(GL_TEXTURE0);
    const TTextureInfo* info = Entry(pTexture);
    if (!info)
        return;
    BindForQuad(*info, info->Target, info->Target);
    // A 64 x 32 texture at scale 0.5 gets half sizes of 16 and 8, so it covers 32 by 16 units
    // around (pX, pY).
    EmitQuad(CenterQuad(pX, pY, info->Width / 2.0f * pScale, info->Height / 2.0f * pScale), pZ, &WholeTexture);
}

// An empty name means "draw with what is bound" and changes no state; an unknown name returns
// false, and the callers then draw nothing.
bool TTextureManager::BindNamedOrCurrent(const std::string& pTexture) {
    if (pTexture.empty())
        return true;
    const TTextureInfo* info = Entry(pTexture);
    if (!info)
        return false;
    kgl::glActiveTexture(GL_TEXTURE0);
    BindForQuad(*info, GL_TEXTURE_2D, GL_TEXTURE_2D);
    return true;
}

void TTextureManager::DrawQuadEx(float pX, float pY, float pZ, float pWidth, float pHeight,
                                 const std::string& pTexture) {
    if (BindNamedOrCurrent(pTexture))
        EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, &WholeTexture);
}

// The ID is bound on the active unit without a look in the registry, so textures made elsewhere
// work too.
void TTextureManager::DrawQuadEx(float pX, float pY, float pZ, float pWidth, float pHeight, uint32_t pTextureID) {
    kgl::glEnable(GL_TEXTURE_2D);
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, &WholeTexture);
}

void TTextureManager::DrawQuadExCenter(float pX, float pY, float pZ, float pWidth, float pHeight,
                                       const std::string& pTexture, float pS, float pT) {
    // Coordinates run from 0 to pS and pT, so 2 and 1 show the texture twice across where its wrap
    // mode repeats.
    const TQuadCoords coords{0, pS, 0, pT};
    if (BindNamedOrCurrent(pTexture))
        EmitQuad(CenterQuad(pX, pY, pWidth / 2, pHeight / 2), pZ, &coords);
}

// Here an empty name draws nothing, unlike in BindNamedOrCurrent. The target is not enabled and no
// unit is selected, so the caller has to set both up beforehand.
bool TTextureManager::BindEntryTarget(const std::string& pTexture) {
    const TTextureInfo* info = pTexture.empty() ? nullptr : Entry(pTexture);
    if (info)
        kgl::glBindTexture(info->Target, info->ID);
    return info != nullptr;
}

void TTextureManager::DrawQuadEx2(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart,
                                  float pSEnd, float pTStart, float pTEnd, const std::string& pTexture) {
    // This form starts at the upper right; the corners keep their (s, t).
    const TQuadCoords coords{pSStart, pSEnd, pTStart, pTEnd};
    if (BindEntryTarget(pTexture))
        EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, &coords, FromUpperRight);
}

// Binds without enabling GL_TEXTURE_2D. It starts at the upper left, so its winding is the
// opposite of the overload by name.
void TTextureManager::DrawQuadEx2(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart,
                                  float pSEnd, float pTStart, float pTEnd, uint32_t pTextureID) {
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureID);
    const TQuadCoords coords{pSStart, pSEnd, pTStart, pTEnd};
    EmitQuad(CornerQuad(pX, pY, pWidth, pHeight), pZ, &coords);
}

// The position is the middle of the quad. An empty or unknown name draws nothing, and the corners
// run from the upper left, unlike in the uncentred form by name.
void TTextureManager::DrawQuadEx2Center(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart,
                                        float pSEnd, float pTStart, float pTEnd, const std::string& pTexture) {
    const TQuadCoords coords{pSStart, pSEnd, pTStart, pTEnd};
    if (BindEntryTarget(pTexture))
        EmitQuad(CenterQuad(pX, pY, pWidth / 2, pHeight / 2), pZ, &coords);
}
