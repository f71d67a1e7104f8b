// kerbloom-cli writes a sheet, its motion vectors, its frame data and its
// animation as one set: a clash, a folder in the way, a full disk or a
// signal leaves the old set exactly as it was (bytes and permission bits)
// or the new set whole, never a mix and never a temporary file; and the
// failures around the write (a file-size limit, a folder that cannot be
// made, a result line that cannot be printed) are messages with exit 1.
#include "platform/Files.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The members of the set, as named beside "s.png".
const char* const kSet[] = {"s.png", "s_mv.png", "s.json", "s.gif"};

struct TFileState {
    std::vector<uint8_t> Bytes;
    mode_t Mode = 0;
    bool operator==(const TFileState&) const = default;
};
using TFolderState = std::map<std::string, TFileState>;

class CliSetTest : public TTempFolderTest {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        Set = (Dir / "set").string();
    }
    void TearDown() override {
        if (Mounted)
            ::umount2(Set.c_str(), MNT_DETACH);
        TTempFolderTest::TearDown();
    }

    // Every entry of the set's folder: a file's bytes and mode, a folder
    // with no bytes.
    TFolderState State() const {
        TFolderState state;
        for (const auto& e : fs::directory_iterator(Set)) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            TFileState& file = state[e.path().filename().string()];
            file.Mode = st.st_mode;
            if (S_ISREG(st.st_mode))
                file.Bytes = ReadWholeFile(e.path().string());
        }
        return state;
    }

    std::string In(const std::string& name) const { return (fs::path(Set) / name).string(); }

    // The options of a run writing the whole set.
    std::string SetArgs(const std::string& animation, bool overwrite, int seed = 5) const {
        return "--texture-size 64 --grid 4x4 --motion-vectors --seed " + std::to_string(seed) + " --output " +
               In("s.png") + " --animation " + In(animation) + (overwrite ? " --overwrite" : "");
    }

    // An old set of another seed, each member with its own mode. The first
    // is written by a run and kept; later ones are copies of it.
    void PutOldSet() {
        const fs::path kept = Dir / "old-set";
        if (!fs::exists(kept)) {
            TCliRun old = RunCli(SetArgs("s.gif", true, 1));
            ASSERT_EQ(old.ExitCode, 0) << old.Out;
            fs::create_directory(kept);
            for (const char* name : kSet)
                fs::copy_file(In(name), kept / name);
        } else {
            for (const char* name : kSet)
                fs::copy_file(kept / name, In(name), fs::copy_options::overwrite_existing);
        }
        const mode_t modes[] = {0600, 0640, 0604, 0660};
        for (size_t i = 0; i < std::size(kSet); ++i)
            ::chmod(In(kSet[i]).c_str(), modes[i]);
    }

    // After a run that began with before: exit 0 and the whole new set
    // (replaced members keep their modes), or not 0 and before unchanged.
    void ExpectOldOrWholeNew(const TFolderState& before, int exitCode, const std::string& label) const {
        const TFolderState after = State();
        if (exitCode != 0) {
            EXPECT_EQ(after, before) << label;
            return;
        }
        ASSERT_EQ(after.size(), std::size(kSet)) << label;
        for (const char* name : kSet) {
            ASSERT_TRUE(after.count(name)) << label << " " << name;
            EXPECT_FALSE(before.count(name) && after.at(name).Bytes == before.at(name).Bytes) << label << " " << name;
            if (before.count(name)) {
                EXPECT_EQ(after.at(name).Mode, before.at(name).Mode) << label << " " << name;
            }
        }
    }

    // The set's folder holds exactly what a run with the seed writes alone
    // (into a folder of its own, for comparison), byte for byte.
    void ExpectOnlyTheSetOfSeed(int seed) {
        const TFolderState after = State();
        const std::string set = Set;
        Set = (Dir / ("alone" + std::to_string(seed))).string();
        fs::create_directory(Set);
        ASSERT_EQ(RunCli(SetArgs("s.gif", false, seed)).ExitCode, 0);
        const TFolderState alone = State();
        Set = set;
        std::vector<std::string> names;
        for (const auto& [name, file] : after)
            names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"s.gif", "s.json", "s.png", "s_mv.png"}));  // kSet, sorted
        for (const auto& [name, file] : alone) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_TRUE(after.at(name).Bytes == file.Bytes) << name << " is not that run's";
        }
    }

    void Empty() const {
        for (const auto& e : fs::directory_iterator(Set))
            fs::remove_all(e.path());
    }

    std::string Set;
    bool Mounted = false;
};

// Clashes and things in the way, with and without --overwrite, all found
// before drawing: the old set (or nothing) stays, with only what was in the
// way beside it. A folder, a link to one or a named pipe is named as what it
// is at once, the sheet's name as each other member's: --overwrite would
// not help.
TEST_F(CliSetTest, ClashesAndFoldersInTheWayLeaveTheOldSet) {
    enum class TInTheWay { Nothing, Folder, LinkToFolder, Fifo };
    struct Case {
        std::string Animation;
        const char* Member;  // where something is in the way, or null
        TInTheWay What;
        bool Overwrite;
        const char* Words;
        int ExitCode = 1;  // a name the option cannot take is a usage error
        bool OldSet = false;  // an old set is there (always with --overwrite)
    };
    std::vector<Case> cases;
    for (bool overwrite : {false, true}) {
        for (const char* member : kSet) {
            cases.push_back({"s.gif", member, TInTheWay::Folder, overwrite, "it is a folder, not a file"});
            cases.push_back({"s.gif", member, TInTheWay::LinkToFolder, overwrite, "it is a folder, not a file"});
            cases.push_back({"s.gif", member, TInTheWay::Fifo, overwrite, "it is not a regular file"});
        }
        cases.push_back({"s.png", nullptr, TInTheWay::Nothing, overwrite, "the name of the sprite sheet itself"});
        cases.push_back(
            {"s_mv.png", nullptr, TInTheWay::Nothing, overwrite, "the name of a file written with the sprite sheet"});
        cases.push_back({"missing/a.gif", nullptr, TInTheWay::Nothing, overwrite, "does not exist"});
        cases.push_back({"s.json", nullptr, TInTheWay::Nothing, overwrite, "must end in .webp", 2});
    }
    // The sheet alone, without --overwrite, is refused as existing.
    cases.push_back(
        {"s.gif", nullptr, TInTheWay::Nothing, false, "exists already. Choose another name, or pass --overwrite", 1, true});
    fs::create_directory(Set);
    fs::create_directory(Dir / "elsewhere");
    for (const Case& c : cases) {
        const char* kinds[] = {"", " folder ", " link to a folder ", " named pipe "};
        const std::string label = c.Animation + (c.Member ? kinds[static_cast<int>(c.What)] + std::string(c.Member) : "") +
                                  (c.Overwrite ? " --overwrite" : "");
        Empty();
        if (c.Overwrite || c.OldSet)
            PutOldSet();
        if (c.Member) {
            fs::remove(In(c.Member));
            if (c.What == TInTheWay::Folder)
                fs::create_directory(In(c.Member));
            else if (c.What == TInTheWay::LinkToFolder)
                fs::create_directory_symlink(Dir / "elsewhere", In(c.Member));
            else
                ASSERT_EQ(::mkfifo(In(c.Member).c_str(), 0644), 0);
        }
        const TFolderState before = State();
        TCliRun run = RunCli(SetArgs(c.Animation, c.Overwrite));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << label << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.Words), std::string::npos) << label << "\n" << run.Out;
        EXPECT_EQ(State(), before) << label;
    }
}

// A disk that fills, or a file-size limit, at each file of the set: the
// old set or, when the space sufficed, the new one. The members are written
// in order and take about 5, 10, 8 and 3 KiB (2, 3, 2 and 1 pages): the
// limits and the sizes of a small file system step the failure through
// them.
TEST_F(CliSetTest, AFullDiskAtEachFileLeavesTheOldSetOrTheWholeNewOne) {
    fs::create_directory(Set);
    for (bool overwrite : {false, true}) {
        // ulimit -f counts 1024-byte blocks.
        for (int limit : {4, 8, 16}) {
            Empty();
            if (overwrite)
                PutOldSet();
            const TFolderState before = State();
            TCliRun run = RunCli(SetArgs("s.gif", overwrite), "ulimit -f " + std::to_string(limit) + "; ");
            const std::string label = "ulimit -f " + std::to_string(limit) + (overwrite ? " --overwrite" : "");
            if (limit < 16) {
                EXPECT_EQ(run.ExitCode, 1) << label << "\n" << run.Out;
                EXPECT_NE(run.Out.find("file-size limit (ulimit -f)"), std::string::npos) << run.Out;
            }
            ExpectOldOrWholeNew(before, run.ExitCode, label);
        }
    }

    if (::mount("tmpfs", Set.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no small file system can be mounted here (needs root)";
    Mounted = true;
    int failed = 0, written = 0;
    for (bool overwrite : {false, true}) {
        for (int kib : {4, 12, 24, 28, 48}) {
            Empty();
            ASSERT_EQ(::mount("tmpfs", Set.c_str(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
            if (overwrite)
                PutOldSet();
            const TFolderState before = State();
            size_t used = 0;
            for (const auto& [name, file] : before)
                used += (file.Bytes.size() + 4095) / 4096 * 4096;
            const std::string size = "size=" + std::to_string(used / 1024 + kib) + "k";
            ASSERT_EQ(::mount("tmpfs", Set.c_str(), "tmpfs", MS_REMOUNT, size.c_str()), 0) << size;
            TCliRun run = RunCli(SetArgs("s.gif", overwrite));
            const std::string label = size + (overwrite ? " --overwrite" : "");
            if (run.ExitCode != 0) {
                ++failed;
                EXPECT_NE(run.Out.find("no space left on the device"), std::string::npos) << label << run.Out;
            } else {
                ++written;
            }
            ExpectOldOrWholeNew(before, run.ExitCode, label);
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(written, 0);
}

// SIGTERM while the set is drawn, written or linked in: the old set or the
// new one whole, and no temporary file.
TEST_F(CliSetTest, SigtermAtAnyMomentLeavesTheOldSetOrTheWholeNewOne) {
    fs::create_directory(Set);
    PutOldSet();
    const std::string sheet = In("s.png");
    const std::string animation = In("s.gif");
    for (int delayMs : {100, 400, 700, 1000, 1300, 1600, 2000}) {
        const TFolderState before = State();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl("./kerbloom-cli", "kerbloom-cli", "--texture-size", "1024", "--grid", "8x8", "--motion-vectors",
                    "--seed", std::to_string(delayMs).c_str(), "--overwrite", "--output", sheet.c_str(),
                    "--animation", animation.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool whole = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const TFolderState after = State();
        if (after == before) {
            EXPECT_TRUE(WIFSIGNALED(status) || !whole) << delayMs << " status " << status;
        } else {
            // Ended by the signal after the switch, or done before it came.
            ExpectOldOrWholeNew(before, 0, "SIGTERM after " + std::to_string(delayMs) + " ms");
        }
    }
}

// Renames slowed to this many microseconds each, where strace can do it;
// the launcher for RunCli, or empty.
std::string SlowRenames(int microseconds) {
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        return {};
    const std::string calls = "rename,renameat,renameat2";
    // LeakSanitizer cannot work under ptrace: a sanitized run under strace
    // leaves the leak check out.
    return "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -o /dev/null -e trace=" +
           calls + " -e inject=" + calls + ":delay_exit=" + std::to_string(microseconds);
}

// Whether another process holds the lock of the set named path.
bool LockHeld(const std::string& lock) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Waits until the run ARun holds the lock file ALock; fails if the run ends
// first.
void WaitForLock(std::future<TCliRun>& ARun, const std::string& ALock) {
    while (!LockHeld(ALock)) {
        ASSERT_NE(ARun.wait_for(std::chrono::milliseconds(2)), std::future_status::ready)
            << "the first run ended without holding the set's lock\n" << ARun.get().Out;
    }
}

// Two runs writing one set with --overwrite at once, the first with its
// renames slowed to 0.3 s each: the second, started while the first's names
// change, waits for them, then switches its own. Both succeed and the names
// hold the second run's whole set, byte for byte as a run alone writes it.
TEST_F(CliSetTest, TwoRunsOnOneNameLeaveOneRunsWholeSet) {
    const std::string slow = SlowRenames(300000);
    if (slow.empty())
        GTEST_SKIP() << "strace is not available";
    fs::create_directory(Set);
    PutOldSet();
    const std::string lock = In(".s.png.kblock");
    auto first = std::async(std::launch::async, [&] { return RunCli(SetArgs("s.gif", true, 11), "", slow); });
    // Until the first holds the set's lock, its names do not change.
    ASSERT_NO_FATAL_FAILURE(WaitForLock(first, lock));
    const TCliRun second = RunCli(SetArgs("s.gif", true, 12));
    const TCliRun firstRun = first.get();
    EXPECT_EQ(firstRun.ExitCode, 0) << firstRun.Out;
    EXPECT_EQ(second.ExitCode, 0) << second.Out;
    ExpectOnlyTheSetOfSeed(12);
}

// A run killed (SIGKILL) while its slowed names change, then a later run
// on the same name: what the killed run left is cleared (the old files it
// kept, its temporaries, its lock file), and the folder holds the later
// run's whole set and nothing else.
TEST_F(CliSetTest, ARunAfterAKilledOneLeavesOnlyItsWholeSet) {
    const std::string slow = SlowRenames(300000);
    if (slow.empty())
        GTEST_SKIP() << "strace is not available";
    fs::create_directory(Set);
    PutOldSet();
    const std::string lock = In(".s.png.kblock");
    auto first = std::async(std::launch::async, [&] { return RunCli(SetArgs("s.gif", true, 11), "", slow); });
    ASSERT_NO_FATAL_FAILURE(WaitForLock(first, lock));
    // Its lock file names its process (once it has written its header, just
    // after taking the lock); it is killed amid its renames.
    std::string text;
    while (text.find("process ") == std::string::npos || text.find('\n', text.find("process ")) == std::string::npos) {
        ASSERT_NE(first.wait_for(std::chrono::milliseconds(2)), std::future_status::ready)
            << "the first run ended before its lock file named it\n" << first.get().Out;
        const std::vector<uint8_t> record = ReadWholeFile(lock);
        text.assign(record.begin(), record.end());
    }
    const pid_t pid = static_cast<pid_t>(std::stol(text.substr(text.find("process ") + 8)));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_NE(first.get().ExitCode, 0);

    const TCliRun later = RunCli(SetArgs("s.gif", true, 12));
    EXPECT_EQ(later.ExitCode, 0) << later.Out;
    ExpectOnlyTheSetOfSeed(12);
}

// Failures around the write that ended the run unannounced, blamed the
// wrong cause, or went unreported: each a message and exit code 1.
TEST_F(CliSetTest, FailuresAroundTheWriteAreMessagesWithExitOne) {
    fs::create_directory(Set);
    fs::create_symlink(Dir / "nowhere", In("dangling"));
    WriteFileAtomically(In("file"), "x", 1);
    struct Case {
        std::string Args;
        std::string Prefix;
        const char* Words;
    };
    std::vector<Case> cases = {
        {"--output " + In("big.png"), "ulimit -f 4; ", "file-size limit (ulimit -f)"},
        {"--output-dir " + In("dangling"), "", "symbolic link to something that does not exist"},
        {"--output-dir " + In("file"), "", "a file that is not a folder has that name"},
        {"--output-dir " + In("missing/out"), "", "does not exist"},
        {"--output " + In("full.png") + " >/dev/full", "", "Cannot write to standard output (No space left"},
        {"--output " + In("closed.png") + " >&-", "", "Cannot write to standard output (Bad file descriptor)"},
    };
    if (::geteuid() != 0) {  // root writes anywhere
        // The program reached from the read-only folder as ./kerbloom-cli.
        fs::create_directory(In("readonly"));
        fs::create_symlink(fs::current_path() / "kerbloom-cli", In("readonly/kerbloom-cli"));
        fs::permissions(In("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"--output-dir " + In("readonly/out"), "", "is read-only (permission denied)"});
        cases.push_back({"--output-dir out", "cd " + In("readonly") + " && ", "the current folder is read-only"});
    }
    // A read-only file system, where one can be mounted.
    fs::create_directory(In("ro"));
    if (::mount("tmpfs", In("ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0)
        cases.push_back({"--output-dir " + In("ro/out"), "", "the file system is read-only"});
    for (const Case& c : cases) {
        TCliRun run = RunCli("--texture-size 64 --grid 4x4 " + c.Args, c.Prefix);
        EXPECT_EQ(run.ExitCode, 1) << c.Args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.Words), std::string::npos) << c.Args << "\n" << run.Out;
    }
    // The sheets whose path could not be printed were written whole.
    EXPECT_TRUE(fs::exists(In("full.png")) && fs::exists(In("full.json")));
    EXPECT_FALSE(fs::exists(In("big.png")));

    ::umount2(In("ro").c_str(), MNT_DETACH);
}

} // namespace
