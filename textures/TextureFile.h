// The first two steps of every texture load, without GL: reading a texture
// file's bytes (regular files only, up to a size cap) and decoding bytes in
// memory into an image ready for the upload, the reader picked by the file
// name's extension. BMP and other formats have no reader.
#pragma once

#include "platform/Errors.h"
#include "textures/DDS.h"
#include "textures/DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Largest texture file read. A 4096 x 4096 sheet is 64 MiB even stored
// uncompressed, and a particle texture is far smaller; a file beyond four
// times that is not a texture picked on purpose, and refusing it before it
// is read keeps a stray video or disk image from taking the memory of its
// bytes, its decoded pixels and the driver's copy.
constexpr uint64_t MaxTextureFileSize = uint64_t(256) << 20;

enum class TTextureFileKind { tkNone, tkDds, tkPng, tkTga, tkJpeg };

// The reader a file name asks for: its extension, whole and in any case:
// ".dds", ".png", ".tga", ".jpg" or ".jpeg". tkNone for any other name.
TTextureFileKind TextureFileKindOf(const std::string& pFileName);

// Why a texture could not be loaded, for callers that treat causes apart
// (the registry logs a missing file in a line of its own).
enum class TTextureFailure { tfNone, tfMissing, tfFile, tfData, tfUpload };

// A texture file that cannot be read; what() says why without naming the
// file ("no such file", "permission denied", "not a regular file (a
// folder)"), so the caller words the whole message.
class ETextureFileError : public EFileError {
public:
    ETextureFileError(TTextureFailure pCause, const std::string& pReason) : EFileError(pReason), Cause(pCause) {}
    TTextureFailure Cause;
};

// A decoded texture: a DDS image with its levels, or the 8-bit pixels of
// the other readers (bottom row first) with the format the registry records
// and binds them as. A JPEG is stored with an opaque alpha channel but
// recorded as GL_RGB, so that it is drawn without alpha test.
struct TTextureImage {
    std::optional<TDdsImage> Dds;
    TDecodedImage Pixels;
    uint32_t Format = 0;       // GL_RGB or GL_RGBA; for a DDS image, its internal format
    bool Compressible = true;  // PNG images are never stored compressed
};

// The bytes of a texture file. Raises ETextureFileError, naming no file
// (the caller does), when the path does not exist, cannot be opened, is not
// a regular file (a folder, a pipe, a device: so nothing blocks or reads
// without end) or is larger than MaxTextureFileSize.
std::vector<uint8_t> ReadTextureFileBytes(const std::string& pFileName);

// Decodes with the reader of pKind. Raises EBadData (malformed,
// unsupported, truncated) for data the reader refuses and for images the
// registry cannot draw (DDS volume images); tkNone raises it too.
TTextureImage DecodeTextureImage(TTextureFileKind pKind, const uint8_t* pData, size_t pSize);

// What an image will take once decoded and kept as a texture, read from its
// header alone, before any pixel is decoded. Width and Height are 0 when the
// header cannot be read; the decoder then says what is wrong with it.
struct TTextureNeed {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint64_t MemoryBytes = 0;  // the decoded pixels, the reader's working copy and the driver's copy
};
TTextureNeed TextureNeedOf(TTextureFileKind pKind, const uint8_t* pData, size_t pSize);

// Empty when an image of pNeed can be a texture: sides of at most pMaxSide
// (the largest texture the driver takes; 0 when it is not known) and a need
// within pAvailable bytes. Otherwise why not, worded as for a sheet that
// does not fit ("... does not support a texture resolution of "WxH"",
// "... needs about N MiB of memory, but only M MiB are available").
std::string TextureDoesNotFit(const TTextureNeed& pNeed, int64_t pMaxSide, uint64_t pAvailable);
