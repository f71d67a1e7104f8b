#include "AtomicFileStream.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Creates the temporary file beside fileName; returns its descriptor and
// fills tempName.
int CreateTemporaryBeside(const std::string& fileName, std::string& tempName) {
    std::string pattern = fileName + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        throw EFileError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    tempName = buffer.data();
    return fd;
}

} // namespace

TAtomicFileStream::TAtomicFileStream(const std::string& fileName)
    : TFileStream(fileName, -1) {
    Fd = CreateTemporaryBeside(fileName, TempName);
}

TAtomicFileStream::~TAtomicFileStream() {
    // Not committed: the half-written temporary file goes.
    if (Fd >= 0)
        ::unlink(TempName.c_str());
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
