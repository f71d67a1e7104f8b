// The ready-made looks beside the program: there are at least six, each is a
// settings file that loads without complaint and makes a sheet with
// something on it, and the command line finds them by name.
#include "tests/generator/SheetFixture.h"
#include "tests/support/TempFolder.h"

#include "settings/SettingsFile.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::vector<std::string> PresetFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("presets"))
        if (entry.path().extension() == ".kbs")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// One test per preset, so the slow ones (the volumetric presets simulate
// their gas) run beside the others. The list is read from the folder the
// build copies beside the tests, which is there when the tests are listed.
class PresetsTest : public TSheetTest, public ::testing::WithParamInterface<std::string> {};

std::string PresetTestName(const ::testing::TestParamInfo<std::string>& AInfo) {
    std::string name = std::filesystem::path(AInfo.param).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

} // namespace

TEST(ShippedPresets, AtLeastSixLieBesideTheTests) {
    ASSERT_TRUE(DirectoryExists("presets")) << "the presets are copied beside the tests";
    EXPECT_GE(PresetFiles().size(), 6u);
}

TEST_P(PresetsTest, LoadsAndGenerates) {
    const std::string& file = GetParam();
    TCapturedMessages messages;
    LoadSettings(file, Params, *Model);
    // Small sheets: the look is judged elsewhere, here only that it works.
    Params.SetValue(plGlobal, prTexturesize, "256");
    const TPngImage png = Generate(5);
    EXPECT_TRUE(messages.Messages.empty()) << messages.Messages.front();
    ASSERT_EQ(png.Width, 256u);
    size_t lit = 0;
    for (size_t i = 3; i < png.Rgba.size(); i += 4)
        lit += png.Rgba[i] > 25;
    EXPECT_GT(lit, png.Rgba.size() / 4 / 50) << "an empty sheet";
}

INSTANTIATE_TEST_SUITE_P(Every, PresetsTest,
                         ::testing::ValuesIn(DirectoryExists("presets") ? PresetFiles() : std::vector<std::string>{}),
                         PresetTestName);

TEST(PresetsCli, ListedByNameAndRefusedWhenUnknown) {
    FILE* list = ::popen("./kerbloom-cli --list-presets", "r");
    ASSERT_NE(list, nullptr);
    std::string names;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, list))
        names += buffer;
    EXPECT_EQ(::pclose(list), 0);
    EXPECT_NE(names.find("smoky-explosion\tshipped\t"), std::string::npos) << names;
    EXPECT_NE(names.find("classic-explosion\tshipped\t"), std::string::npos) << names;
    EXPECT_EQ(WEXITSTATUS(std::system("./kerbloom-cli --preset no-such-look 2>/dev/null")), 2);
}

namespace {

class PresetsFoldersCli : public TTempFolderTest {};

} // namespace

// Where kerbloom-cli finds presets, run from another folder with its own
// $XDG_DATA_HOME: a presets/ folder of the current folder adds to the
// shipped ones (an unrelated or unreadable one hides nothing), the user's
// folder adds too, a later one shadows an earlier one, and the listing says
// where each comes from.
TEST_F(PresetsFoldersCli, ShippedThenUserThenCurrentFolder) {
    namespace fs = std::filesystem;
    const std::string cli = (fs::current_path() / "kerbloom-cli").string();
    struct TCase {
        const char* What;
        std::vector<const char*> Here;  // files in presets/ of the current folder; none: no folder
        bool HereUnreadable;
        std::vector<const char*> User;  // files in $XDG_DATA_HOME/kerbloom/presets
        std::vector<const char*> Expected;  // lines that must be listed, up to the file
        std::vector<const char*> Absent;
    } cases[] = {
        {"nothing of the user's", {}, false, {}, {"fireball\tshipped\t"}, {}},
        {"an unrelated presets/ here", {"notes.txt"}, false, {}, {"fireball\tshipped\t", "quick-flash\tshipped\t"}, {}},
        {"an unreadable presets/ here", {"fireball.kbs"}, true, {}, {"quick-flash\tshipped\t"}, {}},
        {"one of the user's", {}, false, {"mine.kbs"}, {"mine\tuser\t", "fireball\tshipped\t"}, {}},
        {"the user's shadows a shipped one", {}, false, {"fireball.kbs"}, {"fireball\tuser\t"},
         {"fireball\tshipped\t"}},
        {"here shadows the user's", {"fireball.kbs"}, false, {"fireball.kbs"}, {"fireball\tcurrent folder\t"},
         {"fireball\tuser\t", "fireball\tshipped\t"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.HereUnreadable && ::geteuid() == 0)
            continue;  // root reads any folder
        const fs::path work = Dir / "work", data = Dir / "data";
        fs::remove_all(work);
        fs::remove_all(data);
        fs::create_directories(work);
        if (!c.Here.empty())
            fs::create_directories(work / "presets");
        for (const char* file : c.Here)
            std::ofstream(work / "presets" / file) << "1024\n";
        if (!c.User.empty())
            fs::create_directories(data / "kerbloom/presets");
        for (const char* file : c.User)
            std::ofstream(data / "kerbloom/presets" / file) << "1024\n";
        if (c.HereUnreadable)
            fs::permissions(work / "presets", fs::perms::none);
        FILE* list = ::popen(("cd '" + work.string() + "' && XDG_DATA_HOME='" + data.string() + "' '" + cli +
                              "' --list-presets 2>&1")
                                 .c_str(),
                             "r");
        ASSERT_NE(list, nullptr);
        std::string listed;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, list))
            listed += buffer;
        EXPECT_EQ(::pclose(list), 0);
        for (const char* line : c.Expected)
            EXPECT_NE(("\n" + listed).find(std::string("\n") + line), std::string::npos) << listed;
        for (const char* line : c.Absent)
            EXPECT_EQ(("\n" + listed).find(std::string("\n") + line), std::string::npos) << listed;
        if (c.HereUnreadable)
            fs::permissions(work / "presets", fs::perms::owner_all);
    }
}
