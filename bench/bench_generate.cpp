// Times sheet generation two ways, for 1024²/8x8 and 4096²/16x16:
//  - in process, phase by phase, on the headless context the command line
//    uses (each run in a child process of its own, so that its peak memory
//    belongs to that size alone);
//  - as a user meets it: the whole kerbloom-cli process from start to exit,
//    wall time and peak memory as the kernel accounts them for the child.
// With ImageMagick's `convert` on the PATH, each round also times that tool
// encoding the same pixels as PNG: the anchor the targets are stated
// against. The three take turns in every round, so that a machine whose
// speed drifts moves them alike; ratios are taken round by round and their
// medians printed. Then, as whole processes in turn: the smoky type against
// the Explosion type at 2048²/16x16, and 16 sheets at 1024²/8x8 in one
// process with --count 16 against 16 processes of one sheet each.
//
// Targets: the whole process at most 1.0 times the encode at 1024²/8x8 and
// 0.30 times at 4096²/16x16; the smoky type at most 1.3 times the Explosion
// type; --count 16 at most 0.30 times the 16 separate runs.
//
// Usage: bench_generate [ROUNDS]       (default 5 rounds of each size)
//        bench_generate SIZE GRID     (one in-process run, phases printed)
// Run from build/bin, where particles/ and kerbloom-cli lie.
#include "explosion/Explosion.h"
#include "generator/HeadlessSession.h"
#include "settings/ParameterLists.h"
#include "explosion/Random.h"
#include "generator/SpriteSheetGenerator.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/gdiplus/PngCodec.h"
#include "textures/glTextureManager.h"
#include "bench/ProcessTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Where a child running one in-process sheet leaves its phase times for the
// parent: "draw read-back png total" in seconds.
const char* const kPhasesFileVariable = "KB_BENCH_PHASES_FILE";

int RunOne(const std::string& size, const std::string& grid) {
    TDefaultParameterLists params;
    THeadlessSession session(params);
    params.SetValue(plGlobal, prTexturesize, size);
    params.SetValue(plGlobal, prGridsize, grid);
    session.Textures().AddTexturesInDir("particles", "*.dds", true, "");

    fs::path out = fs::temp_directory_path() / ("kb_bench_" + std::to_string(::getpid()));
    fs::remove_all(out);
    TSheetTarget target;
    target.Folder = out.string();
    TSheetTimings t;
    auto start = std::chrono::steady_clock::now();
    TSheetRequest request;
    std::string file;
    if (ReadSheetRequest(params, session.Model(), session.Context(), request)) {
        request.Seed = 1;
        const TWrittenSheet written = OutputExplosion(request, session.Context(), target, &t);
        if (!written.Error.empty())
            ShowErrorMessage(written.Error);
        file = written.File;
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (file.empty())
        return 1;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%5s %-5s  in process: init %6.3f  draw %6.3f  read-back %6.3f  png %6.3f  preview %6.3f"
                "  total %6.3f s  peak %5.0f MB  file %5.1f MB\n",
                size.c_str(), grid.c_str(), t.Init, t.Draw, t.ReadBack, t.Write, t.Reload, total,
                usage.ru_maxrss / 1024.0, fs::file_size(file) / 1048576.0);
    std::fflush(stdout);
    if (const char* phases = std::getenv(kPhasesFileVariable))
        std::ofstream(phases) << t.Draw << ' ' << t.ReadBack << ' ' << t.Write << ' ' << total << '\n';
    fs::remove_all(out);
    return 0;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const fs::path candidate = fs::path(folders.substr(begin, end - begin)) / program;
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

// Rounds of one size: in-process phases, the whole command-line process and
// ImageMagick's encode, in turn.
bool RunSize(const std::string& self, const std::string& cli, const char* size, const char* grid, int rounds,
             bool withConvert, std::string& summary) {
    const fs::path folder = fs::temp_directory_path() / ("kb_bench_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string phasesFile = (folder / "phases").string();
    const std::string raw = (folder / "pixels.rgba").string();
    std::string rawSize;

    std::vector<double> cliWall, cliPeak, drawRead, convertWall, cliToConvert, cliToDrawRead, drawTimes, readTimes,
        pngTimes;
    for (int round = 0; round < rounds; ++round) {
        // In process, phase by phase.
        const TProcessRun inProcess =
            RunProcess({self, size, grid}, {std::string(kPhasesFileVariable) + "=" + phasesFile}, true);
        double draw = 0, readBack = 0, png = 0;
        if (!inProcess.Ok || !(std::ifstream(phasesFile) >> draw >> readBack >> png)) {
            std::fprintf(stderr, "bench_generate: the in-process run of %s/%s failed\n", size, grid);
            return false;
        }
        // The whole command-line process.
        const std::string sheet = (folder / ("cli" + std::to_string(round) + ".png")).string();
        const TProcessRun whole = RunProcess({cli, "--texture-size", size, "--grid", grid, "--seed", "1", "--output", sheet});
        if (!whole.Ok) {
            std::fprintf(stderr, "bench_generate: %s failed\n", cli.c_str());
            return false;
        }
        // ImageMagick encoding the same pixels, from raw RGBA.
        if (withConvert && rawSize.empty()) {
            const std::vector<uint8_t> bytes = ReadWholeFile(sheet);
            const TPngImage image = DecodePng(bytes.data(), bytes.size());
            WriteFileAtomically(raw, image.Rgba.data(), image.Rgba.size());
            rawSize = std::to_string(image.Width) + "x" + std::to_string(image.Height);
        }
        TProcessRun convert;
        if (withConvert) {
            convert = RunProcess({"convert", "-size", rawSize, "-depth", "8", "rgba:" + raw, (folder / "convert.png").string()});
            if (!convert.Ok) {
                std::fprintf(stderr, "bench_generate: convert failed\n");
                return false;
            }
        }
        fs::remove(sheet);

        cliWall.push_back(whole.WallSeconds);
        cliPeak.push_back(whole.PeakMegabytes);
        drawRead.push_back(draw + readBack);
        drawTimes.push_back(draw);
        readTimes.push_back(readBack);
        pngTimes.push_back(png);
        cliToDrawRead.push_back(whole.WallSeconds / (draw + readBack));
        std::printf("%5s %-5s  kerbloom-cli process: %6.3f s, peak %5.0f MB", size, grid, whole.WallSeconds,
                    whole.PeakMegabytes);
        if (withConvert) {
            convertWall.push_back(convert.WallSeconds);
            cliToConvert.push_back(whole.WallSeconds / convert.WallSeconds);
            std::printf("   convert: %6.3f s   process / convert %.2f", convert.WallSeconds, cliToConvert.back());
        }
        std::printf("   process / (draw + read-back) %.2f\n", cliToDrawRead.back());
        std::fflush(stdout);
    }
    fs::remove_all(folder);

    std::printf("%5s %-5s  medians of %d rounds (min-max): kerbloom-cli process %s s, peak %s MB, "
                "draw + read-back %s s",
                size, grid, rounds, Range(cliWall).c_str(), Range(cliPeak, 0).c_str(), Range(drawRead).c_str());
    if (withConvert)
        std::printf(", convert %s s", Range(convertWall).c_str());
    std::printf("\n%5s %-5s  ratios, round by round:", size, grid);
    if (withConvert)
        std::printf(" process / convert %s,", Range(cliToConvert).c_str());
    std::printf(" process / (draw + read-back) %s\n\n", Range(cliToDrawRead).c_str());
    std::fflush(stdout);
    summary += std::string("| ") + size + "², " + grid + " | " + Range(drawTimes) + " s | " + Range(readTimes, 3) +
               " s | " + Range(pngTimes) + " s | " + Range(cliWall) + " s | " + Range(cliPeak, 0) + " MB | " +
               (withConvert ? Range(convertWall) + " s | " + Range(cliToConvert) : std::string("- | -")) + " | " +
               Range(cliToDrawRead) + " |\n";
    return true;
}

// Rounds of the batch: one process making kBatchSheets sheets against as
// many processes making one each, in turn.
constexpr int kBatchSheets = 16;

bool RunBatch(const std::string& cli, int rounds, std::string& summary) {
    const fs::path folder = fs::temp_directory_path() / ("kb_bench_batch_" + std::to_string(::getpid()));
    const std::vector<std::string> common = {cli, "--texture-size", "1024", "--grid", "8x8", "--seed", "1"};
    std::vector<double> batchWall, separateWall, ratio;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<std::string> args = common;
        for (const char* a : {"--count", "16", "--output-dir"})
            args.push_back(a);
        args.push_back((folder / "batch").string());
        const TProcessRun batch = RunProcess(args);
        double separate = 0;
        bool ok = batch.Ok;
        for (int k = 0; k < kBatchSheets && ok; ++k) {
            std::vector<std::string> one = {cli, "--texture-size", "1024", "--grid", "8x8", "--seed", std::to_string(1 + k),
                                            "--output", (folder / ("one" + std::to_string(k) + ".png")).string()};
            const TProcessRun run = RunProcess(one);
            ok = run.Ok;
            separate += run.WallSeconds;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_generate: %s failed in the batch rounds\n", cli.c_str());
            return false;
        }
        batchWall.push_back(batch.WallSeconds);
        separateWall.push_back(separate);
        ratio.push_back(batch.WallSeconds / separate);
        std::printf(" 1024 8x8    %d sheets: one process with --count %d %6.3f s, peak %5.0f MB   %d processes %6.3f s"
                    "   one / separate %.2f\n",
                    kBatchSheets, kBatchSheets, batch.WallSeconds, batch.PeakMegabytes, kBatchSheets, separate,
                    ratio.back());
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    std::printf(" 1024 8x8    %d sheets, medians of %d rounds (min-max): --count %d %s s, %d processes %s s\n"
                " 1024 8x8    ratio, round by round: one process / separate processes %s\n\n",
                kBatchSheets, rounds, kBatchSheets, Range(batchWall).c_str(), kBatchSheets, Range(separateWall).c_str(),
                Range(ratio).c_str());
    summary += "| " + std::to_string(kBatchSheets) + " sheets at 1024², 8x8, `--count " + std::to_string(kBatchSheets) +
               "` | " + Range(batchWall) + " s | " +
               Range(separateWall) + " s | " + Range(ratio) + " (target ≤ 0.30) |\n";
    return true;
}

// Rounds of the smoky type against the Explosion type, whole processes in
// turn at the same size, grid and seed.
bool RunSmoky(const std::string& cli, int rounds, std::string& summary) {
    const fs::path folder = fs::temp_directory_path() / ("kb_bench_smoky_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<double> smokyWall, explosionWall, ratio;
    for (int round = 0; round < rounds; ++round) {
        double wall[2] = {};
        const char* types[2] = {"smoky", "explosion"};
        for (int k = 0; k < 2; ++k) {
            const std::string sheet = (folder / (std::string(types[k]) + ".png")).string();
            const TProcessRun run = RunProcess({cli, "--type", types[k], "--texture-size", "2048", "--grid", "16x16",
                                                "--seed", "1", "--output", sheet, "--overwrite"});
            if (!run.Ok) {
                std::fprintf(stderr, "bench_generate: %s --type %s failed\n", cli.c_str(), types[k]);
                return false;
            }
            wall[k] = run.WallSeconds;
        }
        smokyWall.push_back(wall[0]);
        explosionWall.push_back(wall[1]);
        ratio.push_back(wall[0] / wall[1]);
        std::printf(" 2048 16x16  smoky %6.3f s   explosion %6.3f s   smoky / explosion %.2f\n", wall[0], wall[1],
                    ratio.back());
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    std::printf(" 2048 16x16  medians of %d rounds (min-max): smoky %s s, explosion %s s, ratio %s\n\n", rounds,
                Range(smokyWall).c_str(), Range(explosionWall).c_str(), Range(ratio).c_str());
    summary += "| smoky against Explosion at 2048², 16x16 | " + Range(smokyWall) + " s | " + Range(explosionWall) +
               " s | " + Range(ratio) + " (target ≤ 1.3) |\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3)
        return RunOne(argv[1], argv[2]);
    const int rounds = argc == 2 ? std::max(1, std::atoi(argv[1])) : 5;

    // Each round's phases are timed by this program run again as a child.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string cli = CliBesideThisProgram("bench_generate");
    if (cli.empty())
        return 1;
    const bool withConvert = OnPath("convert");
    if (!withConvert)
        std::printf("ImageMagick's convert is not on the PATH: no anchor, no ratios against it.\n");
    std::string sizes, batch, smoky;
    const char* cases[][2] = {{"1024", "8x8"}, {"4096", "16x16"}};
    for (auto& c : cases)
        if (!RunSize(self.string(), cli, c[0], c[1], rounds, withConvert, sizes))
            return 1;
    if (!RunSmoky(cli, rounds, smoky))
        return 1;
    if (!RunBatch(cli, rounds, batch))
        return 1;

    // The figures as the README's tables hold them: medians (least-largest).
    double load[3] = {};
    const bool loadKnown = ::getloadavg(load, 3) == 3;
    std::printf("Summary, medians of %d rounds (least-largest); load average at the end %s:\n\n", rounds,
                loadKnown ? (std::to_string(load[0]).substr(0, 4) + ", " + std::to_string(load[1]).substr(0, 4) + ", " +
                             std::to_string(load[2]).substr(0, 4))
                                .c_str()
                          : "unknown");
    std::printf("| sheet | drawing (in process) | read-back | PNG | whole kerbloom-cli process | peak memory | convert "
                "| process / convert | process / (drawing + read-back) |\n"
                "|---|---|---|---|---|---|---|---|---|\n%s\n",
                sizes.c_str());
    std::printf("| types | smoky | Explosion | smoky / Explosion |\n|---|---|---|---|\n%s\n", smoky.c_str());
    std::printf("| batch | one process | separate processes | one / separate |\n|---|---|---|---|\n%s", batch.c_str());
    return 0;
}
