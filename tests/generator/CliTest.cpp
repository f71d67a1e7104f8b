// kerbloom-cli as a user runs it: exit codes, the printed path, exact
// output files that are never replaced, and reproducible sheets.
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include "KerbloomVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TRun = TCliRun;

// Single quotes for the shell around a path or value of ours.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

class CliTest : public TTempFolderTest {
protected:
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Dir))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string Text(const std::string& path) const {
        auto bytes = ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

// Whether this test binary (and so the programs beside it) runs under
// AddressSanitizer, which cannot start under an address-space limit. The
// build says so: test code itself is compiled without the sanitizers.
constexpr bool kSanitized =
#if defined(KERBLOOM_SANITIZED) || defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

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

// A bad value of a settings file is an error of the file, with the
// window's message (the same value as an option is bad usage).
TEST_F(CliTest, ErrorsPrintTheWindowsMessageAndWriteNothing) {
    WriteSettingsFile(P("s.kbs"), {"128", "8x8", "abc", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                   "spark_default", "60", "40", "3", "2", "4", "0.5", "0", "0"});
    TRun bad = RunCli("--settings " + P("s.kbs") + " --output " + P("x.png"));
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Out, "Please enter a valid floating point value for \"Explosion scale\"! The settings file \"" +
                           P("s.kbs") + "\" gives \"abc\".\nNo explosion texture generated...\n");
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

// Where the sheet goes: every refusal comes before drawing, says its cause,
// leaves what was there as it was and leaves no other file.
TEST_F(CliTest, OutputNamesAreCheckedAndRefusalsLeaveNothing) {
    WriteFileAtomically(P("keep.png"), "mine", 4);
    fs::create_directory(Dir / "folder.png");
    const std::string longest = std::string(251, 'n') + ".png";
    const std::string tooLong = std::string(252, 'n') + ".png";
    struct Case {
        std::string Output;
        std::string Extra;
        int ExitCode;
        const char* Words;  // in the message; empty on success
        std::set<std::string> After;
    };
    std::vector<Case> cases = {
        {P("keep.png"), "", 1, "exists already. Choose another name, or pass --overwrite", {"keep.png"}},
        {"", "", 2, "--output needs a file name", {}},
        {P("sheet.jpg"), "", 2, "--output must name a .png or .exr file", {}},
        {P("sheet"), "", 2, "--output must name a .png or .exr file", {}},
        {P("missing/sheet.png"), "", 1, "/missing\" does not exist. Create it or choose another folder.", {}},
        {P("keep.png/sheet.png"), "", 1, "a part of the path is not a folder", {"keep.png"}},
        {P("folder.png"), "--overwrite", 1, "is a folder, not a file", {"folder.png"}},
        {P(tooLong.c_str()), "", 1, "the name is too long for the file system. Choose a shorter name.", {}},
        {P(longest.c_str()), "", 0, "", {longest}},
        {"", "--overwrite", 2, "--overwrite needs --output", {}},
    };
    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directory(Dir / "readonly");
        fs::permissions(Dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({P("readonly/sheet.png"), "", 1, "is read-only (permission denied)", {}});
    }
    for (Case& c : cases) {
        const std::string output = c.Output.empty() && c.Extra.empty() ? "--output ''"
                                   : c.Output.empty()                 ? ""
                                                                      : "--output " + Quoted(c.Output);
        // Without frame data: a 255-byte sheet name leaves no room for ".json".
        TRun run = RunCli("--texture-size 64 --grid 4x4 --no-frame-data " + output + " " + c.Extra);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Output << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.Words), std::string::npos) << run.Out;
        if (!c.After.empty()) {
            std::set<std::string> after = Names();
            after.erase("readonly");
            after.erase("keep.png");
            after.erase("folder.png");
            c.After.erase("keep.png");
            c.After.erase("folder.png");
            EXPECT_EQ(after, c.After) << c.Output;
            for (const std::string& name : after)
                fs::remove(Dir / name);
        }
        EXPECT_EQ(Text(P("keep.png")), "mine");
    }
    std::set<std::string> left = Names();
    left.erase("readonly");
    EXPECT_EQ(left, (std::set<std::string>{"keep.png", "folder.png"}));
}

TEST_F(CliTest, OverwriteReplacesAnExistingSheet) {
    WriteFileAtomically(P("again.png"), "old", 3);
    TRun run = RunCli("--texture-size 64 --grid 4x4 --seed 5 --overwrite --output " + P("again.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    const std::string bytes = Text(P("again.png"));
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"again.json", "again.png"}));
}

// A script killing the program while it works leaves the earlier sheet and
// no temporary file, whenever the signal comes.
TEST_F(CliTest, SigtermWhileWorkingLeavesTheEarlierSheetAndNoTemporaryFile) {
    WriteFileAtomically(P("busy.png"), "old", 3);
    for (int delayMs : {50, 400, 1200}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl("./kerbloom-cli", "kerbloom-cli", "--texture-size", "2048", "--grid", "16x16", "--no-frame-data", "--overwrite",
                    "--output", P("busy.png").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(Names(), std::set<std::string>{"busy.png"}) << delayMs;
        if (WIFSIGNALED(status)) {
            // The signal may come after the new sheet took the name and
            // before the program ended: then the new sheet stands, whole.
            const std::string bytes = Text(P("busy.png"));
            if (bytes != "old") {
                const TPngImage image = DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                EXPECT_EQ(image.Width, 2048u) << delayMs;
            }
            WriteFileAtomically(P("busy.png"), "old", 3);
        } else {
            // Done before the signal came: the new sheet, whole.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(Text(P("busy.png")).substr(0, 4), "\x89PNG");
            WriteFileAtomically(P("busy.png"), "old", 3);
        }
    }
}

TEST_F(CliTest, BoundsAreRefusedBeforeDrawing) {
    const std::vector<std::string> lines = {"64", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                            "spark_default", "60", "40", "3", "2", "4", "100.5", "0", "0"};
    WriteSettingsFile(P("big.kbs"), lines);
    std::vector<std::string> tiny = lines;
    tiny[0] = "3";
    tiny[1] = "16x16";
    WriteSettingsFile(P("tiny.kbs"), tiny);
    std::vector<std::string> huge = lines;
    huge[0] = "4097";
    WriteSettingsFile(P("huge.kbs"), huge);
    const std::string value(100000, '7');
    // Option values are checked as the options are read (bad usage, exit
    // code 2); a settings file's when the sheet is read (exit code 1).
    struct Case {
        std::string Args;
        int ExitCode;
        std::string Message;
    };
    const Case cases[] = {
        {"--texture-size 4097", 2, "kerbloom-cli: --texture-size takes a whole number of pixels from 1 to 4096"},
        {"--texture-size 16384", 2, "kerbloom-cli: --texture-size takes a whole number of pixels from 1 to 4096"},
        {"--scale 100.5", 2, "kerbloom-cli: --scale takes a number from -100 to 100, not \"100.5\""},
        // A huge value is echoed cut: its start, "...", its end.
        {"--texture-size " + value, 2, "kerbloom-cli: --texture-size takes a whole number of pixels from 1 to 4096, not \"" +
                                           value.substr(0, 100) + "..." + value.substr(0, 50) + "\""},
        // Cells under 2 px, from the options and from a file.
        {"--texture-size 3 --grid 16x16", 2, "kerbloom-cli: A texture size of 3 px leaves cells of 0 px in the 16x16 grid"},
        {"--settings " + P("tiny.kbs"), 1, "A texture size of 3 px leaves cells of 0 px in the 16x16 grid"},
        {"--settings " + P("huge.kbs"), 1, "Please enter a texture size from 1 to 4096 pixels for \"Texturesize\"!"},
        {"--settings " + P("big.kbs"), 1, "Please enter a value from -100 to 100 for \"Size\"!"},
    };
    for (const Case& c : cases) {
        TRun run = RunCli(c.Args + " --output " + P("b.png") + " 2>&1 >/dev/null");
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Message;
        EXPECT_EQ(run.Out.find(c.Message), 0u) << run.Out.substr(0, 300);
        EXPECT_LT(run.Out.find('\n'), 400u);
        EXPECT_FALSE(fs::exists(P("b.png")));
    }
    // The limits themselves are taken.
    TRun atLimit = RunCli("--texture-size 64 --grid 4x4 --scale -100 --output " + P("b.png"));
    EXPECT_EQ(atLimit.ExitCode, 0) << atLimit.Out;
}

// A sheet that cannot fit is refused saying what it needs: one figure for
// the request, whatever the limit it meets, close to what a run uses (the
// peak resident size grows by the figures in the comments as measured).
TEST_F(CliTest, ASheetThatCannotFitInMemoryIsRefusedSayingWhatItNeeds) {
    if (kSanitized)
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    struct Case {
        std::string Args;
        std::string Resolution;
        uint64_t Least, Most;  // MB the figure may be
        std::vector<std::string> Limits;  // ulimit -v
    };
    // 480 MB of address space: the program starts (its libraries take about
    // 400 MB, the volume files' libraries and the worker threads' stacks
    // some more), nothing fits. 1.1 GB: the
    // smoky sheet without its lighting would, with it not; that must not
    // change the figure (a run that fits there may also go ahead).
    const Case cases[] = {
        {"--texture-size 4096", "4096x4096", 200, 300, {"480000"}},  // 215 MB at 16x16
        {"--type smoky --texture-size 4096 --grid 16x16", "4096x4096", 350, 520, {"480000", "1100000"}},  // 384 MB
        {"--type smoky --texture-size 2048 --grid 16x16 --lightmaps --emissive-map --normal-map", "2048x2048", 300, 450,
         {"480000"}},  // 346 MB
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> figures;
        for (const std::string& limit : c.Limits) {
            TRun run = RunCli(c.Args + " --output " + P("m.png"), "ulimit -v " + limit + "; ");
            const std::string start = "A texture resolution of \"" + c.Resolution + "\" needs about ";
            if (run.ExitCode == 0 && limit != "480000")
                continue;
            EXPECT_EQ(run.ExitCode, 1) << c.Args << " " << limit << "\n" << run.Out;
            ASSERT_EQ(run.Out.find(start), 0u) << c.Args << " " << limit << "\n" << run.Out;
            figures.push_back(std::stoull(run.Out.substr(start.size())));
            EXPECT_NE(run.Out.find(" MB of memory, but only "), std::string::npos) << run.Out;
            EXPECT_FALSE(fs::exists(P("m.png")));
        }
        ASSERT_FALSE(figures.empty());
        for (uint64_t figure : figures) {
            EXPECT_EQ(figure, figures.front()) << c.Args;
            EXPECT_GE(figure, c.Least) << c.Args;
            EXPECT_LE(figure, c.Most) << c.Args;
        }
        fs::remove(P("m.png"));
        fs::remove(P("m.json"));
    }
}

// The volumetric type's gas grows with its voxels and, kept frame by frame,
// with the frames: when it is what cannot fit, the message names those, not
// the resolution, which would not help.
TEST_F(CliTest, AVolumetricGasThatCannotFitNamesItsVoxelsAndFrames) {
    if (kSanitized)
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    TRun run = RunCli("--type volumetric --voxels 160 --grid 16x16 --texture-size 256 --output " + P("v.png"),
                      "ulimit -v 1100000; ");
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    const std::string start = "A volumetric gas of 160 voxels and 256 frames needs about ";
    ASSERT_EQ(run.Out.find(start), 0u) << run.Out;
    const uint64_t figure = std::stoull(run.Out.substr(start.size()));
    EXPECT_GE(figure, 8000u) << run.Out;  // 160³ cells: 0.8 GB to simulate, 8.4 GB for 256 frames
    EXPECT_LE(figure, 10500u) << run.Out;
    EXPECT_NE(run.Out.find("Please select fewer voxels or a smaller grid"), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(P("v.png")));
}

TEST_F(CliTest, SettingsThatAreNotARegularFileAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(P("pipe.kbs").c_str(), 0600), 0);
    fs::create_directory(Dir / "folder.kbs");
    struct Case {
        const char* Name;
        const char* Words;
    };
    const Case cases[] = {
        {"pipe.kbs", "it is not a regular file"},
        {"folder.kbs", "it is a folder, not a file"},
        {"missing.kbs", "there is no such file"},
    };
    for (const Case& c : cases) {
        TRun run = RunCli("--settings " + P(c.Name) + " --output " + P("s.png"));
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_NE(run.Out.find(c.Words), std::string::npos) << run.Out;
        EXPECT_FALSE(fs::exists(P("s.png")));
    }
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

namespace {

// The animated preview rides along with the sheet; a name no writer takes
// is refused before anything is drawn.
TEST_F(CliTest, AnimationIsWrittenBesideTheSheetOrRefusedFirst) {
    TRun run = RunCli("--texture-size 64 --grid 4x4 --seed 2 --output " + P("a.png") + " --animation " + P("a.gif") +
                      " --fps 12 --background grey");
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_EQ(Text(P("a.gif")).substr(0, 6), "GIF89a");

    run = RunCli("--texture-size 64 --grid 4x4 --output " + P("b.png") + " --animation " + P("b.avi"));
    EXPECT_EQ(run.ExitCode, 2) << run.Out;
    EXPECT_NE(run.Out.find("b.avi"), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(P("b.png")));
    EXPECT_EQ(RunCli("--fps 12").ExitCode, 2);
}

} // namespace
