// kerbloom-cli as a user runs it: exit codes, the printed path, exact
// output files that are never replaced, and reproducible sheets.
#include "platform/Files.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TRun = TCliRun;

using CliTest = TTempFolderTest;

TEST_F(CliTest, TheSameSeedGivesTheSameBytes) {
    const std::string opts = "--texture-size 256 --grid 4x4 --seed 42 --output ";
    TRun a = RunCli(opts + P("a.png"));
    TRun b = RunCli(opts + P("b.png"));
    ASSERT_EQ(a.ExitCode, 0) << a.Out;
    ASSERT_EQ(b.ExitCode, 0) << b.Out;
    // The path is the last line.
    EXPECT_EQ(a.Out, P("a.png") + "\n");
    EXPECT_EQ(ReadWholeFile(P("a.png")), ReadWholeFile(P("b.png")));
    TRun c = RunCli("--texture-size 256 --grid 4x4 --seed 43 --output " + P("c.png"));
    ASSERT_EQ(c.ExitCode, 0) << c.Out;
    EXPECT_NE(ReadWholeFile(P("a.png")), ReadWholeFile(P("c.png")));
}

TEST_F(CliTest, AnExistingOutputIsNeverReplaced) {
    WriteFileAtomically(P("keep.png"), "mine", 4);
    TRun run = RunCli("--texture-size 128 --grid 4x4 --output " + P("keep.png"));
    EXPECT_NE(run.ExitCode, 0);
    auto bytes = ReadWholeFile(P("keep.png"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mine");
}

TEST_F(CliTest, ErrorsPrintTheWindowsMessageAndWriteNothing) {
    TRun bad = RunCli("--texture-size 128 --scale abc --output " + P("x.png"));
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Out,
              "Please enter a valid floating point value for \"Explosion scale\"!\nNo explosion texture generated...\n");
    EXPECT_FALSE(fs::exists(P("x.png")));

    TRun missing = RunCli("--base-texture " + P("nope.png") + " --output " + P("y.png"));
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Out.find("nope.png"), std::string::npos);
    EXPECT_FALSE(fs::exists(P("y.png")));
}

// A settings file's texture line is a registered name or a file; a name
// that is neither stops the sheet with one line naming it.
TEST_F(CliTest, ASettingsFileNamingAnUnknownTextureStops) {
    WriteSettingsFile(P("s.kbs"), {"64", "4x4", "1", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                   "no_such_texture", "60", "40", "3", "2", "4", "0.5", "0", "0"});
    TRun run = RunCli("--settings " + P("s.kbs") + " --output " + P("s.png"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << run.Out;
    EXPECT_NE(run.Out.find("\"no_such_texture\""), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(P("s.png")));
}

TEST_F(CliTest, BadUsageExitsWithTwo) {
    for (const char* args : {"--bogus", "--type smoke", "--seed -1", "--grid"}) {
        TRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, 2) << args;
        EXPECT_NE(run.Out.find("usage: kerbloom-cli"), std::string::npos) << args;
    }
    EXPECT_EQ(RunCli("--help").ExitCode, 0);
}

TEST_F(CliTest, SettingsFileAndOptionsApplyInOrder) {
    // A settings file asking for a fireball on 4x4 at 64 px, then an option
    // that overrides the size.
    WriteSettingsFile(P("s.kbs"), {"64", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                   "spark_default", "60", "40", "3", "2", "4", "0.5", "1", "0"});
    TRun run = RunCli("--settings " + P("s.kbs") + " --texture-size 96 --output " + P("s.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    auto bytes = ReadWholeFile(P("s.png"));
    ASSERT_GT(bytes.size(), 24u);
    // Width in the PNG header (big-endian at offset 16).
    EXPECT_EQ((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19], 96);
}

} // namespace
