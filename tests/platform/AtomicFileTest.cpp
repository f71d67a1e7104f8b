// Atomic writes with both kinds of temporary file (unnamed where the file
// system has them, a short hidden name otherwise): what is left in the
// folder after success, refusal, failure and a signal, and which names
// work.
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "tests/support/BothTemporaries.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test runs once for each kind of temporary file. Text and Put take names inside the test's
// folder, so a check of Names() sees whatever a write left there.
class AtomicFileTest : public TBothTemporariesTest {
protected:
    std::string Text(const char* name) const {
        auto bytes = ReadWholeFile(P(name));
        return std::string(bytes.begin(), bytes.end());
    }

    void Put(const char* name, const std::string& text) const { WriteFileAtomically(P(name), text.data(), text.size()); }
};

TEST_P(AtomicFileTest, ModesReplaceOrRefuseAndLeaveOnlyTheTarget) {
    Put("old", "old");
    ::chmod(P("old").c_str(), 0600);
    {
        // The inner block ends the object's life before the folder is checked, so the destructor's
        // work after a commit is covered too.
        TAtomicFile file(P("old"), TAtomicMode::amReplace);
        file.Write("new", 3);
        EXPECT_EQ(Text("old"), "old");  // not before the commit
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(Text("old"), "new");
    // The replaced file's permission bits carry over.
    EXPECT_EQ(fs::status(P("old")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The refusal has to come from the constructor, before there is anything to write. ADD_FAILURE
    // is reached only when nothing was thrown.
    try {
        TAtomicFile refused(P("old"), TAtomicMode::amCreateNew);
        ADD_FAILURE() << "an existing file was opened for creation";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Code, EEXIST);
        EXPECT_NE(std::string(e.what()).find("exists already"), std::string::npos) << e.what();
    }

    {
        // Taken between opening and committing: still never replaced.
        TAtomicFile late(P("late"), TAtomicMode::amCreateNew);
        late.Write("mine", 4);
        // The name was free when the file was opened, so only the commit can notice the clash. It
        // reports it by returning false, not by throwing.
        Put("late", "theirs");
        EXPECT_FALSE(late.Commit());
    }
    EXPECT_EQ(Text("late"), "theirs");

    {
        // Without a Commit the destructor drops the bytes: neither this name nor a temporary may
        // show up in the set below.
        TAtomicFile dropped(P("dropped"), TAtomicMode::amReplace);
        dropped.Write("x", 1);
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"old", "late"}));
}

TEST_P(AtomicFileTest, EveryNameTheFileSystemTakesWorks) {
    const std::string longest(255, 'n');
    // The order matters: amCreateNew needs the name to be free, and amReplace then finds the file
    // the first round made. With 255 bytes already used, a temporary name made by lengthening the
    // target's would not fit.
    for (TAtomicMode mode : {TAtomicMode::amCreateNew, TAtomicMode::amReplace}) {
        TAtomicFile file(P(longest.c_str()), mode);
        file.Write("x", 1);
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(Names(), std::set<std::string>{longest});

    const std::string tooLong(256, 'n');
    try {
        TAtomicFile file(P(tooLong.c_str()), TAtomicMode::amReplace);
        ADD_FAILURE() << "a name of 256 bytes was accepted";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Code, ENAMETOOLONG);
        EXPECT_NE(std::string(e.what()).find("name is too long"), std::string::npos) << e.what();
    }
}

// A signal that ends the program while the bytes are written leaves the
// earlier file as it was and no temporary file.
TEST_P(AtomicFileTest, ASignalDuringTheWriteLeavesNothingBehind) {
    Put("sheet.png", "old");
    for (int sig : {SIGTERM, SIGINT}) {
        // The signal ends the process that gets it, so a child does the writing and the parent
        // looks at the folder afterwards.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                TAtomicFile file(P("sheet.png"), TAtomicMode::amReplace);
                file.Write("half", 4);
                ::raise(sig);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die of the signal itself. Had it survived the raise, it would have
        // reached _exit(0) and WIFSIGNALED would be false.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(Names(), std::set<std::string>{"sheet.png"});
        // This also sets up the second round, which starts from the same file without another Put.
        EXPECT_EQ(Text("sheet.png"), "old");
    }
}

TEST_P(AtomicFileTest, FolderProblemsAreRefusedWhenOpening) {
    Put("file", "x");
    fs::create_directory(Dir / "folder");
    struct Case {
        std::string Path;
        // The errno value the exception must carry; Words is a part of its message.
        int Code;
        const char* Words;
    };
    std::vector<Case> cases = {
        {P("missing/a.png"), ENOENT, "does not exist"},
        {P("file/a.png"), ENOTDIR, "not a folder"},
        {P("folder"), EISDIR, "is a folder"},
        {P("folder/"), EISDIR, "is a folder"},
    };
    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directory(Dir / "readonly");
        // Read and execute without write: the folder can be entered, but no file can be made in
        // it.
        fs::permissions(Dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({P("readonly/a.png"), EACCES, "read-only"});
    }
    for (const Case& c : cases) {
        try {
            // Nothing is written or committed here, so a problem found only at a later step would
            // fail the test.
            TAtomicFile file(c.Path, TAtomicMode::amReplace);
            ADD_FAILURE() << c.Path << " was opened";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Code, c.Code) << c.Path;
            EXPECT_NE(std::string(e.what()).find(c.Words), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Names().count("a.png"), 0u);
}

// The parameter picks the kind of temporary: false runs as "Unnamed", true as "Named". The lambda
// puts that word into the test's name, so a failure shows which kind it concerns.
INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

} // namespace
