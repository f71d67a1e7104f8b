// Which files of a presets folder are presets, under which names, and how
// the presets folders add up: the window's menu and the command line both rely on
// these answers.
#include "settings/Presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder, entered for the test, left and removed after it.
class PresetsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kb-presets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Root = pattern;
        Previous = fs::current_path();
        fs::current_path(Root);
    }
    void TearDown() override {
        fs::current_path(Previous);
        fs::remove_all(Root);
    }
    static void Touch(const fs::path& AFile) { std::ofstream(AFile) << "1024\n"; }

    fs::path Root, Previous;
};

} // namespace

TEST_F(PresetsFolderTest, KbsFilesInAnyCaseAreListedByNameAndFoundAgain) {
    fs::create_directories("looks/folder.kbs");
    for (const char* file : {"smoky.kbs", "Big.KBS", "notes.txt", ".kbs", "blast.kbs.bak"})
        Touch(fs::path("looks") / file);
    std::vector<std::string> names;
    for (const TPreset& preset : FindPresets("looks")) {
        names.push_back(preset.Name);
        EXPECT_TRUE(fs::path(preset.File).is_absolute()) << preset.File;
        EXPECT_TRUE(fs::is_regular_file(preset.File)) << preset.File;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Big", "smoky"}));
    // The file as it is named on disk, also when its extension is not ".kbs".
    const std::vector<TPresetFolder> looks = {{"looks", TPresetSource::Shipped}};
    EXPECT_EQ(fs::path(PresetFile(looks, "Big")).filename(), "Big.KBS");
    EXPECT_TRUE(PresetFile(looks, "big").empty());
    EXPECT_TRUE(PresetFile(looks, "notes").empty());
    EXPECT_TRUE(FindPresets("no-such-folder").empty());
}

// The shipped folder is presets/ beside the program when there is one (a
// build folder, a portable copy), else the data folder's; then the user's
// and the current folder's follow, whether they exist or not.
TEST_F(PresetsFolderTest, FoldersAreShippedThenUserThenCurrent) {
    TUserFolders folders;
    folders.DataFolder = (Root / "share").string();
    folders.UserPresetFolder = (Root / "home/.local/share/kerbloom/presets").string();
    folders.CurrentPresetFolder = (Root / "work/presets").string();
    const std::string program = (Root / "bin").string();
    const std::vector<TPresetFolder> installed = {{folders.DataFolder + "/presets", TPresetSource::Shipped},
                                                  {folders.UserPresetFolder, TPresetSource::User},
                                                  {folders.CurrentPresetFolder, TPresetSource::CurrentFolder}};
    EXPECT_EQ(PresetFolders(program, folders), installed);
    fs::create_directories(Root / "bin/presets");
    EXPECT_EQ(PresetFolders(program, folders).front().Path, program + "/presets");
}

// Each folder adds to the list and shadows an earlier one by name; a folder
// with no presets (unrelated, unreadable, missing) hides nothing.
TEST_F(PresetsFolderTest, LaterFoldersAddAndShadowByName) {
    struct TCase {
        const char* What;
        std::vector<const char*> User;     // files in the user's folder
        std::vector<const char*> Current;  // files in the current folder's, or none for no folder
        bool CurrentUnreadable;
        std::vector<std::string> Listed;   // name:source
    } cases[] = {
        {"shipped only", {}, {}, false, {"fireball:shipped", "smoky:shipped"}},
        {"an unrelated presets/ here", {}, {"notes.txt", "todo"}, false, {"fireball:shipped", "smoky:shipped"}},
        {"an unreadable presets/ here", {}, {"fireball.kbs"}, true, {"fireball:shipped", "smoky:shipped"}},
        {"the user adds one", {"mine.kbs"}, {}, false, {"fireball:shipped", "mine:user", "smoky:shipped"}},
        {"the user shadows one", {"smoky.kbs"}, {}, false, {"fireball:shipped", "smoky:user"}},
        {"here shadows both", {"smoky.kbs"}, {"smoky.kbs", "local.kbs"}, false,
         {"fireball:shipped", "local:current folder", "smoky:current folder"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Root / "case");
        const fs::path shipped = Root / "case/share/presets", user = Root / "case/user", here = Root / "case/here";
        fs::create_directories(shipped);
        Touch(shipped / "fireball.kbs");
        Touch(shipped / "smoky.kbs");
        if (!c.User.empty())
            fs::create_directories(user);
        for (const char* file : c.User)
            Touch(user / file);
        if (!c.Current.empty())
            fs::create_directories(here);
        for (const char* file : c.Current)
            Touch(here / file);
        if (c.CurrentUnreadable)
            fs::permissions(here, fs::perms::none);
        const std::vector<TPresetFolder> folders = {{shipped.string(), TPresetSource::Shipped},
                                                    {user.string(), TPresetSource::User},
                                                    {here.string(), TPresetSource::CurrentFolder}};
        std::vector<std::string> listed;
        for (const TPreset& preset : FindPresets(folders)) {
            listed.push_back(preset.Name + ":" + PresetSourceName(preset.Source));
            // The file is the one of the folder it is listed from.
            EXPECT_EQ(PresetFile(folders, preset.Name), preset.File);
        }
        // Root reads any folder; there the unreadable case does not arise.
        if (!(c.CurrentUnreadable && ::geteuid() == 0)) {
            EXPECT_EQ(listed, c.Listed);
        }
        if (c.CurrentUnreadable)
            fs::permissions(here, fs::perms::owner_all);
    }
}

// The current folder being the program's (a build folder) lists its
// presets once, as shipped.
TEST_F(PresetsFolderTest, TheSameFolderTwiceIsReadOnce) {
    fs::create_directories("presets");
    Touch("presets/fireball.kbs");
    const std::vector<TPresetFolder> folders = {{(Root / "presets").string(), TPresetSource::Shipped},
                                                {"presets", TPresetSource::CurrentFolder}};
    const std::vector<TPreset> presets = FindPresets(folders);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].Source, TPresetSource::Shipped);
}

// One line a preset; names and files are quoted like outside text in
// messages, so a name with a line break or an escape sequence stays on its
// line and does not reach the terminal raw.
TEST_F(PresetsFolderTest, TheListingSaysWhereEachComesFromOnOneLine) {
    const std::vector<TPreset> presets = {
        {"fireball", "/usr/share/kerbloom/presets/fireball.kbs", TPresetSource::Shipped},
        {"two\nlines", "/home/ann/.local/share/kerbloom/presets/two\nlines.kbs", TPresetSource::User},
        {"red\x1b[31m", "/work/presets/red\x1b[31m.kbs", TPresetSource::CurrentFolder},
        {"tab\there", "/work/presets/tab\there.kbs", TPresetSource::CurrentFolder},
    };
    EXPECT_EQ(PresetListing(presets),
              (std::vector<std::string>{
                  "fireball\tshipped\t/usr/share/kerbloom/presets/fireball.kbs",
                  "two\\nlines\tuser\t/home/ann/.local/share/kerbloom/presets/two\\nlines.kbs",
                  "red\\x1B[31m\tcurrent folder\t/work/presets/red\\x1B[31m.kbs",
                  "tab\\there\tcurrent folder\t/work/presets/tab\\there.kbs",
              }));
}
