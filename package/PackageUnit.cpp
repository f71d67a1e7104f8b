/*
 * Builds a package from files on disk and reads entries back out of one. Building collects entries
 * in FileInfo, gives each an offset, then writes header and data through an atomic stream. Loading
 * opens Stream and lets ReadHeader fill FileInfo; extraction then turns a name into an index, the
 * index into a size and a checked range, and copies that range out of Stream. FileInfo and the
 * position of Stream are shared state, so reading entry bytes needs a successful load first. Where
 * names repeat, GetFileIndex picks the first entry and LastMatch the last.
 */
#include "PackageUnit.h"

#include "AtomicFileStream.h"
#include "ModuleResources.h"
#include "TypedValues.h"

#include "platform/AsciiText.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/TextEncoding.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The smallest header record an entry can have: two one-byte-length strings
// of length 0 and the 8-byte offset.
constexpr int64_t kMinEntryRecordBytes = 2 + 2 + 8;

// Works on code units, not characters, so the result need not be valid UTF-16: 'a' (97) becomes
// 291, but 0x4800 becomes 0xD800, half of a surrogate pair.
std::u16string Scramble(std::u16string units) {
    for (char16_t& u : units)
        u = static_cast<char16_t>((static_cast<uint32_t>(u) * TPackage::kNameScrambleFactor) & 0xFFFF);
    return units;
}

// Division undoes the multiplication exactly as long as the product did not wrap: 291 gives 97
// again, and the highest unit that returns is 21845, whose product is 65535.
std::u16string Unscramble(std::u16string units) {
    for (char16_t& u : units)
        u = static_cast<char16_t>(static_cast<uint32_t>(u) / TPackage::kNameScrambleFactor);
    return units;
}

// Takes 8 bytes whatever the value, lowest byte first on any host. Compile relies on the fixed
// width when it measures the header before the offsets are known.
void WriteInt64(TStream& s, int64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    s.WriteBuffer(b, 8);
}

int64_t ReadInt64(TStream& s) {
    uint8_t b[8];
    s.ReadBuffer(b, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return static_cast<int64_t>(v);
}

// Copies count bytes from source's position; a short source raises EReadError.
void CopyBytes(TStream& source, TStream& target, int64_t count) {
    // The buffer is at most 1 MiB, so a large entry is never held in memory whole: 2,500,000 bytes
    // go as two chunks of 1,048,576 and one of 402,848. A count of 0 copies nothing. The count
    // must not be negative, because it is converted to an unsigned size here; PositionAtEntry
    // rules that out for entries read from a package.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    while (count > 0) {
        int64_t n = std::min<int64_t>(count, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        target.WriteBuffer(chunk.data(), n);
        count -= n;
    }
}

// A folder of our own under the system's temporary folder, removed with
// everything in it when this goes out of scope. Files we must write under
// names taken from a package go here, never into the user's folders.
class TPrivateTempFolder {
public:
    TPrivateTempFolder() {
        std::error_code error;
        std::filesystem::path parent = std::filesystem::temp_directory_path(error);
        if (error)
            throw EFileError("Cannot find the temporary folder. " + error.message());
        std::string pattern = (parent / "kerbloom-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy
        // of the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            throw EFileError("Cannot create a temporary folder in " + QuoteForMessage(parent.string()) + ". " +
                             std::strerror(errno));
        Path = buffer.data();
    }
    ~TPrivateTempFolder() {
        // The overload taking an error code is used because a destructor must not throw; a folder
        // that cannot be removed is left without a report.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    // A copy would remove the same folder a second time, while the other object may still be using
    // it.
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

    std::string Path;
};

// Difference of two offsets from a header; a corrupt header can hold any
// two values, so saturate instead of overflowing.
int64_t OffsetDistance(int64_t to, int64_t from) {
    // The saturated result keeps the sign of the true difference: INT64_MAX minus -1 gives
    // INT64_MAX, and INT64_MIN minus 1 gives INT64_MIN. PositionAtEntry later refuses a negative
    // size.
    int64_t d;
    if (__builtin_sub_overflow(to, from, &d))
        return to < from ? INT64_MIN : INT64_MAX;
    return d;
}

} // namespace

TPackage::TPackage() = default;

TPackage::~TPackage() {
    FileInfo.clear();
    Stream.reset();
}

std::string TPackage::EncryptFileName(const std::string& pFileName) {
    return Utf16ToWtf8(Scramble(Utf8ToUtf16(pFileName)));
}

std::string TPackage::DecryptFileName(const std::string& pFileName) {
    return Utf16ToUtf8(Unscramble(Wtf8ToUtf16(pFileName)));
}

void TPackage::AddFile(const std::string& pFullFileName, const std::string& pFileName, const std::string& pDirName) {
    TFileInfo info;
    info.FileName = pFileName;
    info.FullFileName = pFullFileName;
    info.Dir = pDirName;
    // Opened before the entry is appended, so a file that cannot be opened leaves FileInfo as it
    // was.
    TFileStream source(pFullFileName, TFileMode::fmOpenRead);
    info.FileSize = source.Size();
    FileInfo.push_back(std::move(info));
}

// ReadHeader must read the same fields in the same order. The id 666 does not fit 8 bits, so it
// takes 3 bytes: a tag and a 16-bit value.
void TPackage::WriteHeader(TStream& pStream) const {
    if (FileInfo.size() > static_cast<size_t>(INT32_MAX))
        throw EStreamError("A package holds at most " + std::to_string(INT32_MAX) + " entries");
    WriteIntegerValue(pStream, kPackageID);
    WriteIntegerValue(pStream, static_cast<int32_t>(FileInfo.size()));
    for (const TFileInfo& info : FileInfo) {
        WriteStringValue(pStream, Scramble(Utf8ToUtf16(info.FileName)));
        WriteStringValue(pStream, Scramble(Utf8ToUtf16(info.Dir)));
        WriteInt64(pStream, info.FileOffset);
    }
}

// Goes through the sources twice, first to fix sizes and offsets, then to copy. With entries "a"
// and "b", empty directories and sources of 10 and 7 bytes, the header takes 3 + 2 + 2 * 20 = 45
// bytes, so the offsets are 45 and 55 and the package ends at 62.
void TPackage::Compile(const std::string& pOutputFileName, bool /*pUseCompression*/) {
    // The header is measured in memory: its length does not depend on the
    // offsets it holds, so the data can start right behind it.
    TMemoryStream measured;
    WriteHeader(measured);

    std::vector<int64_t> sizes;
    int64_t offset = measured.Size();
    for (TFileInfo& info : FileInfo) {
        info.FileOffset = offset;
        TFileStream source(info.FullFileName, TFileMode::fmOpenRead);
        sizes.push_back(source.Size());
        offset += sizes.back();
    }

    // Written a second time because the first pass ran before the offsets were assigned; the
    // length is the same, the offsets are now the final ones.
    TMemoryStream header;
    WriteHeader(header);
    // Created only after every source has been opened and measured, so a missing source fails
    // before any output exists.
    TAtomicFileStream output(pOutputFileName);
    output.WriteBuffer(header.Bytes().data(), header.Size());
    for (size_t i = 0; i < FileInfo.size(); ++i) {
        // Exactly the size the offsets were computed from: a source that
        // grew meanwhile must not shift the entries behind it, one that
        // shrank fails the whole package.
        TFileStream source(FileInfo[i].FullFileName, TFileMode::fmOpenRead);
        CopyBytes(source, output, sizes[i]);
    }
    // Reached only when each entry was copied in full; an exception before this line destroys the
    // stream uncommitted and the old file stays.
    output.Commit();
}

void TPackage::LoadFromFile(const std::string& pFileName) {
    // The old package is closed first, so Stream is null if the new file cannot be opened.
    Stream.reset();
    Stream = std::make_unique<TFileStream>(pFileName, TFileMode::fmOpenRead);
    ReadHeader();
}

void TPackage::LoadFromResource(const std::string& pResName) {
    // Looked up before Stream is touched: an unknown resource name leaves the package that is open
    // now in place.
    const std::vector<uint8_t>* bytes = FindModuleResource("TPACKAGE", pResName);
    if (!bytes)
        throw EFileError("Resource " + QuoteForMessage(pResName) + " of type \"TPACKAGE\" not found");
    Stream.reset();
    // The open descriptor keeps the file's bytes after the folder is gone.
    TPrivateTempFolder folder;
    std::string path = JoinPath(folder.Path, "package");
    if (!WriteNewFileAtomically(path, bytes->data(), bytes->size()))
        throw EFileError("Cannot create file " + QuoteForMessage(path));
    Stream = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    ReadHeader();
}

// Expects Stream to be open. A wrong id ends in a message and a null Stream, not an exception, so
// callers learn of it by testing Stream.
void TPackage::ReadHeader() {
    Stream->SetPosition(0);
    if (ReadIntegerValue(*Stream) != kPackageID) {
        ShowErrorMessage("Wrong PackageID!");
        Stream.reset();
        return;
    }
    int32_t count = ReadIntegerValue(*Stream);
    // Compares the count with what is left before FileInfo grows, so a corrupt count cannot cause
    // a huge allocation. With 100 bytes left, 8 entries pass (96 bytes) and 9 do not (108). The
    // product is taken in 64 bits and cannot overflow.
    int64_t left = Stream->Size() - Stream->Position();
    if (count < 0 || static_cast<int64_t>(count) * kMinEntryRecordBytes > left)
        throw EReadError("Stream read error: the package header claims " + std::to_string(count) +
                         " entries, more than its " + std::to_string(left) + " remaining bytes can hold");
    FileInfo.resize(static_cast<size_t>(count));
    for (TFileInfo& info : FileInfo) {
        info.FileName = Utf16ToUtf8(Unscramble(ReadStringValue(*Stream)));
        info.Dir = Utf16ToUtf8(Unscramble(ReadStringValue(*Stream)));
        info.FileOffset = ReadInt64(*Stream);
    }
}

int32_t TPackage::GetFileIndex(const std::string& pFileName) const {
    for (size_t i = 0; i < FileInfo.size(); ++i)
        if (EqualsIgnoreAsciiCase(FileInfo[i].FileName, pFileName))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TPackage::LastMatch(const std::string& pFileName) const {
    // The test comes before the decrement, so the unsigned index ends cleanly after 0 and an empty
    // list is never entered. For "a.txt", "b.txt", "A.TXT", looking up "a.txt" gives 2 here and 0
    // from GetFileIndex.
    for (size_t i = FileInfo.size(); i-- > 0;)
        if (EqualsIgnoreAsciiCase(FileInfo[i].FileName, pFileName))
            return static_cast<int32_t>(i);
    return -1;
}

// The index must be valid. Offsets of 45 and 55 make the first entry 10 bytes long. Offsets in a
// header need not ascend, so the result can be negative; readers pass it through PositionAtEntry
// before copying.
int64_t TPackage::EntrySize(size_t pIndex) {
    if (pIndex + 1 < FileInfo.size())
        return OffsetDistance(FileInfo[pIndex + 1].FileOffset, FileInfo[pIndex].FileOffset);
    if (!Stream)
        throw EStreamError("The size of the last entry " + QuoteForMessage(FileInfo[pIndex].FileName) +
                           " is known only when the package is open");
    return OffsetDistance(Stream->Size(), FileInfo[pIndex].FileOffset);
}

void TPackage::PositionAtEntry(size_t pIndex, int64_t pSize) {
    if (!Stream)
        throw EStreamError("The package is not open");
    int64_t offset = FileInfo[pIndex].FileOffset;
    int64_t total = Stream->Size();
    // The order matters: once offset is known to lie between 0 and total, total - offset cannot
    // overflow, whereas offset + pSize could. In a package of 62 bytes, an entry at 55 may have 7
    // bytes but not 8.
    if (offset < 0 || pSize < 0 || offset > total || pSize > total - offset)
        throw EReadError("Stream read error: the entry " + QuoteForMessage(FileInfo[pIndex].FileName) + " of " +
                         std::to_string(pSize) + " bytes at byte " + std::to_string(offset) +
                         " lies outside the package");
    Stream->SetPosition(offset);
}

int64_t TPackage::GetFileSize(const std::string& pFileName) {
    int32_t index = LastMatch(pFileName);
    return index < 0 ? 0 : EntrySize(static_cast<size_t>(index));
}

// Uses the same match as GetFileSize, so the two together describe one entry even when names
// repeat. An unknown name returns before the check for an open package and therefore raises
// nothing.
void TPackage::SeekFile(const std::string& pFileName) {
    int32_t index = LastMatch(pFileName);
    if (index < 0)
        return;
    if (!Stream)
        throw EStreamError("The package is not open");
    Stream->SetPosition(FileInfo[static_cast<size_t>(index)].FileOffset);
}

bool TPackage::ExtractFile(const std::string& pFileName, const std::string& pOutputFileName) {
    int32_t index = GetFileIndex(pFileName);
    if (index < 0)
        return false;
    int64_t size = EntrySize(static_cast<size_t>(index));
    // Size and range are checked before the output is created, so a bad entry leaves no trace on
    // disk.
    PositionAtEntry(static_cast<size_t>(index), size);
    TAtomicFileStream output(pOutputFileName);
    CopyBytes(*Stream, output, size);
    output.Commit();
    return true;
}

void TPackage::CopyFileToStream(const std::string& pFileName, TMemoryStream& pStream) {
    int32_t index = GetFileIndex(pFileName);
    // A missing name writes nothing, which the caller cannot tell from an empty entry;
    // LoadStringListFromStream reports both with one message.
    if (index < 0)
        return;
    int64_t size = EntrySize(static_cast<size_t>(index));
    PositionAtEntry(static_cast<size_t>(index), size);
    CopyBytes(*Stream, pStream, size);
}

void TPackage::LoadStringListFromStream(const std::string& pFileName, std::vector<std::string>& pStringList) {
    TMemoryStream entry;
    CopyFileToStream(pFileName, entry);
    if (entry.Size() == 0)
        throw EKerbloomError("TPackage->LoadStringListFromStream->Stream is empty!");
    // Assigned last, so the caller's list keeps its old lines when the entry is missing or empty.
    pStringList = TextFileLines(entry.Bytes());
}

