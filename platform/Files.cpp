/*
 * Wraps the system's file calls for the rest of the program. The helpers that join and split paths
 * work on the text alone, while the existence and free-space checks ask the system on each call. A
 * failed read has FileErrorMessage turn an error number into text and throws both in an
 * EFileError, so a caller can test Code or show the message. The writers pass their bytes to a
 * TAtomicFile, which must be constructed, written and committed in that order.
 */
#include "Files.h"

#include "AtomicFile.h"
#include "Errors.h"
#include "Messages.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

std::string ProgramFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    // "/opt/app/tool" gives "/opt/app"; "/tool" needs its own case, since cutting at position 0
    // would leave an empty string.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder leaves the name relative; adding the slash would turn "a.txt" into "/a.txt",
    // a path in the root.
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a dangling link counts as missing, while a pipe or a device
    // counts as a file here. Any stat failure gives false, also one for lack of permission.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<uint64_t> FreeDiskBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. The casts come first so that the product is computed in 64 bits.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

std::string FileErrorMessage(TFileAction action, const std::string& path, int err) {
    std::string text;
    switch (action) {
    case TFileAction::faRead: text = "Cannot read " + QuoteForMessage(path) + ": "; break;
    case TFileAction::faWrite: text = "Cannot write " + QuoteForMessage(path) + ": "; break;
    case TFileAction::faCreateFolder: text = "Cannot create the folder " + QuoteForMessage(path) + ": "; break;
    }
    const std::string folder = QuoteForMessage(ParentFolder(path));
    const bool reading = action == TFileAction::faRead;
    switch (err) {
    case ENOENT:
        // When writing, a missing file is no error in itself, so ENOENT is put down to the parent
        // folder.
        return text + (reading ? "there is no such file. Check the name."
                               : "the folder " + folder + " does not exist. Create it or choose another folder.");
    case ENOTDIR:
        return text + "a part of the path is not a folder. Check the path.";
    case EACCES:
    case EPERM:
        // A folder we may not write to is the common case; say so when the
        // folder is there but refuses writing.
        if (!reading && DirectoryExists(ParentFolder(path)) && ::access(ParentFolder(path).c_str(), W_OK) != 0)
            return text + (ParentFolder(path) == "." ? std::string("the current folder") : "the folder " + folder) +
                   " is read-only (permission denied). Choose another folder or allow writing to it.";
        return text + "permission denied. Check the permissions of the file and of its folders.";
    case EROFS:
        return text + "the file system is read-only. Choose a folder on another one.";
    case ENOSPC:
    case EDQUOT:
        return text + "there is no space left on the device. Free some space or choose another folder.";
    case ENAMETOOLONG:
        return text + "the name is too long for the file system. Choose a shorter name.";
    case EEXIST:
        if (action == TFileAction::faCreateFolder) {
            struct stat st {};
            // lstat sees the link itself and stat its target, so success followed by failure marks
            // a dangling link. The link test must stand between them because the second call
            // reuses st.
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
                return text + "it is a symbolic link to something that does not exist. Create the folder it "
                              "points to, or choose another folder.";
            return text + "a file that is not a folder has that name. Choose another folder, or remove that file "
                          "first.";
        }
        return text + "a file of that name exists already. Choose another name, or remove that file first.";
    case EISDIR:
        return text + "it is a folder, not a file. Choose a file name.";
    case ErrNotRegularFile:
        return text + "it is not a regular file (but a named pipe, a device or a socket). Choose a regular file.";
    case ELOOP:
        return text + "the path has too many symbolic links. Check the path.";
    case EFBIG:
        return text + "the file is larger than the file system or the file-size limit (ulimit -f) allows. Choose a "
                      "smaller size, another folder or a higher limit.";
    default:
        return text + std::strerror(err) + ".";
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t maxBytes) {
    // Non-blocking, so that opening a named pipe does not wait for a writer;
    // regular files ignore the flag.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw EFileError(FileErrorMessage(TFileAction::faRead, path, errno), errno);
    struct stat st {};
    // The type is checked on the open descriptor, so it belongs to the very file that is read,
    // even if the path is renamed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : ErrNotRegularFile;
        ::close(fd);
        throw EFileError(FileErrorMessage(TFileAction::faRead, path, err), err);
    }
    // Closes the descriptor and hands back the exception for the caller to throw, so nothing may
    // use fd after it.
    auto tooLarge = [&] {
        ::close(fd);
        return EFileTooLarge("Cannot read " + QuoteForMessage(path) + ": it is larger than " +
                                 std::to_string(maxBytes) + " bytes, more than this file can be.",
                             EFBIG);
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        throw tooLarge();
    std::vector<uint8_t> bytes;
    // The size serves just as a capacity hint: the loop runs until read returns 0, so a file whose
    // size changed since fstat is still read to its end.
    bytes.reserve(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the number is saved first.
            int err = errno;
            ::close(fd);
            throw EFileError(FileErrorMessage(TFileAction::faRead, path, err), err);
        }
        if (n == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes)
            throw tooLarge();
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    TAtomicFile file(path, TAtomicMode::amReplace);
    file.Write(data, size);
    file.Commit();
}

bool WriteNewFileAtomically(const std::string& path, const void* data, size_t size) {
    try {
        TAtomicFile file(path, TAtomicMode::amCreateNew);
        file.Write(data, size);
        return file.Commit();
    } catch (const EFileError& e) {
        // EEXIST from any of the three steps means the name is taken and becomes false; other
        // errors go on to the caller with their original type.
        if (e.Code == EEXIST)
            return false;
        throw;
    }
}
