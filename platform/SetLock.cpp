// See SetLock.h. A run that is done removes the lock file while it still
// holds the lock; a run that was waiting on that file then holds the lock
// of a file no longer named, so every run checks after locking that the
// name still leads to its file, and starts again when it does not.
#include "platform/SetLock.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void NotOurs(const std::string& member, const std::string& lock) {
    throw EFileError("Cannot write " + QuoteForMessage(member) + ": " + QuoteForMessage(lock) +
                         ", where runs writing that name take turns, is not a file of yours that Kerbloom made (it "
                         "is a link, a folder, a file with a second name or another user's). Remove it and try "
                         "again.",
                     EEXIST);
}

// Opens the lock file, creating it when it is missing, and checks that it
// is a plain file of this user's with one name; its descriptor.
int OpenLockFile(const std::string& member, const std::string& lock) {
    struct stat st {};
    // Anything but a regular file is refused before it is opened: opening a
    // device can act on it.
    if (::lstat(lock.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        NotOurs(member, lock);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || ((err == EACCES || err == EPERM) && ::lstat(lock.c_str(), &st) == 0))
            NotOurs(member, lock);
        throw EFileError(FileErrorMessage(TFileAction::faWrite, member, err), err);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != ::geteuid()) {
        ::close(fd);
        NotOurs(member, lock);
    }
    return fd;
}

// Whether the name lock leads to the file open as fd.
bool StillNamed(int fd, const std::string& lock) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(lock.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

std::string SetLockPath(const std::string& AFirstMember) {
    const std::string folder = ParentFolder(AFirstMember);
    const std::string name = NameOf(AFirstMember);
    std::string lock = "." + name + ".kblock";
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (lock.size() > static_cast<size_t>(nameMax > 0 ? nameMax : 255)) {
        // FNV-1a: two names sharing one lock only take turns needlessly.
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : name) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        lock = ".kb" + std::string(digits) + ".kblock";
    }
    return JoinPath(folder, lock);
}

TSetLock::TSetLock(const std::string& AFirstMember, const std::function<int()>& AWaiting)
    : FPath(SetLockPath(AFirstMember)) {
    bool told = false;
    for (;;) {
        const int fd = OpenLockFile(AFirstMember, FPath);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            if (err == EWOULDBLOCK && !told && AWaiting) {
                told = true;
                err = AWaiting();
                if (err == 0)
                    err = EWOULDBLOCK;
            }
            if (err == EWOULDBLOCK) {
                while ((err = ::flock(fd, LOCK_EX) == 0 ? 0 : errno) == EINTR) {
                }
            }
            // A file system that takes no locks: the set is written as
            // before there were turns, rather than not at all.
            if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) {
                Fd = fd;
                return;
            }
            if (err) {
                ::close(fd);
                throw EFileError(FileErrorMessage(TFileAction::faWrite, AFirstMember, err), err);
            }
        }
        if (StillNamed(fd, FPath)) {
            Fd = fd;
            return;
        }
        ::close(fd);  // removed by the run that held it: the name's next file
    }
}

void TSetLock::Release() {
    if (Fd < 0)
        return;
    if (StillNamed(Fd, FPath))
        ::unlink(FPath.c_str());
    ::close(Fd);
    Fd = -1;
}
