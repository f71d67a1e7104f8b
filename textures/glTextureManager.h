// The registry of GL textures by name: loads image files (loose on disk or
// inside a package) into texture objects, binds them with the alpha test that
// suits their format, switches blending, draws screen-aligned quads and
// deletes textures. Every operation needs the GL context that owns the
// textures to be current, on the GUI thread; the registry has no locks.
//
// Names are compared without regard to case, except names that are paths
// (they hold a '/'): a file picked by path is registered under its full
// path (TextureNameOfFile), so two files of one name in two folders are two
// textures, and paths compare exactly, as the file system does. The log is
// kept in memory only; it is never shown or written to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "textures/TextureInfo.h"

class TPackage;

// Progress and warning listener; pAddToLog tells warnings (true) from
// progress notes (false).
using TLogCallBackProc = void (*)(const std::string& pMessage, bool pAddToLog);

// The index AddTexture returns when nothing was registered: the file was not
// there or not a regular file, no reader took it, its reader rejected it or
// GL refused the image. Registries never grow this large, so it is never the
// index of a real entry.
constexpr uint16_t InvalidTextureIndex = 0xFFFF;

// A list of names with a hashed look-up, case-insensitive for names and
// exact for paths. Duplicates are kept; IndexOf finds the first of them.
class THashedStringList {
public:
    size_t Count() const { return Items.size(); }
    const std::string& operator[](size_t index) const { return Items[index]; }
    const std::vector<std::string>& Strings() const { return Items; }

    void Add(const std::string& name);
    void Delete(size_t index);
    void Clear();
    // Index of the first entry equal to name in any case, or -1.
    int IndexOf(const std::string& name) const;

private:
    static std::string KeyOf(const std::string& name);
    std::vector<std::string> Items;
    std::unordered_map<std::string, size_t> Index; // KeyOf(name) -> first index
};

// Upper-cases a texture name for comparison: every letter the UTF-8 locale
// knows a capital for; a name that is not valid UTF-8 has its ASCII letters
// upper-cased only.
std::string UpperCaseTextureName(const std::string& name);

// Whether a texture name is a path (holds a '/'); folder scans and the
// generator register plain names, picked files their paths.
bool IsTexturePath(const std::string& name);

// The texture name of a file picked by path: its absolute path with "." and
// ".." steps and doubled separators removed (symbolic links are kept).
std::string TextureNameOfFile(const std::string& pFileName);

class TTextureManager {
public:
    TTextureManager() = default;
    // Deletes every registered GL texture: the owning context must be current.
    virtual ~TTextureManager();
    TTextureManager(const TTextureManager&) = delete;
    TTextureManager& operator=(const TTextureManager&) = delete;

    // Read freely; only the manager changes them, keeping the three the same
    // length with index i describing one texture, in the order of adding.
    std::vector<uint32_t> Texture;         // GL name of each entry
    std::vector<TTextureInfo> TextureInfo; // what each entry was created as
    THashedStringList TextureName;         // texture name of each entry
    std::vector<std::string> Log;          // oldest first
    TLogCallBackProc LogCallBack = nullptr;

    // pTexInfo 1: Format, 2: Width, 3: Height, 4: GL name (-1 when the name
    // is not registered); anything else, or an unknown name: 0.
    int32_t GetTextureInfo(const std::string& pTextureName, uint16_t pTexInfo) const;
    // GetTextureInfo's selector 4: the GL name, -1 when the name is not
    // registered.
    int32_t GlNameOf(const std::string& pTextureName) const { return GetTextureInfo(pTextureName, 4); }
    // Bytes of the base levels of the RGB and RGBA textures; compressed and
    // DDS textures count 0.
    int64_t GetTotalTextureMemoryConsumption() const;

    // Loads pFileName and registers it as pTextureName; returns its index.
    // A name already registered keeps its texture and returns its index.
    // Returns InvalidTextureIndex, registering nothing, when the file is
    // missing or cannot be loaded: the log says which, and why, and pError
    // (when given) gets one line naming the file and the reason.
    uint16_t AddTexture(const std::string& pFileName, const std::string& pTextureName, bool pUseTexCompression,
                        std::string* pError = nullptr);
    // Makes sure pTextureName can be bound: true when it is registered (as
    // BindTexture finds it); a path that is not is loaded under its own
    // name. False, with one line naming the texture and the reason in
    // pError, when neither works; nothing is registered then.
    bool EnsureTexture(const std::string& pTextureName, std::string& pError);
    // The entry BindTexture(pTextureName, ...) binds, or -1.
    int IndexOfTexture(const std::string& pTextureName) const;
    // Registers pixels already in memory as pTextureName, as AddTexture would
    // register a PNG file holding them: uncompressed, filtered linearly with
    // mipmaps. pPixels: pWidth * pHeight pixels of pPixelFormat (GL_RGBA or
    // GL_BGRA, 8 bits a channel), bottom row first. A name already
    // registered keeps its texture and returns its index; InvalidTextureIndex
    // for an empty image or a full registry.
    uint16_t AddTextureFromPixels(const std::string& pTextureName, uint32_t pWidth, uint32_t pHeight,
                                  uint32_t pPixelFormat, const void* pPixels);
    // Registers every entry of pDirName matching pFileMask (case-insensitive
    // shell pattern) under its name up to the first '.', skipping names that
    // begin with pExcludePrefix (case-sensitive). A file that cannot be
    // loaded is logged and skipped. EFileError when the folder cannot be
    // opened; nothing is added then.
    void AddTexturesInDir(const std::string& pDirName, const std::string& pFileMask, bool pUseTexCompression,
                          const std::string& pExcludePrefix);

    // Package textures. TGA and JPEG entries only; see glTextureManagerPackage.cpp.
    // Every ".tga"/".jpg" entry (of pDirName when it is not empty) that loads
    // is registered by AddTextureByID; BMP entries are skipped.
    void AddTexturesInPackage(TPackage& pPackage, const std::string& pExcludePrefix, const std::string& pDirName);
    // pFileName names an entry. EKerbloomError when its name holds neither
    // ".tga" nor ".jpg" (nothing registered); InvalidTextureIndex when the
    // package lacks it or its reader rejects it.
    uint16_t AddTexture(const std::string& pFileName, const std::string& pTextureName, TPackage& pPackage,
                        bool pUseTexCompression);
    // Registers an existing GL texture under the upper-cased name, described
    // by pInfo (its ID replaced by pID). Names are not checked for
    // duplicates.
    void AddTextureByID(uint32_t pID, const std::string& pTextureName, TTextureInfo pInfo = {});

    // By name; a name with a '.' that is not registered falls back to its part
    // before the first '.'. Unknown names make no GL call.
    void BindTexture(const std::string& pTextureName, uint32_t pTextureUnit);
    // By GL name; one no entry holds is bound as it is, alpha test untouched.
    void BindTexture(uint32_t pTextureID, uint32_t pTextureUnit);
    // Leaves pTextureStage active with texturing, alpha test and blending off.
    void DisableTextureStage(uint32_t pTextureStage);
    void SetFilterMode(uint32_t pTextureID, uint32_t pMinMode, uint32_t pMagMode);
    void SetBlending(TBlendMode pBlendMode);

    // Unknown names: nothing. The entries behind move down, keeping order.
    void DeleteTexture(const std::string& pTextureName);
    // Deletes every texture and empties the registry; the log stays.
    void Flush();

    // Quads at depth pZ, (pX, pY) the lower-left corner, or the centre for the
    // *Center forms. Texture coordinate t = 0 lies along the upper edge. They
    // never touch matrices, colour or blending; an unknown texture name draws
    // nothing. An empty name in DrawQuadEx / DrawQuadExCenter draws with the
    // texture state that is current.
    void DrawEmptyQuad(float pX, float pY, float pZ, float pWidth, float pHeight);
    void DrawQuad(float pX, float pY, float pZ, const std::string& pTexture);
    void DrawQuadCenter(float pX, float pY, float pZ, const std::string& pTexture, float pScale);
    void DrawQuadEx(float pX, float pY, float pZ, float pWidth, float pHeight, const std::string& pTexture);
    void DrawQuadEx(float pX, float pY, float pZ, float pWidth, float pHeight, uint32_t pTextureID);
    void DrawQuadExCenter(float pX, float pY, float pZ, float pWidth, float pHeight, const std::string& pTexture,
                          float pS, float pT);
    void DrawQuadEx2(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart, float pSEnd,
                     float pTStart, float pTEnd, const std::string& pTexture);
    void DrawQuadEx2(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart, float pSEnd,
                     float pTStart, float pTEnd, uint32_t pTextureID);
    void DrawQuadEx2Center(float pX, float pY, float pZ, float pWidth, float pHeight, float pSStart, float pSEnd,
                           float pTStart, float pTEnd, const std::string& pTexture);

private:
    // Index of pTextureName, or -1.
    int Find(const std::string& pTextureName) const { return TextureName.IndexOf(pTextureName); }
    void Register(const std::string& pTextureName, const TTextureInfo& pInfo);
    // The entry of pTextureName (exact look-up, no fallback), or null.
    const TTextureInfo* Entry(const std::string& pTextureName) const;
    static void BindForQuad(const TTextureInfo& pInfo, uint32_t pEnable, uint32_t pBindTarget);
    // Binds pTexture on unit 0 for the DrawQuadEx forms; an empty name keeps
    // the current binding. False for an unknown name (nothing to draw).
    bool BindNamedOrCurrent(const std::string& pTexture);
    // Binds pTexture to its own target for the DrawQuadEx2 forms, nothing
    // enabled; false for an empty or unknown name (nothing to draw).
    bool BindEntryTarget(const std::string& pTexture);
    // Appends local time, " : TextureManager->", then pText.
    void AppendLog(const std::string& pText);
    // Logs (and tells LogCallBack) that pFileName could not be loaded as
    // pTextureName, with the reader's reason when it gave one.
    void LogLoadFailure(const std::string& pOperation, const std::string& pFileName,
                        const std::string& pTextureName, const std::string& pReason);
    void BindEntry(size_t pIndex);
    static bool CompressionAvailable(bool pUseTexCompression);
};
