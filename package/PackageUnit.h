// The package archive: one file holding named entries back to back behind a
// header of typed values (package id 666, the entry count, then per entry its
// scrambled name, its scrambled directory and its 64-bit offset). Entries are
// stored uncompressed; there is no checksum, and the size of an entry is only
// implied by the next entry's offset (or the end of the file for the last).
//
// A TPackage is either built (AddFile, then Compile) or read (LoadFromFile,
// after which Stream stays open and the queries read from it). Names are
// UTF-8; look-ups fold ASCII letters only. Not thread-safe: SeekFile and a
// read of Stream are two steps on one shared position.
#pragma once

#include "platform/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TFileInfo {
    std::string FileName;      // the key of every look-up
    int64_t FileOffset = 0;    // absolute position of the entry's first byte
    std::string FullFileName;  // source file on disk; set by AddFile only
    std::string Dir;           // directory tag of the entry
    int64_t FileSize = 0;      // source size when added; not stored in the package
};

class TPackage {
public:
    TPackage();
    ~TPackage();
    TPackage(const TPackage&) = delete;
    TPackage& operator=(const TPackage&) = delete;

    // Entries in package order.
    std::vector<TFileInfo> FileInfo;
    // The open package file after a successful load; null before. SeekFile
    // moves its position, callers then read the entry from it.
    std::unique_ptr<TFileStream> Stream;

    // Appends an entry for a file on disk and notes the file's size; nothing
    // is validated, duplicates are accepted. EFileError when it cannot be opened.
    void AddFile(const std::string& pFullFileName, const std::string& pFileName, const std::string& pDirName);

    // Writes the added entries as a package. The output appears complete or
    // not at all; an existing file of that name is replaced only on success.
    // Entries keep their assigned offsets. pUseCompression has no effect.
    void Compile(const std::string& pOutputFileName, bool pUseCompression);

    // Opens and reads a package, which then stays open in Stream, positioned
    // after the header. A wrong package id shows "Wrong PackageID!", leaves no
    // stream and keeps the previous entries. A header that is cut short, holds
    // an unknown tag or claims more entries or longer strings than the file
    // holds raises EReadError; the stream then stays open and FileInfo holds
    // what was read.
    void LoadFromFile(const std::string& pFileName);

    // As LoadFromFile, for a package registered as a module resource of type
    // "TPACKAGE" (ModuleResources.h). Its bytes are held in an unnamed
    // temporary file so that Stream stays a file stream. EFileError when no
    // such resource exists.
    void LoadFromResource(const std::string& pResName);

    // Index of the first entry of that name, or -1.
    int32_t GetFileIndex(const std::string& pFileName) const;

    // Size of the last entry of that name, 0 when there is none. The last
    // entry's size runs to the end of Stream, so it needs an open package.
    int64_t GetFileSize(const std::string& pFileName);

    // Positions Stream at the last entry of that name; no match leaves it.
    void SeekFile(const std::string& pFileName);

    // Writes the first entry of that name to pOutputFileName (replacing it,
    // atomically) and returns true; false and no file when there is none.
    // An entry that reaches past the end of the package raises EReadError
    // and creates nothing.
    bool ExtractFile(const std::string& pFileName, const std::string& pOutputFileName);

    // Writes the first entry of that name into pStream at its position.
    void CopyFileToStream(const std::string& pFileName, TMemoryStream& pStream);

    // Replaces pStringList with the lines of the first entry of that name
    // (UTF-8 or UTF-16 by byte-order mark, otherwise UTF-8 falling back to
    // Windows-1252). A missing or empty entry raises
    // "TPackage->LoadStringListFromStream->Stream is empty!".
    void LoadStringListFromStream(const std::string& pFileName, std::vector<std::string>& pStringList);

    // Name scrambling on UTF-16 code units: c -> c * k mod 65536 and back by
    // d div k, k = kNameScrambleFactor. Every code unit below 65536 div k
    // survives, which covers Latin, Greek, Cyrillic and far beyond. The
    // scrambled form may hold unpaired surrogates; as a std::string it is
    // UTF-8 extended to carry them (WTF-8), so decrypting restores it exactly.
    static std::string EncryptFileName(const std::string& pFileName);
    static std::string DecryptFileName(const std::string& pFileName);

    static constexpr uint32_t kNameScrambleFactor = 3;
    static constexpr int32_t kPackageID = 666;

private:
    void WriteHeader(TStream& pStream) const;
    void ReadHeader();
    int32_t LastMatch(const std::string& pFileName) const;
    int64_t EntrySize(size_t pIndex);
    void PositionAtEntry(size_t pIndex, int64_t pSize);
};
