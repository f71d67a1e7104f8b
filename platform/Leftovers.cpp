// See Leftovers.h.
#include "platform/Leftovers.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAlphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether a process of that id exists (perhaps another user's).
bool ProcessExists(pid_t pid) {
    // Signal 0 delivers nothing and just tests the id; EPERM means the process exists but may not
    // be signalled by us.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

bool ParseTemporaryName(std::string_view AName, char AMark, pid_t& APid) {
    if (AName.size() < 3 + 1 + 1 + 6 || AName.substr(0, 3) != ".kb")
        return false;
    size_t i = 3;
    long long pid = 0;
    // Stopping after ten digits keeps the number well inside long long; the range check below then
    // refuses values above 0x7FFFFFFF.
    for (; i < AName.size() && AName[i] >= '0' && AName[i] <= '9' && i < 3 + 10; ++i)
        pid = pid * 10 + (AName[i] - '0');
    // The length test comes before AName[i] and keeps that index in range. In ".kb1234-aB3xY9" i
    // stops at 7, and 7 + 1 + 6 matches the 14 characters.
    if (i == 3 || pid <= 0 || pid > 0x7FFFFFFF || i + 1 + 6 != AName.size() || AName[i] != AMark)
        return false;
    for (size_t k = i + 1; k < AName.size(); ++k)
        if (!IsAlphanumeric(AName[k]))
            return false;
    APid = static_cast<pid_t>(pid);
    return true;
}

void RemoveLeftoverTemporaries(const std::string& AFolder) {
    DIR* folder = ::opendir(AFolder.c_str());
    if (!folder)
        return;
    const int dir = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        pid_t pid = 0;
        if (!ParseTemporaryName(entry->d_name, '-', pid) || pid == ::getpid() || ProcessExists(pid))
            continue;
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat open {}, named {};
        // A lock held elsewhere makes flock fail at once, and the file stays. After locking, the
        // name must still lead to the same inode and device, or a file that took the name
        // meanwhile would be deleted.
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == open.st_ino &&
            named.st_dev == open.st_dev)
            ::unlinkat(dir, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}
