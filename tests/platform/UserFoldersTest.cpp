// The folder rules: when an install counts as portable, where each kind of
// file goes in both kinds of install, and which user-dirs.dirs lines are
// taken. The probe is a fake file system, so no real home folder is read.
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// A path is writable here only if it is in both sets. The probe's functions capture this, so the
// disk must outlive the probe, and changes to the sets show through probes already taken.
struct TFakeDisk {
    std::set<std::string> Folders;
    std::set<std::string> Writable;
    TFolderProbe Probe() const {
        return {[this](const std::string& p) { return Folders.count(p) > 0; },
                [this](const std::string& p) { return Folders.count(p) > 0 && Writable.count(p) > 0; }};
    }
};

// The XDG values and UserDirs are left unset, so results come from the fallbacks under Home until
// a test fills them in.
TFolderEnvironment UserEnvironment() {
    TFolderEnvironment e;
    e.Home = "/home/ann";
    e.CurrentFolder = "/home/ann/work";
    return e;
}

struct TPortableCase {
    const char* Name;
    bool Writable;
    bool HasParticles;
    bool Portable;
};

class PortableTest : public ::testing::TestWithParam<TPortableCase> {};

// The particles folder is added to Folders but never to Writable, so write access is asked of the
// program folder alone. The settings path is checked as well because it shows which kind of
// install was chosen.
TEST_P(PortableTest, NeedsAWritableProgramFolderWithParticles) {
    const TPortableCase& c = GetParam();
    TFakeDisk disk;
    disk.Folders = {"/opt/kb/bin"};
    if (c.HasParticles)
        disk.Folders.insert("/opt/kb/bin/particles");
    if (c.Writable)
        disk.Writable.insert("/opt/kb/bin");
    TUserFolders f = ResolveUserFolders("/opt/kb/bin", UserEnvironment(), disk.Probe());
    EXPECT_EQ(f.Portable, c.Portable);
    EXPECT_EQ(f.SettingsFile, c.Portable ? "/opt/kb/bin/settings.cfg" : "/home/ann/.config/kerbloom/settings.cfg");
}

// The lambda makes Name the suffix of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortableTest,
                         ::testing::Values(TPortableCase{"BuildFolder", true, true, true},
                                           TPortableCase{"ReadOnlyWithParticles", false, true, false},
                                           TPortableCase{"WritableWithoutParticles", true, false, false},
                                           TPortableCase{"SystemInstall", false, false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(UserFoldersTest, PortableKeepsEverythingBesideTheProgram) {
    TFakeDisk disk;
    disk.Folders = {"/opt/kb", "/opt/kb/particles"};
    disk.Writable = {"/opt/kb"};
    TUserFolders f = ResolveUserFolders("/opt/kb", UserEnvironment(), disk.Probe());
    ASSERT_TRUE(f.Portable);
    EXPECT_EQ(f.SettingsDialogFolder, "/opt/kb");
    EXPECT_EQ(f.WindowOutputFolder, "/opt/kb/output");
    EXPECT_EQ(f.CliOutputFolder, "/opt/kb/output");
    EXPECT_EQ(f.Readme, "/opt/kb/readme.html");
    // The window's particles/ is the current folder's, and it must be there.
    EXPECT_EQ(f.WindowParticleFolders, (std::vector<TParticleFolder>{{"particles", true}}));
    EXPECT_EQ(f.TextureDialogFolder, "particles");
    // The command line falls back to the one beside the program...
    EXPECT_EQ(f.CliParticleFolders, (std::vector<TParticleFolder>{{"/opt/kb/particles", false}}));
    // ...unless the current folder has its own.
    disk.Folders.insert("/home/ann/work/particles");
    // The disk lists this folder by its full path under CurrentFolder, yet the result is the bare
    // relative name "particles".
    f = ResolveUserFolders("/opt/kb", UserEnvironment(), disk.Probe());
    EXPECT_EQ(f.CliParticleFolders, (std::vector<TParticleFolder>{{"particles", false}}));
}

// Only /usr/bin exists on this disk and it is not writable. The expected paths are absent from it,
// so they have to be derived without requiring that they exist.
TEST(UserFoldersTest, InstalledUsesTheUsersFoldersAndDataBesideTheInstall) {
    TFakeDisk disk;
    disk.Folders = {"/usr/bin"};
    TUserFolders f = ResolveUserFolders("/usr/bin", UserEnvironment(), disk.Probe());
    ASSERT_FALSE(f.Portable);
    EXPECT_EQ(f.SettingsFile, "/home/ann/.config/kerbloom/settings.cfg");
    EXPECT_EQ(f.SettingsDialogFolder, "/home/ann");
    EXPECT_EQ(f.WindowOutputFolder, "/home/ann/Pictures/Kerbloom");
    // The command line writes below the current folder, while the window writes to the pictures
    // folder.
    EXPECT_EQ(f.CliOutputFolder, "/home/ann/work/output");
    EXPECT_EQ(f.DataFolder, "/usr/share/kerbloom");
    EXPECT_EQ(f.Readme, "/usr/share/doc/kerbloom/readme.html");
    // Order matters: the user's own folder comes first and may be absent, the installed one comes
    // last and is marked as required.
    const std::vector<TParticleFolder> particles = {{"/home/ann/.local/share/kerbloom/particles", false},
                                                    {"/usr/share/kerbloom/particles", true}};
    EXPECT_EQ(f.WindowParticleFolders, particles);
    EXPECT_EQ(f.CliParticleFolders, particles);
    EXPECT_EQ(f.TextureDialogFolder, "/home/ann/.local/share/kerbloom/particles");
    EXPECT_EQ(f.UserPresetFolder, "/home/ann/.local/share/kerbloom/presets");
    // A portable copy reads the user's presets too: they are the user's own.
    disk.Folders = {"/opt/kb", "/opt/kb/particles"};
    disk.Writable = {"/opt/kb"};
    f = ResolveUserFolders("/opt/kb", UserEnvironment(), disk.Probe());
    ASSERT_TRUE(f.Portable);
    EXPECT_EQ(f.UserPresetFolder, "/home/ann/.local/share/kerbloom/presets");
}

// Writable stays empty, so the copy is not portable, but the particles folder beside the program
// still makes /opt/kb its data folder in place of a share folder next to it. Settings and output
// go to the user's folders.
TEST(UserFoldersTest, ReadOnlyCopyKeepsItsDataButNotTheUsersFiles) {
    TFakeDisk disk;
    disk.Folders = {"/opt/kb", "/opt/kb/particles"};
    TUserFolders f = ResolveUserFolders("/opt/kb", UserEnvironment(), disk.Probe());
    ASSERT_FALSE(f.Portable);
    EXPECT_EQ(f.DataFolder, "/opt/kb");
    EXPECT_EQ(f.Readme, "/opt/kb/readme.html");
    // The program's own particles are last in the list, after the user's.
    EXPECT_EQ(f.WindowParticleFolders.back(), (TParticleFolder{"/opt/kb/particles", true}));
    EXPECT_EQ(f.SettingsFile, "/home/ann/.config/kerbloom/settings.cfg");
    EXPECT_EQ(f.WindowOutputFolder, "/home/ann/Pictures/Kerbloom");
}

TEST(UserFoldersTest, InstalledFollowsTheXdgVariablesWhenAbsolute) {
    TFakeDisk disk;
    TFolderEnvironment e = UserEnvironment();
    // The trailing slash must not be doubled: "/cfg/" has to give "/cfg/kerbloom/settings.cfg".
    e.XdgConfigHome = "/cfg/";
    e.XdgDataHome = "/data";
    // The disk is empty, so even the program folder is unknown to the probe. The data folder is
    // worked out from the path: /tmp/p/bin leads to /tmp/p/share/kerbloom.
    TUserFolders f = ResolveUserFolders("/tmp/p/bin", e, disk.Probe());
    EXPECT_EQ(f.SettingsFile, "/cfg/kerbloom/settings.cfg");
    EXPECT_EQ(f.TextureDialogFolder, "/data/kerbloom/particles");
    EXPECT_EQ(f.UserPresetFolder, "/data/kerbloom/presets");
    EXPECT_EQ(f.CurrentPresetFolder, "/home/ann/work/presets");
    // Moved installs find their data relative to the programs.
    EXPECT_EQ(f.DataFolder, "/tmp/p/share/kerbloom");

    // A relative value is not a base directory and is ignored.
    e.XdgConfigHome = "cfg";
    e.XdgDataHome = "data";
    f = ResolveUserFolders("/tmp/p/bin", e, disk.Probe());
    EXPECT_EQ(f.SettingsFile, "/home/ann/.config/kerbloom/settings.cfg");
    EXPECT_EQ(f.TextureDialogFolder, "/home/ann/.local/share/kerbloom/particles");
    EXPECT_EQ(f.UserPresetFolder, "/home/ann/.local/share/kerbloom/presets");
    // A portable copy reads the user's presets too: they are the user's own.
    disk.Folders = {"/opt/kb", "/opt/kb/particles"};
    disk.Writable = {"/opt/kb"};
    // The environment still holds the relative XDG values, so the portable case has to ignore them
    // too.
    f = ResolveUserFolders("/opt/kb", e, disk.Probe());
    ASSERT_TRUE(f.Portable);
    EXPECT_EQ(f.UserPresetFolder, "/home/ann/.local/share/kerbloom/presets");
}

TEST(UserFoldersTest, InstalledOutputGoesToThePicturesFolderOfUserDirs) {
    TFakeDisk disk;
    TFolderEnvironment e = UserEnvironment();
    e.UserDirs = "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    // The desktop line is passed over and $HOME is replaced by the Home value, giving
    // /home/ann/Bilder, to which the program's folder is added.
    EXPECT_EQ(ResolveUserFolders("/usr/bin", e, disk.Probe()).WindowOutputFolder, "/home/ann/Bilder/Kerbloom");
    // The dollar sign does not introduce HOME here, so the line counts as not set and the default
    // Pictures folder is used.
    e.UserDirs = "XDG_PICTURES_DIR=\"$(rm -rf ~)\"\n";
    EXPECT_EQ(ResolveUserFolders("/usr/bin", e, disk.Probe()).WindowOutputFolder, "/home/ann/Pictures/Kerbloom");
}

struct TUserDirsCase {
    const char* Name;
    const char* Text;
    const char* Expected;  // empty: not set
};

class UserDirsTest : public ::testing::TestWithParam<TUserDirsCase> {};

// The second argument is the text that replaces $HOME. An unusable assignment gives an empty
// result, which leaves the choice of a default to the caller.
TEST_P(UserDirsTest, TakesOnlyTheFormsTheFormatAllows) {
    EXPECT_EQ(PicturesFolderFromUserDirs(GetParam().Text, "/home/ann"), GetParam().Expected);
}

// A value needs double quotes and must start with a slash or with $HOME as a whole name, so $HOMEX
// is refused. Blanks around the assignment, a carriage return and a final slash are dropped. The
// last usable assignment wins, and a malformed later one does not cancel it. In DanglingBackslash
// the text is "/a\", where the backslash escapes the second quote, so the value is never closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirsTest,
    ::testing::Values(
        TUserDirsCase{"HomeRelative", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann/Pictures"},
        TUserDirsCase{"Absolute", "XDG_PICTURES_DIR=\"/srv/pics/\"", "/srv/pics"},
        TUserDirsCase{"HomeItself", "XDG_PICTURES_DIR=\"$HOME\"\r\n", "/home/ann"},
        TUserDirsCase{"IndentedAndTrailingBlank", "  XDG_PICTURES_DIR=\"$HOME/P\"  \n", "/home/ann/P"},
        TUserDirsCase{"EscapedCharacters", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$5\"", "/home/ann/My \"Pics\" $5"},
        TUserDirsCase{"LastAssignmentWins", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"", "/home/ann/B"},
        TUserDirsCase{"BadLaterLineKeepsEarlier", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=$HOME/B", "/home/ann/A"},
        TUserDirsCase{"Comment", "# XDG_PICTURES_DIR=\"$HOME/C\"\n", ""},
        TUserDirsCase{"OtherKeysOnly", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
        TUserDirsCase{"Unquoted", "XDG_PICTURES_DIR=$HOME/Pictures", ""},
        TUserDirsCase{"Relative", "XDG_PICTURES_DIR=\"Pictures\"", ""},
        TUserDirsCase{"OtherVariable", "XDG_PICTURES_DIR=\"$XDG_DATA_HOME/p\"", ""},
        TUserDirsCase{"HomePrefixOfAName", "XDG_PICTURES_DIR=\"$HOMEX/p\"", ""},
        TUserDirsCase{"CommandSubstitution", "XDG_PICTURES_DIR=\"/a/`id`\"", ""},
        TUserDirsCase{"TextAfterTheQuotes", "XDG_PICTURES_DIR=\"/a\"b", ""},
        TUserDirsCase{"DanglingBackslash", "XDG_PICTURES_DIR=\"/a\\\"", ""},
        TUserDirsCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

// user-dirs.dirs is read at every start: one far larger than such a file can
// be (a sparse gigabyte made it take 18 s and 3 GB) is passed over before it
// is read, as a missing one is.
TEST(UserFoldersTest, UserDirsBeyondItsSizeLimitIsNotRead) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path config = fs::temp_directory_path() / ("kb-userdirs-" + std::to_string(::getpid()));
    fs::create_directories(config);
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string line = "XDG_PICTURES_DIR=\"/pics\"\n";
    // The sizes sit on both sides of the limit, which itself is still accepted.
    struct TCase {
        const char* What;
        uint64_t Size;  // the file is the line, then blanks up to this size
        bool Read;
    } cases[] = {
        {"an ordinary file", line.size(), true},
        {"at the limit", MaxUserDirsFileSize, true},
        {"one byte over", MaxUserDirsFileSize + 1, false},
        {"a sparse 1 GiB", uint64_t(1) << 30, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const fs::path file = config / "user-dirs.dirs";
        // At most one byte over the limit is really written, so the 1 GiB case needs no gigabyte
        // string; resize_file extends the file to the rest. The temporary stream closes at the end
        // of this statement, so its content is on file before the size is changed.
        std::ofstream(file) << line << std::string(std::min<uint64_t>(c.Size, MaxUserDirsFileSize + 1) - line.size(), ' ');
        fs::resize_file(file, c.Size);
        // This reads the real process environment, which is why the variable was set above.
        const TFolderEnvironment e = CurrentFolderEnvironment();
        // A file over the limit leaves UserDirs empty, not cut short, and the empty text then
        // yields no pictures folder.
        EXPECT_EQ(e.UserDirs.size(), c.Read ? c.Size : 0u);
        EXPECT_EQ(PicturesFolderFromUserDirs(e.UserDirs, e.Home), c.Read ? "/pics" : "");
    }
    // The checks in the loop are EXPECT ones, which let the test continue, so the variable is put
    // back and the folder removed even after a mismatch.
    if (previous)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(config);
}
