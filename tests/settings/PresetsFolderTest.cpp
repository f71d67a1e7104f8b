// Which files of a presets folder are presets, under which names, and which
// presets folder wins: the window's menu and the command line both rely on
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
    EXPECT_EQ(fs::path(PresetFile("looks", "Big")).filename(), "Big.KBS");
    EXPECT_TRUE(PresetFile("looks", "big").empty());
    EXPECT_TRUE(PresetFile("looks", "notes").empty());
    EXPECT_TRUE(FindPresets("no-such-folder").empty());
}

TEST_F(PresetsFolderTest, TheCurrentFolderComesFirstThenTheProgramsThenTheData) {
    TUserFolders folders;
    folders.DataFolder = (Root / "share").string();
    const std::string program = (Root / "bin").string();
    // None there: the data folder's, though missing, so that it lists nothing.
    EXPECT_EQ(PresetFolder(program, folders), folders.DataFolder + "/presets");
    fs::create_directories(Root / "bin/presets");
    EXPECT_EQ(PresetFolder(program, folders), program + "/presets");
    fs::create_directories("presets");
    EXPECT_EQ(PresetFolder(program, folders), "presets");
}
