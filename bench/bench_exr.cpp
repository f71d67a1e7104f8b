// Times OpenEXR sets as a user meets them: whole kerbloom-cli processes,
// start to exit, at 2048²/16x16 unless told otherwise, every map asked for
// (--motion-vectors --lightmaps --emissive-map --normal-map). Every round
// runs the PNG set and the OpenEXR set of one seed, in turns that swap
// each round; ratios are taken round by round and their medians printed:
//   OpenEXR set / PNG set   target at most 1.3
// Then the compression: the OpenEXR files of the last round, read back and
// encoded again in memory with each lossless choice (ZIP at the library's
// default level and at level 1, PIZ), two threads, best of three: the
// bytes of the set and the time it took.
//
// Usage: bench_exr [ROUNDS [SIZE GRID [TYPE]]]   (default 5 rounds, 2048 16x16 explosion)
// Run from build/bin, where kerbloom-cli and particles/ lie.
#include "bench/ProcessTiming.h"
#include "platform/exr/ExrFile.h"

#include <algorithm>
#include <chrono>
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
    const char* Extension;
    std::vector<double> Wall, Cpu;
    uint64_t Bytes = 0;
};

const char* const kSuffixes[] = {"", "_mv", "_rtb", "_lbf", "_emissive", "_normal"};

bool RunCase(const std::string& cli, const fs::path& folder, const std::vector<std::string>& common, TCase& c) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> args = {cli};
    args.insert(args.end(), common.begin(), common.end());
    args.push_back("--output");
    args.push_back((folder / (std::string("sheet") + c.Extension)).string());
    const TProcessRun run = RunProcess(args);
    if (!run.Ok) {
        std::fprintf(stderr, "bench_exr: the %s run failed\n", c.Name);
        return false;
    }
    c.Bytes = 0;
    for (const char* suffix : kSuffixes) {
        const fs::path file = folder / (std::string("sheet") + suffix + c.Extension);
        if (!fs::exists(file)) {
            std::fprintf(stderr, "bench_exr: the %s run wrote no %s\n", c.Name, file.filename().c_str());
            return false;
        }
        c.Bytes += fs::file_size(file);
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

struct TCompression {
    const char* Name;
    TExrCompression Kind;
    int32_t ZipLevel;
    uint64_t Bytes = 0;
    double Seconds = 0;
};

// The OpenEXR files in folder encoded again with each compression.
bool CompareCompressions(const fs::path& folder) {
    std::vector<TExrImage> images;
    for (const char* suffix : kSuffixes) {
        TExrFileInfo info;
        std::string error;
        if (!ReadExrFile((folder / (std::string("sheet") + suffix + ".exr")).string(), info, error)) {
            std::fprintf(stderr, "bench_exr: %s\n", error.c_str());
            return false;
        }
        images.push_back(std::move(info.Image));
    }
    TCompression choices[] = {{"ZIP (default level)", TExrCompression::Zip, 0},
                              {"ZIP level 1", TExrCompression::Zip, 1},
                              {"PIZ", TExrCompression::Piz, 0}};
    for (TCompression& choice : choices) {
        double best = 1e30;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto start = std::chrono::steady_clock::now();
            uint64_t bytes = 0;
            for (const TExrImage& image : images)
                bytes += EncodeExr(image, choice.Kind, 2, choice.ZipLevel).size();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            choice.Bytes = bytes;
        }
        choice.Seconds = best;
    }
    std::printf("\n| the OpenEXR set, encoded again | bytes | seconds (2 threads, best of 3) |\n|---|---|---|\n");
    for (const TCompression& choice : choices)
        std::printf("| %s | %.1f MB | %.3f |\n", choice.Name, choice.Bytes / 1e6, choice.Seconds);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string size = argc >= 4 ? argv[2] : "2048";
    const std::string grid = argc >= 4 ? argv[3] : "16x16";
    const std::string type = argc >= 5 ? argv[4] : "explosion";

    const std::string cli = CliBesideThisProgram("bench_exr");
    if (cli.empty())
        return 1;
    const fs::path folder = fs::temp_directory_path() / ("kb_bench_exr_" + std::to_string(::getpid()));
    const std::vector<std::string> common = {"--type", type, "--texture-size", size, "--grid", grid, "--seed", "1",
                                             "--motion-vectors", "--lightmaps", "--emissive-map", "--normal-map"};
    TCase cases[2] = {{"PNG", ".png", {}, {}}, {"OpenEXR", ".exr", {}, {}}};
    const std::string loadBefore = LoadAverage();
    std::printf("%s %s %s with every map, whole kerbloom-cli processes, %d rounds; load average %s\n", type.c_str(),
                size.c_str(), grid.c_str(), rounds, loadBefore.c_str());
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k)
            if (!RunCase(cli, folder, common, cases[(round + k) % 2])) {
                fs::remove_all(folder);
                return 1;
            }
        std::printf(" round %d: PNG %6.3f s   OpenEXR %6.3f s   OpenEXR / PNG %.2f\n", round + 1,
                    cases[0].Wall.back(), cases[1].Wall.back(), cases[1].Wall.back() / cases[0].Wall.back());
        std::fflush(stdout);
    }
    // The last round ran the OpenEXR set last when the rounds are even.
    if (rounds % 2 == 1 && !RunCase(cli, folder, common, cases[1])) {
        fs::remove_all(folder);
        return 1;
    }
    const bool compared = CompareCompressions(folder);
    fs::remove_all(folder);

    const std::vector<double> wall = Ratios(cases[1].Wall, cases[0].Wall);
    const std::vector<double> cpu = Ratios(cases[1].Cpu, cases[0].Cpu);
    std::printf("\nSummary, medians of %d rounds (least-largest); load average %s at the start, %s at the end:\n\n",
                rounds, loadBefore.c_str(), LoadAverage().c_str());
    std::printf("| %s %s², %s, every map | PNG set | OpenEXR set |\n|---|---|---|\n", type.c_str(), size.c_str(),
                grid.c_str());
    std::printf("| wall time | %s s | %s s |\n", Range(cases[0].Wall).c_str(), Range(cases[1].Wall).c_str());
    std::printf("| processor time | %s s | %s s |\n", Range(cases[0].Cpu).c_str(), Range(cases[1].Cpu).c_str());
    std::printf("| bytes of the set | %.1f MB | %.1f MB |\n\n", cases[0].Bytes / 1e6, cases[1].Bytes / 1e6);
    std::printf("| ratio, round by round | wall time | processor time | target |\n|---|---|---|---|\n");
    std::printf("| OpenEXR set / PNG set | %s | %s | ≤ 1.3%s |\n", Range(wall).c_str(), Range(cpu).c_str(),
                Median(wall) <= 1.3 ? "" : " (not met)");
    return compared ? 0 : 1;
}
