/*
 * Moves bytes between callers and a place with a current position, which is either an open
 * descriptor or a vector in memory. ReadBuffer, WriteBuffer and CopyFrom are built on the virtual
 * Read, Write and Seek, so they work the same for both kinds and turn a short count into an
 * exception. The file stream leaves its position to the kernel and sends both directions through
 * one transfer loop; the memory stream keeps its own position and grows its vector on demand.
 */
#include "Streams.h"

#include "Errors.h"
#include "Files.h"
#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A short read throws after the fact: the bytes that did arrive are already in buffer and the
    // position has moved past them.
    if (count < 0 || Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || Write(buffer, count) != count)
        throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        // Zero means the whole source, so it is rewound first, whatever its position was; a caller
        // cannot use zero to copy nothing.
        source.SetPosition(0);
        count = source.Size();
    }
    // At most 1 MiB is held at once: a copy of 2.5 MiB passes through in pieces of 1, 1 and 0.5
    // MiB.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : Name(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileMode::fmCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    Fd = ::open(fileName.c_str(), flags, 0644);
    if (Fd < 0) {
        // Saved at once, because building the message below may change errno.
        int err = errno;
        const char* what = (mode == TFileMode::fmCreate || mode == TFileMode::fmCreateExclusive) ? "Cannot create file " : "Cannot open file ";
        throw EFileError(what + QuoteForMessage(fileName) + ". " + std::strerror(err));
    }
    struct stat st {};
    // A folder opens without error when only reading is asked for, so it has to be detected here.
    // The destructor does not run for a constructor that throws, hence the close by hand.
    if (::fstat(Fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(Fd);
        Fd = -1;
        throw EFileError("Cannot open file " + QuoteForMessage(fileName) + ". It is a folder.");
    }
}

TFileStream::~TFileStream() {
    if (Fd >= 0)
        ::close(Fd);
}

namespace {

// Moves count bytes through ::read or ::write in pieces of at most 1 GiB,
// going on after interrupted and short transfers; stops early at the end of
// the file or at an error. Returns the bytes moved.
template <typename TByte, typename TTransfer>
int64_t TransferAll(int fd, TByte* bytes, int64_t count, TTransfer transfer) {
    int64_t done = 0;
    while (fd >= 0 && done < count) {
        ssize_t n = transfer(fd, bytes + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, a negative count an error. Both just end the loop, so bytes
        // moved earlier are still counted and the caller sees a short count.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

int64_t TFileStream::Read(void* buffer, int64_t count) {
    return TransferAll(Fd, static_cast<uint8_t*>(buffer), count, ::read);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    return TransferAll(Fd, static_cast<const uint8_t*>(buffer), count, ::write);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = Fd >= 0 ? ::lseek(Fd, static_cast<off_t>(offset), whence) : -1;
    if (r < 0)
        throw EStreamError("Stream seek error in " + QuoteForMessage(Name));
    return r;
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0)
        throw EStreamError("Cannot read the size of " + QuoteForMessage(Name));
    return st.st_size;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    int64_t size = Size();
    // Seek may have put the position past the end; nothing is read there and the position stays.
    if (count <= 0 || Pos >= size)
        return 0;
    int64_t n = std::min(count, size - Pos);
    std::memcpy(buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    int64_t end = Pos + count;
    // Writing past the end fills the gap with zeros: with 4 bytes held and the position at 10,
    // writing 2 gives 12 bytes, of which 4 to 9 are zero.
    if (end > Size())
        Data.resize(static_cast<size_t>(end));
    std::memcpy(Data.data() + Pos, buffer, static_cast<size_t>(count));
    Pos = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? Pos : Size();
    // Only a target below 0 is refused; one past the end is accepted, and the vector does not grow
    // until something is written.
    int64_t target = base + offset;
    if (target < 0)
        throw EStreamError("Stream seek error");
    Pos = target;
    return Pos;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    // If ReadWholeFile throws, neither assignment runs, so the old contents and position remain.
    Data = ReadWholeFile(fileName);
    Pos = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    // The whole vector is written, wherever the position is, and the position does not change.
    WriteFileAtomically(fileName, Data.data(), Data.size());
}
