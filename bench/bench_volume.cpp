// Times the volumetric type's core, simulation and rendering, for the
// sheets it must make in time: 1024² in 8x8 cells (64 frames of 128
// pixels) and 2048² in 16x16 (256 frames of 128 pixels), at the default
// grid, with every map. Each sheet runs as a child process of this
// program, so its wall time and peak memory are those of a whole process
// from start to exit; the Explosion type's kerbloom-cli process of the
// same sheet runs beside it as the anchor when kerbloom-cli lies beside
// this program, with the volumetric type's kerbloom-cli processes (the
// sheet alone, and with every map and the motion vectors).
//
// Usage: bench_volume                       (both sheets)
//        bench_volume SIZE GRID [VOXELS] [PNG]
//              one sheet in this process, its phases printed; with PNG,
//              its frames over grey and over black as one image there
//              (PNG and PNG with "-black" before the extension).
#include "bench/ProcessTiming.h"
#include "platform/gdiplus/PngCodec.h"
#include "volume/Volumetric.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int32_t CellsOf(const std::string& grid) {
    return std::max(1, std::atoi(grid.c_str()));
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int32_t w, int32_t h) {
    const std::vector<uint8_t> png = EncodePng(rgba.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), false);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

int RunOne(const std::string& size, const std::string& grid, int32_t voxels, const std::string& png) {
    const int32_t cells = CellsOf(grid);
    TVolumeRequest request;
    request.Voxels = voxels;
    request.FrameCount = cells * cells;
    request.FrameWidth = request.FrameHeight = std::atoi(size.c_str()) / cells;
    request.Outputs = {true, true, true, true};
    int32_t steps = 0;
    request.Progress = [&](TVolumePhase phase, int32_t done, int32_t) {
        if (phase == TVolumePhase::Simulating)
            steps = std::max(steps, done);
        return true;
    };
    // Processor time of this process and all its threads, per phase: the
    // machine may be shared, so wall time alone says little.
    const auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    TVolumeResult result;
    const double cpuStart = cpu();
    const TVolumeSimulation sim = SimulateVolume(request);
    const double cpuSimulated = cpu();
    result.Frames.resize(static_cast<size_t>(sim.Animation.FrameCount()));
    const auto renderStart = std::chrono::steady_clock::now();
    RenderVolumeFrames(request, sim, [&](int32_t f, TVolumeFrameImages&& images) {
        result.Frames[static_cast<size_t>(f)] = std::move(images);
    });
    const double renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    const double cpuRendered = cpu();
    std::printf("%5s %-5s voxels %3d: %d steps, simulate %6.2f s (cpu %6.2f s), render %6.2f s (cpu %6.2f s, %.1f ms "
                "a frame), kept %.0f MB\n",
                size.c_str(), grid.c_str(), voxels, steps, sim.Seconds, cpuSimulated - cpuStart, renderSeconds,
                cpuRendered - cpuSimulated, 1000.0 * (cpuRendered - cpuSimulated) / std::max<size_t>(1, result.Frames.size()),
                static_cast<double>(sim.Animation.MemoryBytes()) / 1e6);
    if (!png.empty()) {
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> grey = VolumeContactSheet(result.Frames, cells, 0.5f, w, h);
        WritePng(png, grey, w, h);
        fs::path black(png);
        black.replace_filename(black.stem().string() + "-black" + black.extension().string());
        const std::vector<uint8_t> dark = VolumeContactSheet(result.Frames, cells, 0.0f, w, h);
        WritePng(black.string(), dark, w, h);
    }
    return result.Frames.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3)
        return RunOne(argv[1], argv[2], argc >= 4 ? std::atoi(argv[3]) : DefaultVolumeVoxels, argc >= 5 ? argv[4] : "");
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string cli = (self.parent_path() / "kerbloom-cli").string();
    const fs::path folder = fs::temp_directory_path() / ("kb_bench_volume_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("load average %s\n", LoadAverage().c_str());
    for (const auto& [size, grid] : {std::pair{"1024", "8x8"}, std::pair{"2048", "16x16"}}) {
        const TProcessRun run = RunProcess({self.string(), size, grid}, {}, true);
        std::printf("%5s %-5s  volumetric process %6.2f s (cpu %6.2f s), peak %6.0f MB%s\n", size, grid, run.WallSeconds,
                    run.CpuSeconds, run.PeakMegabytes, run.Ok ? "" : "  FAILED");
        if (fs::exists(cli)) {
            const std::vector<std::string> common = {cli, "--texture-size", size, "--grid", grid, "--seed", "1",
                                                     "--overwrite", "--output"};
            auto runCli = [&](const char* what, std::vector<std::string> extra) {
                std::vector<std::string> args = common;
                args.push_back((folder / "sheet.png").string());
                args.insert(args.end(), extra.begin(), extra.end());
                const TProcessRun run = RunProcess(args);
                std::printf("%5s %-5s  kerbloom-cli %-34s %6.2f s (cpu %6.2f s), peak %6.0f MB%s\n", size, grid, what,
                            run.WallSeconds, run.CpuSeconds, run.PeakMegabytes, run.Ok ? "" : "  FAILED");
            };
            // The whole program as a user runs it: the Explosion type as the
            // anchor, the volumetric sheet alone and with every output.
            runCli("--type explosion", {"--type", "explosion"});
            runCli("--type volumetric", {"--type", "volumetric"});
            runCli("--type volumetric, every map, vectors",
                   {"--type", "volumetric", "--lightmaps", "--emissive-map", "--normal-map", "--motion-vectors"});
        }
    }
    fs::remove_all(folder);
    return 0;
}
