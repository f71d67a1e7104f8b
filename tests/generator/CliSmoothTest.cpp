// kerbloom-cli's --animation-smooth: the values it takes, the refusals that
// come before anything is drawn, and the frames it adds.
#include "platform/Files.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using CliSmoothTest = TTempFolderTest;

// The frame count an APNG announces in its acTL chunk, or -1.
int ApngFrameCount(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    const char tag[] = "acTL";
    auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    if (bytes.end() - at < 8)
        return -1;
    at += 4;
    return int(at[0]) << 24 | int(at[1]) << 16 | int(at[2]) << 8 | int(at[3]);
}

TEST_F(CliSmoothTest, TheNumberOfInBetweensIsCheckedAsUsage) {
    const std::string animation = " --animation " + P("a.webp");
    struct Case {
        std::string Args;
        const char* Words;  // in the message of a usage error
    };
    const Case cases[] = {
        {animation + " --animation-smooth 16", "from 0 to 15, not \"16\""},
        {animation + " --animation-smooth -1", "from 0 to 15, not \"-1\""},
        {animation + " --animation-smooth 1.5", "from 0 to 15, not \"1.5\""},
        {animation + " --animation-smooth ''", "from 0 to 15, not \"\""},
        {animation + " --animation-smooth", "--animation-smooth needs a value"},
        {" --animation-smooth 2", "go with --animation FILE"},
    };
    for (const Case& c : cases) {
        const TCliRun run = RunCli("--output " + P("s.png") + c.Args);
        EXPECT_EQ(run.ExitCode, 2) << c.Args;
        EXPECT_NE(run.Out.find(c.Words), std::string::npos) << run.Out;
        EXPECT_FALSE(fs::exists(P("s.png")));
    }
}

TEST_F(CliSmoothTest, ARateNoViewerPlaysIsRefusedBeforeDrawing) {
    // 30 fps with one in-between is 60 frames a second: too fast for a GIF,
    // which the options alone say (bad usage).
    const TCliRun run = RunCli("--texture-size 64 --grid 4x4 --output " + P("s.png") + " --animation " + P("a.gif") +
                               " --fps 30 --animation-smooth 1");
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Out.find("a GIF plays at most 50"), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(P("s.png")));
    EXPECT_FALSE(fs::exists(P("a.gif")));
}

TEST_F(CliSmoothTest, InBetweensMultiplyTheFramesWithOrWithoutTheMotionFile) {
    const struct {
        const char* Smooth;
        const char* MotionFile;
        int Frames;
    } cases[] = {{"0", "", 16}, {"1", "", 32}, {"3", " --motion-vectors", 64}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string sheet = P(("s" + std::to_string(n) + ".png").c_str());
        const std::string animation = P(("a" + std::to_string(n++) + ".png").c_str());
        const TCliRun run = RunCli(std::string("--texture-size 64 --grid 4x4 --seed 4") + c.MotionFile + " --output " +
                                   sheet + " --animation " + animation + " --fps 10 --animation-smooth " + c.Smooth);
        ASSERT_EQ(run.ExitCode, 0) << run.Out;
        EXPECT_EQ(ApngFrameCount(animation), c.Frames) << c.Smooth;
    }
    // The sheet is the same whether or not its animation is smooth.
    EXPECT_EQ(ReadWholeFile(P("s0.png")), ReadWholeFile(P("s1.png")));
}

} // namespace
