// The volumetric type's gas written as volume files by kerbloom-cli: one
// file a frame in a folder beside the sheet, each read back by the volume
// library and one by its Python binding; the frame data naming them; and a
// refused or failed run leaving neither the folder nor any file.
#include "platform/Files.h"
#include "tests/support/CliRun.h"
#include "tests/support/Python.h"
#include "tests/support/TempFolder.h"
#include "volumefiles/VolumeFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using VolumeFilesCliTest = TTempFolderTest;

const char* const kVdbSmall = "--type volumetric --texture-size 128 --grid 4x4 --voxels 16 --seed 5 ";

std::vector<std::string> VdbTestNames(const std::filesystem::path& AFolder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(VolumeFilesCliTest, EachFrameIsAVolumeFileInAFolderBesideTheSheet) {
    const TCliRun run = RunCli(std::string(kVdbSmall) + "--volume-files --output " + P("v.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    std::vector<std::string> expected;
    for (int frame = 0; frame < 16; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "v_%04d.vdb", frame);
        expected.push_back(name);
    }
    // Every frame's file and nothing else: no temporary left in the folder.
    ASSERT_EQ(VdbTestNames(Dir / "v_vdb"), expected);

    const std::vector<uint8_t> json = ReadWholeFile(P("v.json"));
    const std::string text(json.begin(), json.end());
    for (const char* entry : {"\"volumeFiles\"", "\"folder\": \"v_vdb\"", "\"v_0015.vdb\"", "\"density\"",
                              "\"temperature\"", "\"flame\"", "\"vel\"", "\"voxelSize\"", "sheet units"})
        EXPECT_NE(text.find(entry), std::string::npos) << entry << " in " << text;
    const size_t at = text.find("\"voxelSize\": ");
    ASSERT_NE(at, std::string::npos);
    const double voxelSize = std::stod(text.substr(at + 13));
    ASSERT_GT(voxelSize, 0);

    double density[16] = {};
    for (int frame = 0; frame < 16; ++frame) {
        SCOPED_TRACE(expected[frame]);
        TVolumeFileInfo info;
        std::string error;
        ASSERT_TRUE(ReadVolumeFile((Dir / "v_vdb" / expected[frame]).string(), info, error)) << error;
        ASSERT_EQ(info.Grids.size(), 4u);
        for (size_t g = 0; g < 4; ++g) {
            EXPECT_EQ(info.Grids[g].Name, VolumeFileGridNames[g]);
            EXPECT_NEAR(info.Grids[g].VoxelSize[1], voxelSize, 1e-5 * voxelSize);
            // The grid is centred on the origin: its first cell below it.
            EXPECT_LT(info.Grids[g].Origin[1], 0);
        }
        density[frame] = info.Grids[0].Sum;
        if (frame > 0) {
            EXPECT_GT(density[frame], 0) << "a frame without smoke";
        }
    }

    // The independent reader agrees on a frame's grids and smoke.
    if (RunPython("import pyopenvdb") != "")
        GTEST_SKIP() << "/usr/bin/python3 has no pyopenvdb (Debian's python3-openvdb): the independent reader "
                        "of volume files is missing; the library's own reading passed";
    const std::string out = RunPython(
        "import sys, pyopenvdb as v\n"
        "grids, meta = v.readAll(sys.argv[1])\n"
        "print(\" \".join(g.name for g in grids))\n"
        "print(\"%.9g\" % sum(x.value * x.count for x in grids[0].citerOnValues()))\n",
        (Dir / "v_vdb" / expected[8]).string());
    std::istringstream lines(out);
    std::string names;
    double sum = 0;
    ASSERT_TRUE(std::getline(lines, names) && lines >> sum) << out;
    EXPECT_EQ(names, "density temperature flame vel");
    EXPECT_NEAR(sum, density[8], 1e-5 * density[8]);
}

TEST_F(VolumeFilesCliTest, ARefusedOrFailedRunLeavesNoFolderAndNoFile) {
    // Another type has no gas: refused before anything is drawn.
    const TCliRun refused = RunCli("--type explosion --texture-size 128 --grid 4x4 --volume-files --output " + P("e.png"));
    EXPECT_NE(refused.ExitCode, 0);
    EXPECT_NE(refused.Out.find("\"Volumetric explosion\" type only"), std::string::npos) << refused.Out;
    // A write that fails on the file-size limit: the folder made for the
    // volume files goes with the temporaries.
    const TCliRun failed =
        RunCli(std::string(kVdbSmall) + "--volume-files --output " + P("v.png"), "ulimit -f 2; ");
    EXPECT_NE(failed.ExitCode, 0) << failed.Out;
    EXPECT_EQ(VdbTestNames(Dir), std::vector<std::string>{}) << refused.Out << failed.Out;
}

} // namespace
