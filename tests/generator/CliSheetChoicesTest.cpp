// kerbloom-cli's sheet choices: the options, their checks, and how they
// combine with the choices of a settings file.
#include "platform/Files.h"
#include "tests/support/CliRun.h"
#include "tests/support/Python.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using CliSheetChoicesTest = TTempFolderTest;

TEST_F(CliSheetChoicesTest, BadChoicesAreUsageErrors) {
    for (const char* args : {"--alpha opaque", "--alpha", "--cell-margin -2", "--cell-margin 1.5"}) {
        const TCliRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, 2) << args;
        EXPECT_NE(run.Out.find("usage: kerbloom-cli"), std::string::npos) << args;
    }
    // A margin that is a number but too wide for the cells the options ask
    // for is bad usage too; too wide for a settings file's cells, an error
    // of the file.
    const TCliRun wide = RunCli("--texture-size 64 --grid 4x4 --cell-margin 8 --output " + P("w.png"));
    EXPECT_EQ(wide.ExitCode, 2);
    EXPECT_NE(wide.Out.find("\"cell-margin\""), std::string::npos) << wide.Out;
    EXPECT_FALSE(fs::exists(P("w.png")));
    WriteSettingsFile(P("s.kbs"), {"64", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                   "spark_default", "60", "40", "3", "2", "4", "0.5", "0", "0", "cell-margin=8"});
    const TCliRun fromFile = RunCli("--settings " + P("s.kbs") + " --output " + P("w.png"));
    EXPECT_EQ(fromFile.ExitCode, 1);
    EXPECT_NE(fromFile.Out.find("please enter at most 7 for \"cell-margin\""), std::string::npos) << fromFile.Out;
    EXPECT_FALSE(fs::exists(P("w.png")));
}

TEST_F(CliSheetChoicesTest, OptionsOverrideTheSettingsFilesChoices) {
    if (!PythonAvailable())
        GTEST_SKIP() << "python3 is not available";
    const std::string settings =
        "64\r\n4x4\r\n1.7\r\nparticle_default\r\n20\r\n10\r\n1.5\r\n2\r\n3\r\n6\r\n"
        "spark_default\r\n60\r\n40\r\n3\r\n2\r\n4\r\n0.5\r\n0\r\n0\r\nalpha=premultiplied\r\ncell-margin=3\r\n";
    WriteFileAtomically(P("s.kbs"), settings.data(), settings.size());

    const TCliRun run =
        RunCli("--settings " + P("s.kbs") + " --alpha straight --seed 5 --output " + P("s.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    const std::string json = RunPython(
        "import json,sys; b=json.load(open(sys.argv[1]))[\"meta\"][\"flipbook\"]; "
        "print(b[\"alpha\"], b[\"margin\"], b[\"clipped\"], b[\"seed\"])",
        P("s.json"));
    EXPECT_EQ(json, "straight 3 True 5\n");

    const TCliRun bare = RunCli("--settings " + P("s.kbs") + " --no-frame-data --output " + P("t.png"));
    ASSERT_EQ(bare.ExitCode, 0) << bare.Out;
    EXPECT_TRUE(fs::exists(P("t.png")));
    EXPECT_FALSE(fs::exists(P("t.json")));
}

// Values of a settings file's choices reach the terminal only quoted: a
// 10 000-character alpha= gave a 10 111-byte message, "alpha=2\0x" printed
// only "2, and an escape sequence went out raw.
TEST_F(CliSheetChoicesTest, BadValuesFromASettingsFileArePrintedCutAndEscaped) {
    using namespace std::string_literals;
    const std::string fixed = "64\r\n4x4\r\n1.7\r\nparticle_default\r\n20\r\n10\r\n1.5\r\n2\r\n3\r\n6\r\n"
                              "spark_default\r\n60\r\n40\r\n3\r\n2\r\n4\r\n0.5\r\n0\r\n0\r\n";
    struct TCase {
        const char* What;
        std::string Line;
        const char* Shown;
    } cases[] = {
        {"a long value", "alpha=" + std::string(10000, 'x'), "xxx...xxx"},
        {"a NUL", "alpha=2\0x"s, "\"2\\0x\" is not a value of \"alpha\""},
        {"an escape sequence", "clip-cells=\x1b[2J\x1b[31mred", "\"\\x1B[2J\\x1B[31mred\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string settings = fixed + c.Line + "\r\n";
        WriteFileAtomically(P("s.kbs"), settings.data(), settings.size());
        const TCliRun run = RunCli("--settings " + P("s.kbs") + " --output " + P("s.png"));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Out.find(c.Shown), std::string::npos) << run.Out;
        EXPECT_LT(run.Out.size(), 600u) << run.Out;
        EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);
        EXPECT_FALSE(fs::exists(P("s.png")));
    }
}

} // namespace
