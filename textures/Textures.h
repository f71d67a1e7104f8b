// Texture files and package entries into GL textures, in three steps that
// each live in one place: the bytes are read once (TextureFile.h), decoded
// in memory by the reader the file name's extension picks (DDS, PNG, TGA,
// JPEG; see TextureFile.h), and uploaded (TextureUpload.h). GUI thread
// only, with the owning GL context current.
//
// Every loader returns its result: what it created, or why it created
// nothing. No GL name survives a failure.
#pragma once

#include "textures/TextureFile.h"
#include "textures/TextureInfo.h"

#include <cstdint>
#include <string>

class TStream;

struct TTextureLoad {
    TTextureInfo Info;  // what was created, when Ok()
    TTextureFailure Failure = TTextureFailure::tfNone;
    std::string Reason; // what is wrong, e.g. "permission denied"
    std::string Error;  // one line naming the file (or entry) and the reason
    bool Ok() const { return Failure == TTextureFailure::tfNone; }
};

// Reads, decodes and uploads one file. The reader is picked by the file
// name's extension alone (".dds", ".png", ".tga", ".jpg", ".jpeg", in any
// case); a file whose bytes are of another kind is refused by that reader.
// PNG images are never compressed; DDS images keep their own filters and
// format. Failures: a missing, unreadable, non-regular or oversized file, a
// name no reader takes, data the reader refuses, an image GL refuses, and
// running out of memory while decoding.
TTextureLoad LoadTextureFile(const std::string& pFileName, bool pCompress, uint32_t pMagFilter, uint32_t pMinFilter);

// Decodes and uploads bytes already in memory, as LoadTextureFile does
// after reading them; pLabel names them in the error.
TTextureLoad LoadTextureFromMemory(TTextureFileKind pKind, const uint8_t* pData, size_t pSize,
                                   const std::string& pLabel, bool pCompress, uint32_t pMagFilter,
                                   uint32_t pMinFilter);

// A TGA or JPEG image of exactly pEntrySize bytes from the stream's
// position (a package entry named pEntryName). A size that is negative or
// reaches past the stream's end is refused before anything is read or
// allocated; otherwise the stream moves past the entry.
TTextureLoad LoadTgaTextureFromStream(TStream& pStream, int64_t pEntrySize, const std::string& pEntryName,
                                      uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress);
TTextureLoad LoadJpegTextureFromStream(TStream& pStream, int64_t pEntrySize, const std::string& pEntryName,
                                       uint32_t pMagFilter, uint32_t pMinFilter, bool pCompress);
