// Files written as one set: at every point where the write can fail or a
// signal can end the program, the folder holds the old set (bytes and
// permission bits as they were) or the new set whole, and no temporary
// file; with both kinds of temporary file.
#include "platform/FileSet.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "tests/support/BothTemporaries.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kMembers[] = {"a.png", "a_mv.png", "a.json"};
const mode_t kOldModes[] = {0600, 0640, 0604};

enum class TOutcome { Old, New };

class FileSetTest : public TBothTemporariesTest {
protected:
    std::string Text(const std::string& name) const {
        auto bytes = ReadWholeFile(P(name.c_str()));
        return std::string(bytes.begin(), bytes.end());
    }
    mode_t Mode(const std::string& name) const {
        struct stat st {};
        return ::stat(P(name.c_str()).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    void PutOldSet() const {
        for (size_t i = 0; i < std::size(kMembers); ++i) {
            const std::string text = std::string("old ") + kMembers[i];
            WriteFileAtomically(P(kMembers[i]), text.data(), text.size());
            ::chmod(P(kMembers[i]).c_str(), kOldModes[i]);
        }
    }

    // Writes the new set, each member's text ATag and its name; 0 when
    // committed, 1 after EFileError.
    int WriteNewSet(TAtomicMode mode, const TFileSetHook& hook, const char* tag = "new") const {
        try {
            TFileSet set(mode, hook);
            for (const char* name : kMembers)
                set.Add(P(name));
            for (size_t i = 0; i < std::size(kMembers); ++i) {
                const std::string text = std::string(tag) + " " + kMembers[i];
                set.Write(i, text.data(), text.size());
            }
            return set.Commit() ? 0 : 3;
        } catch (const EFileError&) {
            return 1;
        }
    }

    // The folder holds exactly the set expected, with its bytes and modes.
    void ExpectSet(TOutcome outcome, bool replace, const std::string& label) const {
        ExpectSetOf(outcome == TOutcome::New ? "new" : "old", replace, label);
    }

    // The same for the set whose texts begin with ATag ("old": the old set,
    // or nothing when there was none).
    void ExpectSetOf(const std::string& tag, bool replace, const std::string& label) const {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        const bool any = tag != "old" || replace;
        std::set<std::string> expected;
        if (any)
            expected = std::set<std::string>(std::begin(kMembers), std::end(kMembers));
        EXPECT_EQ(Names(), expected) << label;
        if (!any)
            return;
        for (size_t i = 0; i < std::size(kMembers); ++i) {
            EXPECT_EQ(Text(kMembers[i]), tag + " " + kMembers[i]) << label;
            EXPECT_EQ(Mode(kMembers[i]), replace ? kOldModes[i] : (0644 & ~mask)) << label << " " << kMembers[i];
        }
    }
};

// Each step of each member fails (a full disk, say) or is where SIGTERM
// comes, with and without replacing an old set. A failure always leaves
// the old set; a signal before Commit leaves the old set, one during it
// waits for the new set to be whole.
TEST_P(FileSetTest, EveryFailureOrSignalLeavesTheOldSetOrTheWholeNewOne) {
    struct Case {
        TFileSetStep Step;
        size_t Member;
        bool Signal;
        TOutcome Outcome;
    };
    std::vector<Case> cases;
    for (bool signal : {false, true}) {
        for (TFileSetStep step : {TFileSetStep::fsOpen, TFileSetStep::fsWrite, TFileSetStep::fsPrepare,
                                  TFileSetStep::fsSwitch})
            for (size_t member = 0; member < std::size(kMembers); ++member) {
                const bool inCommit = step == TFileSetStep::fsPrepare || step == TFileSetStep::fsSwitch;
                cases.push_back({step, member, signal, signal && inCommit ? TOutcome::New : TOutcome::Old});
            }
        cases.push_back(
            {TFileSetStep::fsDone, std::size(kMembers), signal, signal ? TOutcome::New : TOutcome::Old});
    }
    for (bool replace : {false, true}) {
        for (const Case& c : cases) {
            const std::string label = std::string(replace ? "replace" : "new") + " step " +
                                      std::to_string(static_cast<int>(c.Step)) + " member " +
                                      std::to_string(c.Member) + (c.Signal ? " SIGTERM" : " ENOSPC");
            if (replace)
                PutOldSet();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const TFileSetHook hook = [&c](TFileSetStep step, size_t member) {
                    if (step != c.Step || member != c.Member)
                        return 0;
                    if (!c.Signal)
                        return ENOSPC;
                    ::raise(SIGTERM);
                    return 0;
                };
                ::_exit(WriteNewSet(replace ? TAtomicMode::amReplace : TAtomicMode::amCreateNew, hook));
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (c.Signal)
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << label << " status " << status;
            else
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << label << " status " << status;
            ExpectSet(c.Outcome, replace, label);
            for (const std::string& name : Names())
                fs::remove(Dir / name);
        }
    }
    // And with nothing in the way, the new set, with the old modes.
    PutOldSet();
    EXPECT_EQ(WriteNewSet(TAtomicMode::amReplace, {}), 0);
    ExpectSet(TOutcome::New, true, "replaced");
}

// What is refused when a member is added, and a name taken between adding
// and committing: nothing of the set is written, what was there stays.
TEST_P(FileSetTest, ClashesAreRefusedAndATakenNameTakesNothing) {
    fs::create_directory(Dir / "sub");
    for (TAtomicMode mode : {TAtomicMode::amCreateNew, TAtomicMode::amReplace}) {
        for (const char* member : kMembers) {
            fs::create_directory(Dir / member);
            EXPECT_EQ(WriteNewSet(mode, {}), 1) << member;
            fs::remove(Dir / member);
            EXPECT_EQ(Names(), std::set<std::string>{"sub"}) << member;
        }
        TFileSet set(mode);
        set.Add(P("a.png"));
        for (const std::string& same : {P("a.png"), (Dir / "sub" / ".." / "a.png").string()}) {
            EXPECT_EQ(set.Find(same), 0u) << same;
            try {
                set.Add(same);
                ADD_FAILURE() << same << " was added twice";
            } catch (const EFileError& e) {
                EXPECT_EQ(e.Code, EEXIST) << same;
            }
        }
        EXPECT_EQ(set.Find(P("sub/a.png")), TFileSet::npos);
    }

    TFileSet late(TAtomicMode::amCreateNew);
    for (const char* name : kMembers)
        late.Add(P(name));
    for (size_t i = 0; i < std::size(kMembers); ++i)
        late.Write(i, "mine", 4);
    WriteFileAtomically(P("a_mv.png"), "theirs", 6);
    EXPECT_FALSE(late.Commit());
    EXPECT_EQ(late.TakenMember(), 1u);
    EXPECT_EQ(Names(), (std::set<std::string>{"sub", "a_mv.png"}));
    EXPECT_EQ(Text("a_mv.png"), "theirs");
}

// Two runs writing one set at once, the first held between two of its
// renames as a slow disk or a busy machine may hold it: the second waits
// until the first's names have changed, then switches its own. Both
// succeed, the names hold the second run's whole set, and neither leaves a
// file behind.
TEST_P(FileSetTest, TwoRunsOnOneNameTakeTurns) {
    PutOldSet();
    int paused[2], go[2], waiting[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(paused[0]);
        ::close(go[1]);
        const TFileSetHook hook = [&](TFileSetStep step, size_t member) {
            if (step == TFileSetStep::fsSwitch && member == 1) {
                char c = 'p';
                if (::write(paused[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
                    return EIO;
            }
            return 0;
        };
        ::_exit(WriteNewSet(TAtomicMode::amReplace, hook, "first"));
    }
    ::close(paused[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(paused[0], &c, 1), 1);  // the first has switched its last member and waits
    ASSERT_EQ(::pipe(waiting), 0);
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::close(waiting[0]);
        ::close(go[1]);
        const TFileSetHook hook = [&](TFileSetStep step, size_t) {
            char w = 'w';
            if (step == TFileSetStep::fsWait && ::write(waiting[1], &w, 1) != 1)
                return EIO;
            return 0;
        };
        ::_exit(WriteNewSet(TAtomicMode::amReplace, hook, "second"));
    }
    ::close(waiting[1]);
    // The second says it waits, or ends without waiting (the pipe closes).
    const ssize_t waited = ::read(waiting[0], &c, 1);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int firstStatus = 0, secondStatus = 0;
    ASSERT_EQ(::waitpid(first, &firstStatus, 0), first);
    ASSERT_EQ(::waitpid(second, &secondStatus, 0), second);
    for (int fd : {paused[0], go[1], waiting[0]})
        ::close(fd);
    EXPECT_EQ(waited, 1) << "the second run did not wait for the first";
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
    ExpectSetOf("second", true, "second after first");
}

// A run killed (SIGKILL) at each point of its write over an old set, then a
// later run on the same name that fails itself (a full disk as it
// prepares): the later run puts the old set back where the killed one's
// switch was cut, keeps the new set where it was whole, and removes every
// temporary the killed run left, its lock file too. Then a run that
// succeeds writes its whole set beside nothing else.
TEST_P(FileSetTest, ALaterRunClearsWhatAKilledRunLeft) {
    struct Case {
        TFileSetStep Step;
        size_t Member;
        const char* Left;  // the set the names hold once the later run is done
    };
    const size_t all = std::size(kMembers);
    const Case cases[] = {
        {TFileSetStep::fsWrite, 1, "old"},  {TFileSetStep::fsPrepare, 1, "old"},
        {TFileSetStep::fsSwitch, 1, "old"}, {TFileSetStep::fsSwitch, 0, "old"},
        {TFileSetStep::fsDone, all, "old"}, {TFileSetStep::fsForget, all, "new"},
    };
    const TFileSetHook laterFails = [](TFileSetStep step, size_t) {
        return step == TFileSetStep::fsPrepare ? ENOSPC : 0;
    };
    for (const Case& c : cases) {
        const std::string label =
            "killed at step " + std::to_string(static_cast<int>(c.Step)) + " member " + std::to_string(c.Member);
        PutOldSet();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TFileSetHook hook = [&c](TFileSetStep step, size_t member) {
                if (step == c.Step && member == c.Member)
                    ::raise(SIGKILL);
                return 0;
            };
            ::_exit(WriteNewSet(TAtomicMode::amReplace, hook));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << label << " status " << status;
        // Unnamed temporaries leave nothing before their files get names.
        if (c.Step != TFileSetStep::fsWrite || GetParam()) {
            EXPECT_GT(Names().size(), std::size(kMembers)) << label << ": the kill left nothing to clear";
        }
        EXPECT_EQ(WriteNewSet(TAtomicMode::amReplace, laterFails, "later"), 1) << label;
        ExpectSetOf(c.Left, true, label);
        for (const std::string& name : Names())
            fs::remove(Dir / name);
    }
    PutOldSet();
    EXPECT_EQ(WriteNewSet(TAtomicMode::amReplace, {}, "later"), 0);
    ExpectSetOf("later", true, "a later run that succeeds");
}

// What a later run leaves alone: the temporary of a run that is still
// writing, even under the id of a process that has ended (as another host
// or process-id space shows it: its writer's lock keeps it), the kept old
// files, which only their set's record puts back or removes, and names that
// only look like ours. The temporary of a run that has ended goes.
TEST_P(FileSetTest, ALaterRunLeavesLiveTemporariesAndOtherFiles) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        TFileSet set(TAtomicMode::amCreateNew);
        set.Add(P("live.png"));
        set.Write(0, "live", 4);
        char c = 'r';
        ::_exit(::write(ready[1], &c, 1) == 1 && ::read(done[0], &c, 1) == 1 ? 0 : 2);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const std::string prefix = ".kb" + std::to_string(writer) + "-";
    for (const std::string& name : Names()) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        const std::string elsewhere = ".kb999999998-" + name.substr(prefix.size());
        ASSERT_EQ(::rename(P(name.c_str()).c_str(), P(elsewhere.c_str()).c_str()), 0);
    }
    for (const char* name : {".kb999999999-abcdef", ".kb999999999~abcdef", ".kbabcdef", ".kb1-abcdef", ".kb2-ab"})
        WriteFileAtomically(P(name), "x", 1);
    std::set<std::string> expected = Names();
    EXPECT_EQ(expected.size(), GetParam() ? 6u : 5u);  // with the live writer's own
    expected.erase(".kb999999999-abcdef");
    expected.insert(std::begin(kMembers), std::end(kMembers));
    EXPECT_EQ(WriteNewSet(TAtomicMode::amCreateNew, {}), 0);
    EXPECT_EQ(Names(), expected);
    ASSERT_EQ(::write(done[1], "d", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    ::close(done[1]);
}

// The lock file's name holding something else (a link to a file of the
// user's, a file of the user's with other content, a second name of one, a
// folder): the set is refused, naming it, and that file stays as it was.
TEST_P(FileSetTest, TheLockFileIsNoWayToTouchAnotherFile) {
    const std::string lock = P(".a.png.kblock");
    WriteFileAtomically(P("mine.txt"), "mine", 4);
    const std::function<void()> inTheWay[] = {
        [&] { fs::create_symlink(P("mine.txt"), lock); },
        [&] { fs::create_symlink(P("missing.txt"), lock); },
        [&] { WriteFileAtomically(lock, "notes", 5); },
        [&] { fs::create_hard_link(P("mine.txt"), lock); },
        [&] { fs::create_directory(lock); },
    };
    for (size_t i = 0; i < std::size(inTheWay); ++i) {
        inTheWay[i]();
        const std::set<std::string> before = Names();
        try {
            TFileSet set(TAtomicMode::amCreateNew);
            set.Add(P("a.png"));
            set.Write(0, "new", 3);
            set.Commit();
            ADD_FAILURE() << "case " << i << ": written";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(".a.png.kblock"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Names(), before) << "case " << i;
        EXPECT_EQ(Text("mine.txt"), "mine") << "case " << i;
        EXPECT_FALSE(fs::exists(P("missing.txt"))) << "case " << i;
        fs::remove_all(lock);
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, FileSetTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

} // namespace

// A folder made for members (a sheet's folder of volume files) goes with a
// set that fails or is stopped by a signal, and stays with one that is
// written; a folder that was there already stays either way.
TEST_P(FileSetTest, AFolderMadeForMembersGoesUnlessTheSetIsWritten) {
    struct TFolderCase {
        const char* Label;
        bool Existing;
        int Fail;  // 0: committed; ENOSPC at the second member's write; SIGTERM there
        bool Kept;
    };
    const TFolderCase cases[] = {
        {"written", false, 0, true},
        {"failed", false, ENOSPC, false},
        {"stopped", false, SIGTERM, false},
        {"failed, the folder there before", true, ENOSPC, true},
    };
    for (const TFolderCase& c : cases) {
        fs::remove_all(Dir / "s_vdb");
        fs::remove(Dir / "s.png");
        if (c.Existing)
            fs::create_directory(Dir / "s_vdb");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TFileSetHook hook = [&c](TFileSetStep step, size_t member) {
                if (step != TFileSetStep::fsWrite || member != 2 || c.Fail == 0)
                    return 0;
                if (c.Fail == SIGTERM)
                    ::raise(SIGTERM);
                return c.Fail;
            };
            try {
                TFileSet set(TAtomicMode::amCreateNew, hook);
                set.Add(P("s.png"));
                set.AddFolder(P("s_vdb"));
                set.Add(P("s_vdb/s_0000.vdb"));
                set.Add(P("s_vdb/s_0001.vdb"));
                for (size_t i = 0; i < 3; ++i)
                    set.Write(i, "x", 1);
                ::_exit(set.Commit() ? 0 : 3);
            } catch (const EFileError&) {
                ::_exit(1);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(fs::is_directory(Dir / "s_vdb"), c.Kept) << c.Label;
        std::set<std::string> inFolder;
        if (fs::is_directory(Dir / "s_vdb"))
            for (const auto& entry : fs::directory_iterator(Dir / "s_vdb"))
                inFolder.insert(entry.path().filename().string());
        const std::set<std::string> written = {"s_0000.vdb", "s_0001.vdb"};
        EXPECT_EQ(inFolder, c.Fail ? std::set<std::string>() : written) << c.Label;
        EXPECT_EQ(fs::exists(Dir / "s.png"), c.Fail == 0) << c.Label;
    }
}
