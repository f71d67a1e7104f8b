#include "AtomicFileStream.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TAtomicFileStream::TAtomicFileStream(const std::string& fileName) : Name(fileName) {
    std::string pattern = fileName + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    Fd = ::mkstemp(buffer.data());
    if (Fd < 0)
        throw EFileError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    TempName = buffer.data();
}

TAtomicFileStream::~TAtomicFileStream() {
    if (Fd >= 0) {
        ::close(Fd);
        ::unlink(TempName.c_str());
    }
}

int64_t TAtomicFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (Fd >= 0 && done < count) {
        ssize_t n = ::read(Fd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TAtomicFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (Fd >= 0 && done < count) {
        ssize_t n = ::write(Fd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TAtomicFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = Fd >= 0 ? ::lseek(Fd, static_cast<off_t>(offset), whence) : -1;
    if (r < 0)
        throw EStreamError("Stream seek error in \"" + Name + "\"");
    return r;
}

int64_t TAtomicFileStream::Size() {
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0)
        throw EStreamError("Cannot read the size of \"" + Name + "\"");
    return st.st_size;
}

void TAtomicFileStream::Commit() {
    if (Fd < 0)
        throw EFileError("Cannot write file \"" + Name + "\". It was already closed.");
    int err = 0;
    if (::fsync(Fd) != 0)
        err = errno;
    ::fchmod(Fd, 0644);
    if (::close(Fd) != 0 && !err)
        err = errno;
    Fd = -1;
    if (!err && ::rename(TempName.c_str(), Name.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(TempName.c_str());
        throw EFileError("Cannot write file \"" + Name + "\". " + std::strerror(err));
    }
}
