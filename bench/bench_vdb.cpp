// Times the volume files as a user meets them: whole kerbloom-cli
// processes, start to exit, a volumetric sheet of 1024²/8x8 unless told
// otherwise, with and without --volume-files, one seed, in turns that swap
// each round; the ratio is taken round by round and its median printed:
//   with volume files / without   target at most 1.3
//
// Usage: bench_vdb [ROUNDS [SIZE GRID [VOXELS]]]   (default 3 rounds, 1024 8x8, the default voxels)
// Run from build/bin, where kerbloom-cli and particles/ lie.
#include "bench/ProcessTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TVdbCase {
    const char* Name;
    bool VolumeFiles;
    std::vector<double> Wall, Cpu;
    uint64_t Bytes = 0;
};

bool RunVdbCase(const std::string& cli, const fs::path& folder, const std::vector<std::string>& common, TVdbCase& c) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> args = {cli};
    args.insert(args.end(), common.begin(), common.end());
    if (c.VolumeFiles)
        args.push_back("--volume-files");
    args.push_back("--output");
    args.push_back((folder / "sheet.png").string());
    const TProcessRun run = RunProcess(args);
    if (!run.Ok) {
        std::fprintf(stderr, "bench_vdb: the %s run failed\n", c.Name);
        return false;
    }
    c.Bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            c.Bytes += entry.file_size();
    if (c.VolumeFiles && !fs::exists(folder / "sheet_vdb" / "sheet_0000.vdb")) {
        std::fprintf(stderr, "bench_vdb: the %s run wrote no volume files\n", c.Name);
        return false;
    }
    c.Wall.push_back(run.WallSeconds);
    c.Cpu.push_back(run.CpuSeconds);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string size = argc >= 4 ? argv[2] : "1024", grid = argc >= 4 ? argv[3] : "8x8";
    const std::string voxels = argc >= 5 ? argv[4] : "";
    const std::string cli = fs::exists("./kerbloom-cli") ? "./kerbloom-cli" : "kerbloom-cli";
    const fs::path folder = fs::temp_directory_path() / ("bench_vdb_" + std::to_string(::getpid()));
    std::vector<std::string> common = {"--type", "volumetric", "--texture-size", size, "--grid", grid, "--seed", "3"};
    if (!voxels.empty()) {
        common.push_back("--voxels");
        common.push_back(voxels);
    }
    TVdbCase cases[2] = {{"sheet", false, {}, {}}, {"sheet + volume files", true, {}, {}}};
    std::vector<double> ratios;
    std::printf("volumetric %s %s%s, whole kerbloom-cli processes, %d rounds; load average %s\n", size.c_str(),
                grid.c_str(), voxels.empty() ? "" : (", voxels " + voxels).c_str(), rounds, LoadAverage().c_str());
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k)
            if (!RunVdbCase(cli, folder, common, cases[(round + k) % 2])) {
                fs::remove_all(folder);
                return 1;
            }
        ratios.push_back(cases[1].Wall.back() / cases[0].Wall.back());
        std::printf(" round %d: sheet %6.3f s   with volume files %6.3f s   ratio %.2f\n", round + 1,
                    cases[0].Wall.back(), cases[1].Wall.back(), ratios.back());
    }
    fs::remove_all(folder);
    std::printf("\nmedians of %d rounds; load average %s at the end:\n", rounds, LoadAverage().c_str());
    for (const TVdbCase& c : cases)
        std::printf("  %-22s wall %6.3f s   cpu %6.3f s   %8.1f MB written\n", c.Name, Median(c.Wall), Median(c.Cpu),
                    c.Bytes / 1e6);
    std::printf("  with / without         %.2f (target at most 1.3)\n", Median(ratios));
    return 0;
}
