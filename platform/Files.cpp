#include "Files.h"

#include "Errors.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Writes data into a fresh temporary file next to path; returns its name.
std::string WriteTemporaryBeside(const std::string& path, const void* data, size_t size) {
    std::string tmpl = path + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EFileError("Cannot create file \"" + path + "\". " + ErrnoText(errno));
    std::string tmpName(name.data());
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    int err = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (!err && ::fsync(fd) != 0)
        err = errno;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(tmpName.c_str());
        throw EFileError("Cannot write file \"" + path + "\". " + ErrnoText(err));
    }
    return tmpName;
}

} // namespace

std::string ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFileError("Cannot open file \"" + path + "\". " + ErrnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFileError("Cannot open file \"" + path + "\". It is not a regular file.");
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw EFileError("Cannot read file \"" + path + "\". " + ErrnoText(err));
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    std::string tmp = WriteTemporaryBeside(path, data, size);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw EFileError("Cannot write file \"" + path + "\". " + ErrnoText(err));
    }
}

bool WriteNewFileAtomically(const std::string& path, const void* data, size_t size) {
    if (FileExists(path))
        return false;
    std::string tmp = WriteTemporaryBeside(path, data, size);
    // link() fails with EEXIST when the name was taken meanwhile, so a file
    // someone else created is never replaced.
    if (::link(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        if (err == EEXIST)
            return false;
        throw EFileError("Cannot write file \"" + path + "\". " + ErrnoText(err));
    }
    ::unlink(tmp.c_str());
    return true;
}
