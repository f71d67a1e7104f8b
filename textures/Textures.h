// The texture layer's image readers: TGA, JPEG and PNG files (and TGA and
// JPEG entries read from a package stream) into mipmapped GL textures, and
// LoadTextureFile, which picks a reader by the file's extension. DDS files
// have their own reader (DDS.h); BMP and other formats have none.
//
// Each reader decodes with a pure decoder (Tga.h, Jpeg.h, Png.h) and hands
// the pixels, bottom row first, to UploadTextureImage. GUI thread only, with
// the owning GL context current. On success a reader writes the new GL name
// to pTextureName and leaves LastTextureInfo describing the texture; on
// false nothing was created and both are as they were.
#pragma once

#include "textures/DDS.h"
#include "textures/TextureUpload.h"

#include <cstdint>
#include <string>

class TStream;

// Byte size of the package entry the stream readers are about to read; the
// package operations set it from TPackage::GetFileSize before each call.
extern int64_t PackageEntrySize;

// True-colour TGA (types 2 and 10, 24 or 32 bits; image-ID field skipped,
// origin bits honoured). False when the file does not exist or its contents
// are refused. A file that cannot be opened raises EFileError; one shorter
// than the 18-byte header raises EReadError. LastTextureInfo.Format is
// GL_RGBA for 32-bit images, GL_RGB for 24-bit ones.
bool LoadTgaTexture(const std::string& pFileName, uint32_t& pTextureName, uint32_t pMagFilter,
                    uint32_t pMinFilter, bool pCompress);

// JPEG, stored as opaque RGBA and recorded as GL_RGB. False for a missing or
// unreadable file and for data the decoder refuses.
bool LoadJpegTexture(const std::string& pFileName, uint32_t& pTextureName, uint32_t pMagFilter,
                     uint32_t pMinFilter, bool pCompress);

// PNG of any kind, with its alpha (255 where the file has none); recorded as
// GL_RGBA. False for a missing or unreadable file and for data the decoder
// refuses.
bool LoadPngTexture(const std::string& pFileName, uint32_t& pTextureName, uint32_t pMagFilter,
                    uint32_t pMinFilter, bool pCompress);

// A TGA image from the stream's position. Uncompressed images take their
// size from the header; run-length images read PackageEntrySize - 18 bytes
// after the header. False for a refused header or image and for a
// PackageEntrySize below 18; a stream shorter than the bytes needed raises
// EReadError before anything is allocated.
bool LoadTgaTextureFromStream(TStream& pStream, uint32_t& pTextureName, uint32_t pMagFilter,
                              uint32_t pMinFilter, bool pCompress);

// A JPEG image of exactly PackageEntrySize bytes from the stream's position,
// as LoadJpegTexture does for a file. False, reading nothing, when
// PackageEntrySize is not positive or exceeds what the stream still holds;
// false after reading the entry when its data is refused.
bool LoadJpegTextureFromStream(TStream& pStream, uint32_t& pTextureName, uint32_t pMagFilter,
                               uint32_t pMinFilter, bool pCompress);

// Picks the reader by the last four characters of the file name, compared
// without regard to ASCII case: ".PNG" (never compressed), ".DDS" (its own
// filters, no compression), ".TGA", ".JPG". Returns the reader's result, or
// false, changing nothing, when no reader takes the name (".jpeg", ".bmp",
// no extension).
bool LoadTextureFile(const std::string& pFileName, uint32_t& pTextureName, bool pCompress, uint32_t pMagFilter,
                     uint32_t pMinFilter);
