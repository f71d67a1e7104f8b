// See AtomicFile.h. The temporary names that exist at any moment are kept
// in a fixed table that the signal handler can walk without allocating.
#include "AtomicFile.h"

#include "Errors.h"
#include "CleanupSignals.h"
#include "Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One temporary name the handler removes. State: 0 free, 1 claimed (Path
// not yet a file's name), 2 Path names a file to remove.
struct TTemporaryName {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the state");

// A set of files (FileSet.h) has a few members, each with a name here while
// it is written, and a batch writes one set while the next is checked. A
// volumetric 16x16 sheet's volume files are 256 members of one set.
constexpr int kTemporaryNames = 640;
TTemporaryName TemporaryNames[kTemporaryNames];
// The folders made for a set's members (TFileSet::AddFolder), removed after
// the temporary files when they are empty.
constexpr int kMadeFolders = 16;
TTemporaryName MadeFolders[kMadeFolders];
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the hold of TSignalsHeld stands: 0 none, 1 held, 2 held and a
// signal came (PendingSignal), 3 the program is ending on a signal.
std::atomic<int> HoldState{0};
std::atomic<int> PendingSignal{0};
std::mutex HoldMutex;

std::atomic<bool> ForceNamed{false};

void RemoveTemporaryFiles() {
    for (TTemporaryName& t : TemporaryNames)
        if (t.State.load() == 2)
            ::unlink(t.Path);
    for (TTemporaryName& f : MadeFolders)
        if (f.State.load() == 2)
            ::rmdir(f.Path);
}

// The default action now: the program ends as the signal asked.
void EndWithSignal(int sig) {
    RemoveTemporaryFiles();
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::raise(sig);
    // Outside the handler the signal may be blocked in this thread; inside
    // it, it stays pending until the handler returns.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

extern "C" void RemoveTemporaryFilesAndReraise(int sig) {
    const int savedErrno = errno;
    int expected = 1;
    if (HoldState.compare_exchange_strong(expected, 2)) {
        PendingSignal.store(sig);  // the set ends its switch, then the program ends
    } else if (expected == 0) {
        HoldState.store(3);
        EndWithSignal(sig);
    }
    // 2 or 3: one signal is acted on already.
    errno = savedErrno;
}

// Blocks the cleanup signals while a temporary name comes into being and
// is recorded, so that no signal falls between the two.
class TBlockCleanupSignals {
public:
    TBlockCleanupSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals)
            sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &Previous);
    }
    ~TBlockCleanupSignals() { ::pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }

private:
    sigset_t Previous;
};

int ClaimTemporaryName() {
    for (int i = 0; i < kTemporaryNames; ++i) {
        int expected = 0;
        if (TemporaryNames[i].State.compare_exchange_strong(expected, 1))
            return i;
    }
    return -1;
}

void ReleaseTemporaryName(int slot) {
    if (slot >= 0)
        TemporaryNames[slot].State.store(0);
}

} // namespace

int RecordMadeFolder(const std::string& APath) {
    if (APath.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kMadeFolders; ++i) {
        int expected = 0;
        if (MadeFolders[i].State.compare_exchange_strong(expected, 1)) {
            std::memcpy(MadeFolders[i].Path, APath.c_str(), APath.size() + 1);
            MadeFolders[i].State.store(2);
            return i;
        }
    }
    return -1;
}

void ForgetMadeFolder(int ASlot) {
    if (ASlot >= 0 && ASlot < kMadeFolders)
        MadeFolders[ASlot].State.store(0);
}

namespace {

// Six characters of [A-Za-z0-9] for a temporary name.
std::string RandomSuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u +
                        static_cast<unsigned>(::time(nullptr));
        for (unsigned char& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<unsigned char>(seed >> 16);
        }
    }
    std::string out;
    for (unsigned char b : bytes)
        out += kChars[b % (sizeof kChars - 1)];
    return out;
}

// ".kb", this process's id and the mark of the kind of name (Leftovers.h).
std::string TemporaryPrefix(char mark) {
    return ".kb" + std::to_string(::getpid()) + mark;
}

// A temporary is locked (shared) while it is open, so that a later run can
// tell, where process ids do not (another host, another process-id space),
// that its writer is alive: it cannot lock the file exclusively.
void MarkInUse(int fd) {
    ::flock(fd, LOCK_SH | LOCK_NB);
}

mode_t NewFileMode() {
    // The umask can only be read by setting it; put it straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0644 & ~mask;
}

[[noreturn]] void Fail(TFileAction action, const std::string& path, int err) {
    throw EFileError(FileErrorMessage(action, path, err), err);
}

bool UnnamedFilesUnsupported(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

} // namespace

// Installed the first time a temporary name or a set exists, and only over
// the default action: a program that handles or ignores these signals
// itself keeps its own behaviour.
void InstallCleanupHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kCleanupSignals) {
            struct sigaction current {};
            if (::sigaction(sig, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
                current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryFilesAndReraise;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(sig, &action, nullptr);
        }
    });
}

TSignalsHeld::TSignalsHeld() {
    HoldMutex.lock();
    int expected = 0;
    while (!HoldState.compare_exchange_strong(expected, 1)) {
        // Another thread's signal is ending the program: wait for the end
        // rather than start a switch it would cut in two.
        ::pause();
        expected = 0;
    }
}

TSignalsHeld::~TSignalsHeld() {
    const int state = HoldState.exchange(0);
    HoldMutex.unlock();
    if (state == 2) {
        HoldState.store(3);
        EndWithSignal(PendingSignal.load());
    }
}

namespace {

// A hidden name with the mark in folder; where the process id would take
// the path past the system's limit, the short name without it, which a
// name the folder takes always fits (".kb" and six characters), though a
// later run cannot tell whose it is.
std::string HiddenNameWith(const std::string& folder, char mark) {
    const std::string name = JoinPath(folder, TemporaryPrefix(mark) + RandomSuffix());
    return name.size() < PATH_MAX ? name : JoinPath(folder, ".kb" + RandomSuffix());
}

} // namespace

std::string HiddenNameIn(const std::string& folder) {
    return HiddenNameWith(folder, '-');
}

std::string KeptNameIn(const std::string& folder) {
    return HiddenNameWith(folder, '~');
}

void TAtomicFile::ForceNamedTemporaryForTesting(bool force) {
    ForceNamed.store(force);
}

TAtomicFile::TAtomicFile(const std::string& path, TAtomicMode mode)
    : FPath(path), Folder(ParentFolder(path)), Mode(mode) {
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        Fail(TFileAction::faWrite, path, EISDIR);

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // A folder is named as one whatever the mode: "exists already"
        // would send the user looking for a file.
        // A named pipe or a device likewise, since replacing it would fail.
        if (S_ISDIR(st.st_mode))
            Fail(TFileAction::faWrite, path, EISDIR);
        if (!S_ISREG(st.st_mode))
            Fail(TFileAction::faWrite, path, ErrNotRegularFile);
        if (mode == TAtomicMode::amCreateNew)
            Fail(TFileAction::faWrite, path, EEXIST);
    } else if (errno != ENOENT) {
        Fail(TFileAction::faWrite, path, errno);
    } else if (::lstat(path.c_str(), &st) == 0) {
        // A link to nothing: it counts as a name that is taken.
        if (mode == TAtomicMode::amCreateNew)
            Fail(TFileAction::faWrite, path, EEXIST);
    } else {
        struct stat folder {};
        if (::stat(Folder.c_str(), &folder) != 0)
            Fail(TFileAction::faWrite, path, errno);
        if (!S_ISDIR(folder.st_mode))
            Fail(TFileAction::faWrite, path, ENOTDIR);
    }
    const long nameMax = ::pathconf(Folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && name.size() > static_cast<size_t>(nameMax))
        Fail(TFileAction::faWrite, path, ENAMETOOLONG);

    if (!ForceNamed.load()) {
        Fd = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (Fd >= 0) {
            MarkInUse(Fd);
            return;
        }
        if (!UnnamedFilesUnsupported(errno))
            Fail(TFileAction::faWrite, path, errno);
    }

    std::string pattern = JoinPath(Folder, TemporaryPrefix('-') + "XXXXXX");
    if (pattern.size() >= sizeof TemporaryNames[0].Path)
        pattern = JoinPath(Folder, ".kbXXXXXX");  // as HiddenNameIn does
    if (pattern.size() >= sizeof TemporaryNames[0].Path)
        Fail(TFileAction::faWrite, path, ENAMETOOLONG);
    InstallCleanupHandler();
    TBlockCleanupSignals blocked;
    // More temporary files at once than the table holds would be one that a
    // signal leaves behind: refused instead.
    Slot = ClaimTemporaryName();
    if (Slot < 0)
        Fail(TFileAction::faWrite, path, EMFILE);
    char* buffer = TemporaryNames[Slot].Path;
    std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
    Fd = ::mkostemp(buffer, O_CLOEXEC);
    if (Fd < 0) {
        const int err = errno;
        ReleaseTemporaryName(Slot);
        Slot = -1;
        Fail(TFileAction::faWrite, path, err);
    }
    TemporaryNames[Slot].State.store(2);
    MarkInUse(Fd);
    // mkostemp makes the file 0600; it is to be an ordinary new file.
    ::fchmod(Fd, NewFileMode());
}

TAtomicFile::~TAtomicFile() {
    CloseAndForget();
}

void TAtomicFile::CloseAndForget() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    if (Slot >= 0) {
        ::unlink(TemporaryNames[Slot].Path);
        ReleaseTemporaryName(Slot);
        Slot = -1;
    }
}

void TAtomicFile::Forget() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    ReleaseTemporaryName(Slot);
    Slot = -1;
}

void TAtomicFile::Write(const void* data, size_t size) {
    if (Fd < 0)
        Fail(TFileAction::faWrite, FPath, EBADF);
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(Fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(TFileAction::faWrite, FPath, n < 0 ? errno : ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

namespace {

// Gives the unnamed file fd the name, or the error number.
int LinkUnnamedFile(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Without /proc, the descriptor itself (needs a privilege).
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
        ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

} // namespace

std::string TAtomicFile::FlushUnderHiddenName() {
    if (Fd < 0)
        Fail(TFileAction::faWrite, FPath, EBADF);
    if (::fsync(Fd) != 0)
        Fail(TFileAction::faWrite, FPath, errno);
    if (Slot >= 0)
        return TemporaryNames[Slot].Path;
    TBlockCleanupSignals blocked;
    InstallCleanupHandler();
    Slot = ClaimTemporaryName();
    if (Slot < 0)
        Fail(TFileAction::faWrite, FPath, ENFILE);
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        const std::string temp = HiddenNameIn(Folder);
        if (temp.size() >= sizeof TemporaryNames[0].Path) {
            err = ENAMETOOLONG;
            break;
        }
        std::memcpy(TemporaryNames[Slot].Path, temp.c_str(), temp.size() + 1);
        err = LinkUnnamedFile(Fd, temp);
    }
    if (err) {
        ReleaseTemporaryName(Slot);
        Slot = -1;
        Fail(TFileAction::faWrite, FPath, err);
    }
    TemporaryNames[Slot].State.store(2);
    return TemporaryNames[Slot].Path;
}

bool TAtomicFile::Commit() {
    if (Fd < 0)
        Fail(TFileAction::faWrite, FPath, EBADF);
    auto failWith = [&](int err) {
        CloseAndForget();
        Fail(TFileAction::faWrite, FPath, err);
    };

    if (Mode == TAtomicMode::amCreateNew && Slot < 0) {
        // The unnamed file takes the name directly: a link never replaces.
        if (::fsync(Fd) != 0)
            failWith(errno);
        const int err = LinkUnnamedFile(Fd, FPath);
        if (err == EEXIST) {
            CloseAndForget();
            return false;
        }
        if (err)
            failWith(err);
        CloseAndForget();
        return true;
    }

    std::string temp;
    try {
        temp = FlushUnderHiddenName();
    } catch (...) {
        CloseAndForget();
        throw;
    }
    if (Mode == TAtomicMode::amReplace) {
        struct stat replaced {};
        if (::stat(FPath.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
            ::fchmod(Fd, replaced.st_mode & 0777);
        if (::rename(temp.c_str(), FPath.c_str()) != 0)
            failWith(errno);
        Forget();
        return true;
    }
    int err = ::link(temp.c_str(), FPath.c_str()) == 0 ? 0 : errno;
    if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
        // No hard links on this file system: a rename that refuses to replace.
        err = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, FPath.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (err == 0)
            Forget();
    }
    if (err == EEXIST) {
        CloseAndForget();
        return false;
    }
    if (err)
        failWith(err);
    CloseAndForget();  // removes the temporary name; the file keeps its new one
    return true;
}
