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
//        bench_volume blend [VOXELS [CELL [each]]]  blending along
//              kerbloom-cli's motion vectors against cross-fading, at 4x4
//              and 8x8 (default grid, 128-pixel cells; "each": every
//              pair's errors too)
//        bench_volume SIZE GRID [VOXELS] [PNG]
//              one sheet in this process, its phases printed; with PNG,
//              its frames over grey and over black as one image there
//              (PNG and PNG with "-black" before the extension).
#include "bench/ProcessTiming.h"
#include "platform/gdiplus/PngCodec.h"
#include "sheet/MotionVectors.h"
#include "volume/Volumetric.h"

#include <chrono>
#include <cmath>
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

// One kerbloom-cli sheet read back: its pixels and, when written, its
// motion vectors decoded to cell widths.
struct TCliSheet {
    TPngImage Pixels;
    TMotionField Motion;
};

TPngImage DecodeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePng(bytes.data(), bytes.size());
}

bool MakeCliSheet(const std::string& cli, const fs::path& folder, const std::string& name, int32_t cells,
                  int32_t cellPx, int32_t voxels, bool motion, TCliSheet& sheet) {
    const std::string size = std::to_string(cells * cellPx), grid = std::to_string(cells) + "x" + std::to_string(cells);
    const std::string file = (folder / (name + ".png")).string();
    std::vector<std::string> args = {cli, "--type", "volumetric", "--seed", "9", "--alpha", "premultiplied",
                                     "--texture-size", size, "--grid", grid, "--overwrite", "--output", file};
    if (voxels > 0)
        args.insert(args.end(), {"--voxels", std::to_string(voxels)});
    if (motion)
        args.insert(args.end(), {"--motion-vectors", "--mv-depth", "8"});
    if (!RunProcess(args).Ok)
        return false;
    sheet.Pixels = DecodeFile(file);
    if (!motion)
        return !sheet.Pixels.Rgba.empty();
    std::ifstream json(folder / (name + ".json"));
    const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\"scale\": ", text.find("\"motionVectors\""));
    if (at == std::string::npos)
        return false;
    const float scale = std::stof(text.substr(at + 9));
    const TPngImage mv = DecodeFile((folder / (name + "_mv.png")).string());
    sheet.Motion.Size = cells * cellPx;
    for (size_t i = 0; i + 1 < mv.Rgba.size(); i += 4) {
        sheet.Motion.U.push_back((mv.Rgba[i] / 255.0f - 0.5f) * 2 * scale);
        sheet.Motion.V.push_back((mv.Rgba[i + 1] / 255.0f - 0.5f) * 2 * scale);
    }
    return sheet.Motion.U.size() == static_cast<size_t>(sheet.Motion.Size) * sheet.Motion.Size;
}

double Difference(const TCellImage& a, const TCellImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Rgba.size(); ++i)
        sum += std::fabs(a.Rgba[i] - b.Rgba[i]);
    return sum;
}

// Blending frames k and k + 1 of a kerbloom-cli sheet half-way along its
// motion vectors, against the true in-between frame: frame 4k + 2 of the
// next grid up (four times the frames) with the same seed and cell size;
// the error over a cross-fade's, for 4x4 and 8x8. Target: 0.6.
// AVoxels 0: the default grid. With AEach, every pair's errors too.
int RunBlend(const std::string& cli, const fs::path& folder, int32_t voxels, int32_t cellPx, bool each) {
    for (int32_t cells : {4, 8}) {
        TCliSheet coarse, fine;
        if (!MakeCliSheet(cli, folder, "coarse", cells, cellPx, voxels, true, coarse) ||
            !MakeCliSheet(cli, folder, "fine", 2 * cells, cellPx, voxels, false, fine)) {
            std::printf("%dx%d: kerbloom-cli FAILED\n", cells, cells);
            return 1;
        }
        const TSheetLayout layout{cells, cells * cellPx, false, false, 0};
        const TSheetLayout fineLayout{2 * cells, 2 * cells * cellPx, false, false, 0};
        double blendError = 0, fadeError = 0;
        for (int32_t k = 0; k + 1 < cells * cells; ++k) {
            const TPixelRect a = FrameCellRect(layout, k), b = FrameCellRect(layout, k + 1);
            const TCellImage imageA = CellOfSheet(coarse.Pixels.Rgba.data(), layout.Size, a, false);
            const TCellImage imageB = CellOfSheet(coarse.Pixels.Rgba.data(), layout.Size, b, false);
            const TCellImage truth =
                CellOfSheet(fine.Pixels.Rgba.data(), fineLayout.Size, FrameCellRect(fineLayout, 4 * k + 2), false);
            const TCellImage blended =
                BlendAlongMotion(imageA, CellOfField(coarse.Motion, a), imageB, CellOfField(coarse.Motion, b), 0.5f);
            TCellImage fade = imageA;
            for (size_t i = 0; i < fade.Rgba.size(); ++i)
                fade.Rgba[i] = 0.5f * (imageA.Rgba[i] + imageB.Rgba[i]);
            const double pairBlend = Difference(blended, truth), pairFade = Difference(fade, truth);
            if (each)
                std::printf("  %2d to %2d: blend %9.1f  cross-fade %9.1f  ratio %.3f\n", k, k + 1, pairBlend, pairFade,
                            pairBlend / std::max(pairFade, 1e-9));
            blendError += pairBlend;
            fadeError += pairFade;
        }
        std::printf("%dx%d, %d px cells, %s voxels: blend along the vectors / cross-fade %.3f (target 0.6)\n", cells,
                    cells, cellPx, voxels > 0 ? std::to_string(voxels).c_str() : "default", blendError / fadeError);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "blend") {
        const fs::path self = fs::canonical("/proc/self/exe");
        const fs::path folder = fs::temp_directory_path() / ("kb_bench_volume_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const int result = RunBlend((self.parent_path() / "kerbloom-cli").string(), folder,
                                    argc >= 3 ? std::atoi(argv[2]) : 0, argc >= 4 ? std::atoi(argv[3]) : 128,
                                    argc >= 5 && std::string(argv[4]) == "each");
        fs::remove_all(folder);
        return result;
    }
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
