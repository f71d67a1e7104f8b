// Times one sheet generation phase by phase, on the headless context the
// command line uses, and reports the process's peak memory. Each size runs
// in a child process of its own (forked before any GL exists), so the peak
// belongs to that size alone.
// With ImageMagick's `convert` on the PATH, it also times how long that
// tool takes just to encode the same pixels as PNG, for comparison.
//
// Usage: bench_generate            (1024/8x8 and 4096/16x16, three runs each)
//        bench_generate SIZE GRID  (one run, in this process)
// Run from build/bin, where particles/ lies.
#include "explosion/Explosion.h"
#include "explosion/HeadlessSession.h"
#include "explosion/KerbloomState.h"
#include "explosion/ParameterLists.h"
#include "explosion/Random.h"
#include "explosion/SpriteSheetGenerator.h"
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"
#include "textures/glTextureManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int RunOne(const std::string& size, const std::string& grid) {
    THeadlessSession session;

    TDefaultParameterLists params;
    params.SetValue(plGlobal, prTexturesize, size);
    params.SetValue(plGlobal, prGridsize, grid);
    auto explosion = std::make_unique<TExplosion>(params);
    explosion->BaseTexture = DefaultBaseTexture;
    explosion->SparkTexture = DefaultSparkTexture;
    Explosion = explosion.get();
    auto textures = std::make_unique<TTextureManager>();
    TextureManager = textures.get();
    TextureManager->AddTexturesInDir("particles", "*.dds", true, "");
    RandomSeed(1);

    fs::path out = fs::temp_directory_path() / ("kb_bench_" + std::to_string(::getpid()));
    fs::remove_all(out);
    TSheetTarget target;
    target.Folder = out.string();
    TSheetTimings t;
    auto start = std::chrono::steady_clock::now();
    std::string file = OutputExplosion(params, target, &t);
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (file.empty())
        return 1;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%5s %-5s  init %6.3f  draw %6.3f  read-back %6.3f  png %6.3f  reload %6.3f  total %6.3f s"
                "  peak %5.0f MB  file %5.1f MB\n",
                size.c_str(), grid.c_str(), t.Init, t.Draw, t.ReadBack, t.Write, t.Reload, total,
                usage.ru_maxrss / 1024.0, fs::file_size(file) / 1048576.0);

    // The same pixels through ImageMagick, for the comparison.
    if (std::getenv("KB_BENCH_CONVERT") && std::system("command -v convert >/dev/null 2>&1") == 0) {
        auto bytes = ReadWholeFile(file);
        TPngImage img = DecodePng(bytes.data(), bytes.size());
        std::string raw = (out / "pixels.rgba").string();
        WriteFileAtomically(raw, img.Rgba.data(), img.Rgba.size());
        std::string cmd = "convert -size " + std::to_string(img.Width) + "x" + std::to_string(img.Height) +
                          " -depth 8 rgba:" + raw + " " + (out / "convert.png").string();
        auto c0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        double convertTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        if (rc == 0)
            std::printf("%5s %-5s  ImageMagick convert, PNG encoding alone: %6.3f s (ours end to end: %.2fx of it)\n",
                        size.c_str(), grid.c_str(), convertTime, total / convertTime);
    }
    fs::remove_all(out);
    TextureManager = nullptr;
    textures.reset();
    Explosion = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3)
        return RunOne(argv[1], argv[2]);
    const char* cases[][2] = {{"1024", "8x8"}, {"4096", "16x16"}};
    for (auto& c : cases) {
        for (int run = 0; run < 3; ++run) {
            if (run == 2)
                ::setenv("KB_BENCH_CONVERT", "1", 1);
            std::fflush(stdout);
            pid_t pid = ::fork();
            if (pid == 0) {
                // Nothing of GL exists before the fork, so the child starts
                // its run as a fresh program would.
                std::exit(RunOne(c[0], c[1]));
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::unsetenv("KB_BENCH_CONVERT");
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 1;
        }
    }
    return 0;
}
