// kerbloom-cli as a user runs it: exit codes, the printed path, exact
// output files that are never replaced, and reproducible sheets.
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

#include "KerbloomVersion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TRun {
    int ExitCode = -1;
    std::string Out;  // stdout, with stderr after it
};

// Runs kerbloom-cli from the test's folder (the build's bin folder, where
// particles/ lies) with the given arguments.
TRun RunCli(const std::string& args) {
    std::string command = "./kerbloom-cli " + args + " 2>&1";
    TRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.Out.append(buf.data(), n);
    int status = ::pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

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

TEST_F(CliTest, BadUsageExitsWithTwo) {
    for (const char* args : {"--bogus", "--type smoke", "--seed -1", "--grid"}) {
        TRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, 2) << args;
        EXPECT_NE(run.Out.find("usage: kerbloom-cli"), std::string::npos) << args;
    }
    EXPECT_EQ(RunCli("--help").ExitCode, 0);
}

// The version is set once in CMake; what states it must follow, and the
// readme beside the program must not keep the placeholder it is made from.
TEST_F(CliTest, VersionAndReadmeStateTheProjectVersion) {
    TRun run = RunCli("--version");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, std::string("Kerbloom ") + KerbloomVersionString + " (kerbloom-cli)\n");
    EXPECT_EQ(std::string(KerbloomVersionString).rfind(KerbloomShortVersionString, 0), 0u);

    if (!FileExists("readme.html"))
        GTEST_SKIP() << "readme.html is put beside the program by the window's build";
    auto bytes = ReadWholeFile("readme.html");
    std::string readme(bytes.begin(), bytes.end());
    EXPECT_NE(readme.find(std::string("<h1>Kerbloom ") + KerbloomVersionString + "</h1>"), std::string::npos);
    EXPECT_EQ(readme.find('@'), std::string::npos);
}

TEST_F(CliTest, SettingsFileAndOptionsApplyInOrder) {
    // A settings file asking for a fireball on 4x4 at 64 px, then an option
    // that overrides the size.
    std::string lines[19] = {"64", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                             "spark_default", "60", "40", "3", "2", "4", "0.5", "1", "0"};
    std::string text;
    for (auto& l : lines)
        text += l + "\r\n";
    WriteFileAtomically(P("s.kbs"), text.data(), text.size());
    TRun run = RunCli("--settings " + P("s.kbs") + " --texture-size 96 --output " + P("s.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    auto bytes = ReadWholeFile(P("s.png"));
    ASSERT_GT(bytes.size(), 24u);
    // Width in the PNG header (big-endian at offset 16).
    EXPECT_EQ((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19], 96);
}

} // namespace
