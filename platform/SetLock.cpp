// See SetLock.h. A run that is done removes the lock file while it still
// holds the lock; a run that was waiting on that file then holds the lock
// of a file no longer named, so every run checks after locking that the
// name still leads to its file, and starts again when it does not.
//
// The record, after a header naming the run's process:
//   state o|n                      (o: the old set is the whole one; n: the new)
//   member <old inode> <new inode> <length>:<name> <length>:<kept name>
//   ...
//   end
// Names are absolute and may hold any byte, hence their lengths. A record
// without its end line was cut before any name changed, and is ignored.
#include "platform/SetLock.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeader = "kerbloom file set\n";

[[noreturn]] void NotOurs(const std::string& member, const std::string& lock) {
    throw EFileError("Cannot write " + QuoteForMessage(member) + ": " + QuoteForMessage(lock) +
                         ", where runs writing that name take turns, is not a file of yours that Kerbloom made (it "
                         "is a link, a folder, a file with a second name, another user's or one with other "
                         "content). Remove it or rename it, and try again.",
                     EEXIST);
}

// Opens the lock file (name in the folder open as dir, so that a folder
// whose path is near the system's limit still takes it), creating it when
// it is missing, and checks that it is a plain file of this user's with one
// name; its descriptor. lock names it in messages.
int OpenLockFile(const std::string& member, int dir, const std::string& name, const std::string& lock) {
    struct stat st {};
    // Anything but a regular file is refused before it is opened: opening a
    // device can act on it.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        NotOurs(member, lock);
    const int fd =
        ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP ||
            ((err == EACCES || err == EPERM) && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0))
            NotOurs(member, lock);
        throw EFileError(FileErrorMessage(TFileAction::faWrite, member, err), err);
    }
    // What it holds must be a record of ours, or nothing: a file of the
    // user's that happens to have the name is never written over.
    char start[kHeader.size()] = {};
    const ssize_t read = ::fstat(fd, &st) == 0 && st.st_size > 0 ? ::pread(fd, start, sizeof start, 0) : 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != ::geteuid() ||
        (read != 0 && std::string_view(start, static_cast<size_t>(std::max<ssize_t>(read, 0))) != kHeader)) {
        ::close(fd);
        NotOurs(member, lock);
    }
    return fd;
}

// Whether name in dir leads to the file open as fd.
bool StillNamed(int fd, int dir, const std::string& name) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Reads the record's fields in order; every read fails once one has.
class TRecordReader {
public:
    explicit TRecordReader(std::string_view text) : Text(text) {}

    bool Literal(std::string_view word) {
        Ok = Ok && Text.substr(Pos, word.size()) == word;
        Pos += Ok ? word.size() : 0;
        return Ok;
    }
    bool Number(uint64_t& value) {
        value = 0;
        const size_t start = Pos;
        while (Ok && Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9' && Pos - start < 20)
            value = value * 10 + static_cast<uint64_t>(Text[Pos++] - '0');
        Ok = Ok && Pos > start;
        return Ok;
    }
    bool Name(std::string& name) {
        uint64_t length = 0;
        if (!Number(length) || !Literal(":") || length > Text.size() - Pos)
            return Ok = false;
        name = std::string(Text.substr(Pos, static_cast<size_t>(length)));
        Pos += static_cast<size_t>(length);
        return true;
    }
    bool AtEnd() const { return Ok && Pos == Text.size(); }
    bool Next(std::string_view word) const { return Ok && Text.substr(Pos, word.size()) == word; }

private:
    std::string_view Text;
    size_t Pos = 0;
    bool Ok = true;
};

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n <= 0 || text.size() > (size_t(16) << 20))
            return n < 0 ? std::string() : text;
        text.append(chunk, static_cast<size_t>(n));
        at += n;
    }
}

// The whole file becomes text; on the disk too when sync (a record that
// must outlast a power cut).
bool WriteAll(int fd, const std::string& text, bool sync) {
    if (::ftruncate(fd, 0) != 0)
        return false;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return !sync || ::fdatasync(fd) == 0;
}

// The inode a name leads to (not following a link), or 0.
uint64_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Whether a record's member is one this program could have written: an
// absolute name, and a kept name of ours beside it.
bool Plausible(const TSetRecord& r) {
    pid_t pid = 0;
    return !r.Target.empty() && r.Target[0] == '/' &&
           (r.Kept.empty() || (ParentFolder(r.Kept) == ParentFolder(r.Target) &&
                               ParseTemporaryName(FileNameOf(r.Kept), '~', pid)));
}

// Puts a member back as the old set had it (whole == false) or drops its
// kept old file (whole == true). Only files that are still the recorded
// ones are touched.
void FinishMember(const TSetRecord& r, bool whole) {
    const uint64_t named = InodeOf(r.Target);
    const bool kept = !r.Kept.empty() && r.OldInode != 0 && InodeOf(r.Kept) == r.OldInode;
    if (whole) {
        if (kept && named != r.OldInode)
            ::unlink(r.Kept.c_str());
        return;
    }
    if (kept) {
        if (named == r.OldInode)
            ::unlink(r.Kept.c_str());  // never switched: the kept name was a second one
        else
            ::rename(r.Kept.c_str(), r.Target.c_str());
    } else if (r.Kept.empty() && named != 0 && named == r.NewInode) {
        ::unlink(r.Target.c_str());  // a name that had no file before
    }
}

// Acts on the record a run that ended midway left in the lock file.
void FinishCutSwitch(int fd) {
    const std::string text = ReadAll(fd);
    TRecordReader reader(text);
    uint64_t pid = 0;
    char state = 0;
    if (!reader.Literal(kHeader) || !reader.Literal("process ") || !reader.Number(pid) || !reader.Literal("\n") ||
        !reader.Literal("state "))
        return;
    if (reader.Next("o") || reader.Next("n"))
        state = reader.Next("o") ? 'o' : 'n';
    reader.Literal(std::string_view(&state, state ? 1 : 0));
    std::vector<TSetRecord> members;
    if (!state || !reader.Literal("\n"))
        return;
    while (reader.Next("member ")) {
        TSetRecord r;
        if (!reader.Literal("member ") || !reader.Number(r.OldInode) || !reader.Literal(" ") ||
            !reader.Number(r.NewInode) || !reader.Literal(" ") || !reader.Name(r.Target) || !reader.Literal(" ") ||
            !reader.Name(r.Kept) || !reader.Literal("\n"))
            return;
        if (!Plausible(r))
            return;
        members.push_back(std::move(r));
    }
    if (!reader.Literal("end\n") || !reader.AtEnd())
        return;
    for (const TSetRecord& r : members)
        FinishMember(r, state == 'n');
}

} // namespace

std::string SetLockPath(const std::string& AFirstMember) {
    const std::string folder = ParentFolder(AFirstMember);
    const std::string name = FileNameOf(AFirstMember);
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
    : FPath(SetLockPath(AFirstMember)), Name(FileNameOf(FPath)), Member(AFirstMember) {
    Dir = ::open(ParentFolder(AFirstMember).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Dir < 0)
        throw EFileError(FileErrorMessage(TFileAction::faWrite, AFirstMember, errno), errno);
    try {
        Take(AWaiting);
    } catch (...) {
        ::close(Dir);
        throw;
    }
}

void TSetLock::Take(const std::function<int()>& AWaiting) {
    const std::string& AFirstMember = Member;
    bool told = false;
    for (;;) {
        const int fd = OpenLockFile(AFirstMember, Dir, Name, FPath);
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
                Header();
                return;
            }
            if (err) {
                ::close(fd);
                throw EFileError(FileErrorMessage(TFileAction::faWrite, AFirstMember, err), err);
            }
        }
        if (StillNamed(fd, Dir, Name)) {
            Fd = fd;
            FinishCutSwitch(Fd);
            Header();
            return;
        }
        ::close(fd);  // removed by the run that held it: the name's next file
    }
}

void TSetLock::Header() {
    StateOffset = -1;
    WriteAll(Fd, std::string(kHeader) + "process " + std::to_string(::getpid()) + "\n", false);
}

void TSetLock::Record(const std::vector<TSetRecord>& ARecords) {
    std::string text = std::string(kHeader) + "process " + std::to_string(::getpid()) + "\nstate ";
    const long stateOffset = static_cast<long>(text.size());
    text += "o\n";
    for (const TSetRecord& r : ARecords)
        text += "member " + std::to_string(r.OldInode) + " " + std::to_string(r.NewInode) + " " +
                std::to_string(r.Target.size()) + ":" + r.Target + " " + std::to_string(r.Kept.size()) + ":" +
                r.Kept + "\n";
    text += "end\n";
    if (!WriteAll(Fd, text, true)) {
        const int err = errno ? errno : EIO;
        Header();
        throw EFileError(FileErrorMessage(TFileAction::faWrite, Member, err), err);
    }
    StateOffset = stateOffset;
}

void TSetLock::RecordWhole() {
    if (StateOffset < 0)
        return;
    // One byte, written in place: the record is the old set's or the new one's.
    if (::pwrite(Fd, "n", 1, StateOffset) == 1)
        ::fdatasync(Fd);
}

void TSetLock::Release() {
    if (Fd >= 0) {
        // A record that is kept stays, with its file, for the next run.
        if (!Keep && StillNamed(Fd, Dir, Name))
            ::unlinkat(Dir, Name.c_str(), 0);
        ::close(Fd);
        Fd = -1;
    }
    if (Dir >= 0)
        ::close(Dir);
    Dir = -1;
}
