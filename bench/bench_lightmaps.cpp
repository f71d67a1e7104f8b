// Times the smoky type's maps as a user meets them: whole kerbloom-cli
// processes, start to exit, at 2048²/16x16 unless told otherwise. Every
// round runs three sheets of one seed in turn: the Explosion type, the
// smoky type alone, and the smoky type with every map written (--lightmaps
// --emissive-map --normal-map). Ratios are taken round by round, so that a
// machine whose speed drifts (other builds on the same cores) moves both
// sides of a ratio alike, and their medians printed:
//   smoky alone / Explosion        target at most 1.5
//   smoky with maps / smoky alone  target at most 2.0
// The order of the three turns round every round, so that none always
// follows the same neighbour into a warm or a cold cache.
//
// Usage: bench_lightmaps [ROUNDS [SIZE GRID]]   (default 7 rounds, 2048 16x16)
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

struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    std::vector<double> Wall, Cpu;
};

// The sheet's companions that the case with maps must have written, so
// that a run which skipped them cannot pass for a fast one.
const char* const kMapSuffixes[] = {"_rtb.png", "_lbf.png", "_emissive.png", "_normal.png"};

bool RunCase(const std::string& cli, const fs::path& folder, const std::string& size, const std::string& grid,
             TCase& c) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path sheet = folder / "sheet.png";
    std::vector<std::string> args = {cli, "--texture-size", size, "--grid", grid, "--seed", "1", "--output",
                                     sheet.string()};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TProcessRun run = RunProcess(args);
    if (!run.Ok) {
        std::fprintf(stderr, "bench_lightmaps: the %s run failed\n", c.Name);
        return false;
    }
    const bool maps = std::find(c.Options.begin(), c.Options.end(), "--lightmaps") != c.Options.end();
    for (const char* suffix : kMapSuffixes)
        if (maps && !fs::exists(folder / (std::string("sheet") + suffix))) {
            std::fprintf(stderr, "bench_lightmaps: the %s run wrote no sheet%s\n", c.Name, suffix);
            return false;
        }
    c.Wall.push_back(run.WallSeconds);
    c.Cpu.push_back(run.CpuSeconds);
    return true;
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string size = argc >= 4 ? argv[2] : "2048";
    const std::string grid = argc >= 4 ? argv[3] : "16x16";

    const std::string cli = CliBesideThisProgram("bench_lightmaps");
    if (cli.empty())
        return 1;
    const fs::path folder = fs::temp_directory_path() / ("kb_bench_lightmaps_" + std::to_string(::getpid()));
    TCase cases[3] = {
        {"Explosion", {"--type", "explosion"}, {}, {}},
        {"smoky", {"--type", "smoky"}, {}, {}},
        {"smoky with maps", {"--type", "smoky", "--lightmaps", "--emissive-map", "--normal-map"}, {}, {}},
    };
    const std::string loadBefore = LoadAverage();
    std::printf("%s %s, whole kerbloom-cli processes, %d rounds; load average %s\n", size.c_str(), grid.c_str(),
                rounds, loadBefore.c_str());
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k)
            if (!RunCase(cli, folder, size, grid, cases[(round + k) % 3])) {
                fs::remove_all(folder);
                return 1;
            }
        std::printf(" round %d: Explosion %6.3f s   smoky %6.3f s   smoky with maps %6.3f s   "
                    "smoky / Explosion %.2f   maps / smoky %.2f\n",
                    round + 1, cases[0].Wall.back(), cases[1].Wall.back(), cases[2].Wall.back(),
                    cases[1].Wall.back() / cases[0].Wall.back(), cases[2].Wall.back() / cases[1].Wall.back());
        std::fflush(stdout);
    }
    fs::remove_all(folder);

    const std::vector<double> smokyWall = Ratios(cases[1].Wall, cases[0].Wall);
    const std::vector<double> mapsWall = Ratios(cases[2].Wall, cases[1].Wall);
    const std::vector<double> smokyCpu = Ratios(cases[1].Cpu, cases[0].Cpu);
    const std::vector<double> mapsCpu = Ratios(cases[2].Cpu, cases[1].Cpu);
    std::printf("\nSummary, medians of %d rounds (least-largest); load average %s at the start, %s at the end:\n\n",
                rounds, loadBefore.c_str(), LoadAverage().c_str());
    std::printf("| %s², %s | Explosion | smoky | smoky with every map |\n|---|---|---|---|\n", size.c_str(),
                grid.c_str());
    std::printf("| wall time | %s s | %s s | %s s |\n", Range(cases[0].Wall).c_str(), Range(cases[1].Wall).c_str(),
                Range(cases[2].Wall).c_str());
    std::printf("| processor time | %s s | %s s | %s s |\n\n", Range(cases[0].Cpu).c_str(),
                Range(cases[1].Cpu).c_str(), Range(cases[2].Cpu).c_str());
    std::printf("| ratio, round by round | wall time | processor time | target |\n|---|---|---|---|\n");
    std::printf("| smoky / Explosion | %s | %s | ≤ 1.5%s |\n", Range(smokyWall).c_str(), Range(smokyCpu).c_str(),
                Median(smokyWall) <= 1.5 ? "" : " (not met)");
    std::printf("| smoky with every map / smoky | %s | %s | ≤ 2.0%s |\n", Range(mapsWall).c_str(),
                Range(mapsCpu).c_str(), Median(mapsWall) <= 2.0 ? "" : " (not met)");
    return 0;
}
