// Volume files: a simulated frame written, then read back by the volume
// library and by its Python binding, an independent reader.
#include "volume/Volumetric.h"
#include "volumefiles/VolumeFiles.h"

#include "../support/Python.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Checks volume files by a round trip: one simulation is run, a frame of it is encoded and written
// into the test's folder, and what a reader returns is compared with the same frame's grids in
// memory. The first test reads through ReadVolumeFile, the second through a Python script whose
// printed lines are parsed back. Both go through WriteFrame, which hands over the path of a
// finished file. The last test gives the reader input that must be refused.
class VolumeFiles : public TTempFolderTest {
protected:
    // One small simulation for the whole suite: frames 0 to 3 of 16 cells.
    static const TVolumeSimulation& Simulation() {
        // A function-local static is built on the first call and then shared. GoogleTest makes a
        // new fixture object for each test, so a plain member would simulate again every time.
        static const TVolumeSimulation simulation = [] {
            TVolumeRequest r;
            r.Voxels = 16;
            r.FrameCount = 4;
            r.FrameWidth = r.FrameHeight = 16;
            r.Seed = 11;
            return SimulateVolume(r);
        }();
        return simulation;
    }

    std::string WriteFrame(int32_t AFrame, const char* AName) {
        const std::vector<uint8_t> bytes = EncodeVolumeFile(Simulation().Animation.Frame(AFrame));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens the path. Binary mode keeps bytes equal to a newline from
        // being translated.
        std::ofstream(P(AName), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
        return P(AName);
    }
};

TEST_F(VolumeFiles, GridsTransformAndDensityReadBackAsSimulated) {
    const TVolumeAnimation& animation = Simulation().Animation;
    ASSERT_EQ(animation.FrameCount(), 4);
    for (int32_t frame : {1, 3}) {
        SCOPED_TRACE(frame);
        const TVolumeFrameGrids grids = animation.Frame(frame);
        TVolumeFileInfo info;
        std::string error;
        ASSERT_TRUE(ReadVolumeFile(WriteFrame(frame, "frame.vdb"), info, error)) << error;
        // An assertion rather than an expectation, because the loop below indexes four grids.
        ASSERT_EQ(info.Grids.size(), 4u);
        EXPECT_NE(info.Units.find("sheet units"), std::string::npos) << info.Units;
        for (size_t g = 0; g < 4; ++g) {
            const TVolumeFileGrid& grid = info.Grids[g];
            EXPECT_EQ(grid.Name, VolumeFileGridNames[g]);
            EXPECT_EQ(grid.Components, g == 3 ? 3 : 1);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(grid.VoxelSize[c], grids.VoxelSize, 1e-6);
            // The grid's centre at the origin.
            EXPECT_NEAR(grid.Origin[0], -0.5 * (grids.Dims.X - 1) * grids.VoxelSize, 1e-5);
            // Cell indices run from 0 to Dims - 1, so their middle is half of that: with 16 cells
            // the first lies 7.5 voxels below zero and the last 7.5 above.
            EXPECT_NEAR(grid.Origin[1], -0.5 * (grids.Dims.Y - 1) * grids.VoxelSize, 1e-5);
            EXPECT_NEAR(grid.Origin[2], -0.5 * (grids.Dims.Z - 1) * grids.VoxelSize, 1e-5);
            // The empty air stays inactive.
            EXPECT_LT(grid.ActiveCells, grids.Dims.Count());
        }
        EXPECT_EQ(info.Grids[0].Class, "fog volume");
        ASSERT_GT(info.Grids[0].ActiveCells, 0u);
        // Velocity only where some scalar shows.
        EXPECT_LE(info.Grids[3].ActiveCells,
                  info.Grids[0].ActiveCells + info.Grids[1].ActiveCells + info.Grids[2].ActiveCells);
        const double total = animation.TotalDensity(frame);
        // The tolerance is relative: a total of 500 may differ by 1.
        EXPECT_NEAR(info.Grids[0].Sum, total, 2e-3 * total);
        // The hottest cell as stored.
        float hottest = 0;
        for (float t : grids.Temperature.Values)
            hottest = std::max(hottest, std::fabs(t));
        EXPECT_NEAR(info.Grids[1].Max, hottest, 1e-6 * hottest);
    }
}

TEST_F(VolumeFiles, TheLibrarysPythonBindingReadsTheSameGrids) {
    // A successful import prints nothing, so any output at all counts as the module being
    // unavailable and skips the test.
    if (RunPython("import pyopenvdb") != "")
        GTEST_SKIP() << "/usr/bin/python3 has no pyopenvdb (Debian's python3-openvdb): "
                        "the independent reader of volume files is missing";
    const int32_t frame = 2;
    const TVolumeFrameGrids grids = Simulation().Animation.Frame(frame);
    // The script prints one line per grid in the order parsed below: name, type, voxel size,
    // active count, sum. A scalar value is multiplied by its count because one iterator step can
    // stand for a whole tile of equal cells.
    const std::string out = RunPython(
        "import sys, pyopenvdb as v\n"
        "grids, meta = v.readAll(sys.argv[1])\n"
        "for g in grids:\n"
        "    s = sum(sum(x.value) if isinstance(x.value, tuple) else x.value * x.count for x in g.citerOnValues())\n"
        "    print(g.name, g.valueTypeName, \"%.9g\" % g.transform.voxelSize()[0], g.activeVoxelCount(), \"%.9g\" % s)\n",
        WriteFrame(frame, "python.vdb"));
    std::istringstream lines(out);
    for (const char* name : VolumeFileGridNames) {
        std::string read, type;
        double size = 0, sum = 0;
        uint64_t active = 0;
        // Extraction splits at white space and expects the grids in the order of
        // VolumeFileGridNames; a missing line or an error text fails here with the full output
        // shown.
        ASSERT_TRUE(lines >> read >> type >> size >> active >> sum) << out;
        EXPECT_EQ(read, name);
        EXPECT_EQ(type, std::string(name) == "vel" ? "vec3s" : "float");
        EXPECT_NEAR(size, grids.VoxelSize, 1e-6);
        EXPECT_GT(active, 0u);
        if (read == "density") {
            EXPECT_NEAR(sum, Simulation().Animation.TotalDensity(frame), 2e-3 * sum);
        }
    }
}

TEST_F(VolumeFiles, ANonVolumeFileIsRefusedWithAMessage) {
    std::ofstream(P("not.vdb")) << "not a volume";
    TVolumeFileInfo info;
    std::string error;
    EXPECT_FALSE(ReadVolumeFile(P("not.vdb"), info, error));
    EXPECT_FALSE(error.empty());
    // Just the return value is checked here, since the error string still holds the text of the
    // refusal above.
    EXPECT_FALSE(ReadVolumeFile(P("missing.vdb"), info, error));
}

} // namespace
