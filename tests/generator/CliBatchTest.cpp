// kerbloom-cli --count: several numbered sheets in one run, each equal to a
// single run with its seed, paths printed one a line, and refusals of the
// combinations that would name one file for many sheets. The files of a
// sheet are written while the next one is drawn, from the one read-back.
#include "animation/Animation.h"
#include "sheet/FrameData.h"
#include "platform/Files.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CliBatchTest : public TTempFolderTest {};

TEST_F(CliBatchTest, EachSheetEqualsTheSingleRunOfItsSeed) {
    const std::string opts = "--texture-size 128 --grid 4x4 --motion-vectors ";
    // The folder is missing: the run creates it.
    TCliRun batch = RunCli(opts + "--count 3 --seed 10 --output-dir " + P("batch"));
    ASSERT_EQ(batch.ExitCode, 0) << batch.Out;
    // One path a line, in order, and nothing else on stdout or stderr (not
    // a terminal: no progress line; a given seed: no seed line).
    EXPECT_EQ(batch.Out, P("batch/explosion0.png") + "\n" + P("batch/explosion1.png") + "\n" +
                             P("batch/explosion2.png") + "\n");
    for (int k = 0; k < 3; ++k) {
        const std::string single = P(("single" + std::to_string(k) + ".png").c_str());
        TCliRun run = RunCli(opts + "--seed " + std::to_string(10 + k) + " --output " + single);
        ASSERT_EQ(run.ExitCode, 0) << run.Out;
        const std::string sheet = P(("batch/explosion" + std::to_string(k) + ".png").c_str());
        EXPECT_EQ(ReadWholeFile(sheet), ReadWholeFile(single)) << k;
        EXPECT_EQ(ReadWholeFile(MotionVectorFileName(sheet)), ReadWholeFile(MotionVectorFileName(single))) << k;
        EXPECT_TRUE(fs::exists(FrameDataFileName(sheet))) << k;
    }
    EXPECT_NE(ReadWholeFile(P("batch/explosion0.png")), ReadWholeFile(P("batch/explosion1.png")));
}

// The animation is made from the pixels read back, not from the file: it
// must show exactly what the written sheet holds, flipped rows included.
TEST_F(CliBatchTest, TheAnimationShowsTheWrittenSheet) {
    TCliRun run = RunCli("--texture-size 96 --grid 4x4 --flip --seed 4 --output " + P("a.png") + " --animation " +
                         P("anim.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    std::string error;
    TAnimationOptions options;
    ASSERT_TRUE(WriteAnimationFromSheetFile(P("a.png"), 4, true, options, P("b.png"), error)) << error;
    EXPECT_EQ(ReadWholeFile(P("anim.png")), ReadWholeFile(P("b.png")));
}

// What a terminal shows of the text written to it: a carriage return goes
// back to the line's start, ESC [ K clears from there, other characters
// overwrite.
std::vector<std::string> ScreenLines(const std::string& text) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string& line = lines.back();
        if (text[i] == '\r') {
            column = 0;
        } else if (text[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (text.compare(i, 3, "\033[K") == 0) {
            line.resize(column);
            i += 2;
        } else {
            if (column < line.size())
                line[column] = text[i];
            else
                line += text[i];
            ++column;
        }
    }
    return lines;
}

// On a terminal the progress line and the paths, printed by two threads,
// never share a line, and no progress is left when the run ends.
TEST_F(CliBatchTest, OnATerminalEachPathHasItsOwnLine) {
    if (std::system("command -v script > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) gives the run a terminal";
    const std::string command = "script -qec './kerbloom-cli --texture-size 64 --grid 4x4 --no-frame-data --seed 1 "
                                "--count 3 --output-dir " + Dir.string() + "' /dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    ASSERT_EQ(::pclose(pipe), 0) << out;
    EXPECT_NE(out.find("sheet 3 of 3"), std::string::npos) << out;
    const std::vector<std::string> expected = {P("explosion0.png"), P("explosion1.png"), P("explosion2.png"), ""};
    EXPECT_EQ(ScreenLines(out), expected) << out;
}

// A single sheet that takes more than a second shows the frames drawn of
// all, then "writing", on a terminal only, and leaves nothing of it behind.
TEST_F(CliBatchTest, ALongSingleSheetShowsItsProgressOnATerminal) {
    if (std::system("command -v script > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) gives the run a terminal";
    const std::string args = "--texture-size 2048 --grid 16x16 --no-frame-data --seed 1 --output ";
    const TCliRun piped = RunCli(args + P("piped.png") + " 2>&1 >/dev/null");
    ASSERT_EQ(piped.ExitCode, 0) << piped.Out;
    EXPECT_EQ(piped.Out, "");

    const std::string command = "script -qec './kerbloom-cli " + args + P("shown.png") + "' /dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    ASSERT_EQ(::pclose(pipe), 0) << out;
    const std::vector<std::string> expected = {P("shown.png"), ""};
    EXPECT_EQ(ScreenLines(out), expected) << out;
    const size_t lastCount = out.rfind(" of 256 frames drawn");
    if (lastCount == std::string::npos)
        GTEST_SKIP() << "the sheet was drawn within a second";
    // Once shown, the line stays until the files are written.
    EXPECT_NE(out.find("\rwriting", lastCount), std::string::npos) << out.substr(lastCount);
}

// Numbered sheets take the next free names and never replace a file; the
// seeds drawn without --seed are stated.
TEST_F(CliBatchTest, NumberedSheetsSkipTakenNamesAndStateADrawnSeed) {
    WriteFileAtomically(P("explosion0.png"), "mine", 4);
    TCliRun run = RunCli("--texture-size 64 --grid 4x4 --count 2 --output-dir " + Dir.string());
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("seeds "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(P("explosion1.png") + "\n" + P("explosion2.png") + "\n"), std::string::npos) << run.Out;
    auto bytes = ReadWholeFile(P("explosion0.png"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mine");
}

TEST_F(CliBatchTest, CombinationsNamingOneFileForManySheetsAreUsageErrors) {
    struct Case {
        std::string Args;
        const char* Words;
    };
    const Case cases[] = {
        {"--count 0", "--count takes a whole number from 1 to 1000"},
        {"--count 1001", "--count takes a whole number from 1 to 1000"},
        {"--count 2x", "--count takes a whole number"},
        {"--count", "--count needs a value"},
        {"--count 2 --output " + P("a.png"), "--output names one file"},
        {"--output-dir " + P("d") + " --output " + P("a.png"), "--output-dir is for numbered sheets"},
        {"--output-dir ''", "--output-dir needs a folder name"},
        {"--count 2 --animation " + P("a.webp"), "--animation names one file"},
        {"--count 3 --seed 18446744073709551614", "must stay within 18446744073709551615"},
    };
    for (const Case& c : cases) {
        TCliRun run = RunCli(c.Args);
        EXPECT_EQ(run.ExitCode, 2) << c.Args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.Words), std::string::npos) << c.Args << "\n" << run.Out;
    }
    EXPECT_TRUE(fs::is_empty(Dir));
    // The last seed that fits is taken.
    TCliRun edge = RunCli("--texture-size 64 --grid 4x4 --no-frame-data --count 2 --seed 18446744073709551614 "
                          "--output-dir " + Dir.string());
    EXPECT_EQ(edge.ExitCode, 0) << edge.Out;
}

// An error in a later sheet stops the run there and keeps the earlier
// sheets. The fault: the folder's path is so long that explosion9.png fits
// the system's path limit and explosion10.png, one character longer, does not.
TEST_F(CliBatchTest, AnErrorInTheSecondSheetKeepsTheFirst) {
    constexpr size_t kPathMax = 4096;  // with its terminating zero, on Linux
    const std::string sheet0 = "/explosion9.png";
    std::string folder = Dir.string();
    while (folder.size() + 1 + 200 + sheet0.size() < kPathMax - 1)
        folder += "/" + std::string(200, 'd');
    folder += "/" + std::string(kPathMax - 1 - folder.size() - 1 - sheet0.size(), 'e');
    ASSERT_EQ(folder.size() + sheet0.size(), kPathMax - 1);
    fs::create_directories(folder);
    // explosion0 to explosion8 are taken, so the run's sheets are numbered 9 and 10.
    for (int n = 0; n < 9; ++n)
        WriteFileAtomically(folder + "/explosion" + std::to_string(n) + ".png", "mine", 4);
    TCliRun run = RunCli("--texture-size 64 --grid 4x4 --no-frame-data --count 3 --seed 1 --output-dir " + folder);
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    // The first path is printed before the error, and its sheet stays whole.
    EXPECT_EQ(run.Out.rfind(folder + sheet0 + "\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("too long"), std::string::npos) << run.Out;
    const auto bytes = ReadWholeFile(folder + sheet0);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "\x89PNG\r\n\x1a\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 10u);  // the nine taken names and the first sheet, nothing else
}

} // namespace
