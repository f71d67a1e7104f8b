// Animated-preview benchmark: a 4096 x 4096 sheet of 16 x 16 explosion-like
// frames written as animated WebP, GIF and APNG at the cell size (256 px)
// and at 128 px, with the best thread CPU time and wall-clock time of a few
// runs and the file size. CPU time is what other processes on a busy machine
// disturb least. Not a test: it asserts nothing, it only measures.
#include "animation/Animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SheetSize = 4096;
constexpr int Grid = 16;
constexpr int Runs = 2;

// Soft orange discs on transparent black that grow and fade from frame to
// frame, with alpha following brightness as the additive drawing leaves it.
std::vector<uint32_t> MakeSheet() {
    std::vector<uint32_t> argb(size_t(SheetSize) * SheetSize, 0);
    const int cell = SheetSize / Grid;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto random = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    for (int frame = 0; frame < Grid * Grid; ++frame) {
        const int cx = frame % Grid * cell, cy = frame / Grid * cell;
        const double age = double(frame) / (Grid * Grid);
        for (int blob = 0; blob < 40; ++blob) {
            const double angle = random() * 6.2831853, dist = random() * age * cell * 0.4;
            const double bx = cx + cell / 2 + std::cos(angle) * dist, by = cy + cell / 2 + std::sin(angle) * dist;
            const double radius = cell * (0.05 + 0.1 * random()), heat = (1 - age) * (0.3 + 0.5 * random());
            for (int y = std::max(cy, int(by - radius)); y < std::min(cy + cell, int(by + radius)); ++y)
                for (int x = std::max(cx, int(bx - radius)); x < std::min(cx + cell, int(bx + radius)); ++x) {
                    const double d = std::hypot(x - bx, y - by) / radius;
                    if (d >= 1)
                        continue;
                    uint32_t& p = argb[size_t(y) * SheetSize + size_t(x)];
                    const double add = heat * (1 - d * d) * 255;
                    auto channel = [&](int shift, double scale) {
                        const double v = std::min(255.0, double((p >> shift) & 0xFF) + add * scale);
                        return uint32_t(v) << shift;
                    };
                    p = channel(24, 1.0) | channel(16, 1.0) | channel(8, 0.55) | channel(0, 0.15);
                }
        }
    }
    return argb;
}

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main() {
    const std::vector<uint32_t> pixels = MakeSheet();
    const TSheetPixels sheet{pixels.data(), SheetSize, SheetSize};
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kb_bench_animation";
    std::filesystem::create_directories(folder);
    std::printf("%u x %u sheet, %d x %d frames\n", SheetSize, SheetSize, Grid, Grid);
    for (int size : {0, 128})
        for (const char* extension : {".webp", ".gif", ".png"}) {
            TAnimationOptions options;
            options.Size = size;
            options.Overwrite = true;
            const std::string path = (folder / (std::string("preview") + extension)).string();
            double best = 1e9, bestCpu = 1e9;
            for (int run = 0; run < Runs; ++run) {
                std::string error;
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = CpuSeconds();
                if (!WriteAnimation(sheet, Grid, false, options, path, error)) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return 1;
                }
                bestCpu = std::min(bestCpu, CpuSeconds() - cpuStart);
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::printf("%-5s %4d px  %6.2f s CPU  %6.2f s wall  %9ju bytes\n", extension + 1,
                        size ? size : int(SheetSize / Grid), bestCpu, best,
                        std::uintmax_t(std::filesystem::file_size(path)));
        }
    std::filesystem::remove_all(folder);
    return 0;
}
