// Times the smoky type against the "Explosion" type at the same sheet size
// and grid, on the headless context the command line uses; the target is at
// most 1.5 times the Explosion type's time for the whole generation.
//
// The two types run in turn and the ratio is the median of each pair's
// ratio, which keeps it meaningful while the machine's speed drifts (other
// builds on the same cores). Whole-process figures: bench_generate times
// kerbloom-cli of both types in turn.
//
// Usage: bench_smoky                (1024/8x8 and 2048/16x16, median of five)
//        bench_smoky SIZE GRID RUNS
// Run from build/bin, where particles/ lies.
#include "explosion/Explosion.h"
#include "generator/HeadlessSession.h"
#include "settings/ParameterLists.h"
#include "explosion/Random.h"
#include "generator/SpriteSheetGenerator.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
    double Simulate = 0;  // Init and drawing (the frame list is made while drawing)
    double Total = 0;
};

// One session serves every run: its model reads the lists it was made
// with, which each run sets to its type, size and grid.
struct TBench {
    TDefaultParameterLists Params;
    THeadlessSession Session{Params};
};

TRun Generate(TBench& bench, int32_t type, const std::string& size, const std::string& grid) {
    TDefaultParameterLists& params = bench.Params;
    params.SetTypeIndex(type);
    params.SetValue(plGlobal, prTexturesize, size);
    params.SetValue(plGlobal, prGridsize, grid);
    const fs::path out = fs::temp_directory_path() / ("kb_bench_smoky_" + std::to_string(::getpid()));
    TSheetTarget target;
    target.Folder = out.string();
    TSheetTimings t;
    const auto start = std::chrono::steady_clock::now();
    TSheetRequest request;
    std::string file;
    if (ReadSheetRequest(params, bench.Session.Model(), bench.Session.Context(), request)) {
        request.Seed = 1;
        const TWrittenSheet written = OutputExplosion(request, bench.Session.Context(), target, &t);
        if (!written.Error.empty())
            ShowErrorMessage(written.Error);
        file = written.File;
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(out);
    if (file.empty()) {
        std::fprintf(stderr, "bench_smoky: generation failed\n");
        std::exit(1);
    }
    return {t.Init + t.Draw, total};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Compare(TBench& bench, const std::string& size, const std::string& grid, int runs) {
    std::vector<double> baseSim, baseTotal, smokySim, smokyTotal, ratios;
    for (int i = 0; i < runs; ++i) {
        const TRun base = Generate(bench, etExplosion, size, grid);
        const TRun smoky = Generate(bench, etSmokyExplosion, size, grid);
        baseSim.push_back(base.Simulate);
        baseTotal.push_back(base.Total);
        smokySim.push_back(smoky.Simulate);
        smokyTotal.push_back(smoky.Total);
        ratios.push_back(smoky.Total / base.Total);
    }
    const double ratio = Median(ratios);
    std::printf("%5s %-5s  explosion: draw %6.3f total %6.3f s   smoky: draw %6.3f total %6.3f s   ratio %.2f%s\n",
                size.c_str(), grid.c_str(), Median(baseSim), Median(baseTotal), Median(smokySim), Median(smokyTotal),
                ratio, ratio <= 1.5 ? "" : "  (above the 1.5 target)");
}

} // namespace

int main(int argc, char** argv) {
    TBench bench;
    bench.Session.Textures().AddTexturesInDir("particles", "*.dds", true, "");
    if (argc == 4) {
        Compare(bench, argv[1], argv[2], std::max(1, std::atoi(argv[3])));
    } else {
        Compare(bench, "1024", "8x8", 5);
        Compare(bench, "2048", "16x16", 5);
    }
    return 0;
}
