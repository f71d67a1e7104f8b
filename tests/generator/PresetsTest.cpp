// The ready-made looks beside the program: there are at least six, each is a
// settings file that loads without complaint and makes a sheet with
// something on it, and the command line finds them by name.
#include "tests/generator/SheetFixture.h"

#include "settings/SettingsFile.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

class PresetsTest : public TSheetTest {};

} // namespace

TEST_F(PresetsTest, EveryPresetLoadsAndGenerates) {
    ASSERT_TRUE(DirectoryExists("presets")) << "the presets are copied beside the tests";
    const std::vector<std::string> files = PresetFiles();
    EXPECT_GE(files.size(), 6u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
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
}

TEST(PresetsCli, ListedByNameAndRefusedWhenUnknown) {
    FILE* list = ::popen("./kerbloom-cli --list-presets", "r");
    ASSERT_NE(list, nullptr);
    std::string names;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, list))
        names += buffer;
    EXPECT_EQ(::pclose(list), 0);
    EXPECT_NE(names.find("smoky-explosion\n"), std::string::npos) << names;
    EXPECT_NE(names.find("classic-explosion\n"), std::string::npos) << names;
    EXPECT_EQ(WEXITSTATUS(std::system("./kerbloom-cli --preset no-such-look 2>/dev/null")), 2);
}
