// kerbloom-cli: generates one sprite sheet without a window, on a headless
// GL context, with the same generator the window uses. Starts from the
// window's defaults, then a settings file, then the options.
#include "explosion/Explosion.h"
#include "explosion/KerbloomState.h"
#include "explosion/ParameterLists.h"
#include "explosion/Random.h"
#include "explosion/SettingsFile.h"
#include "explosion/SheetOptions.h"
#include "explosion/SpriteSheetGenerator.h"
#include "gl/glEntryPoints.h"
#include "gl/glHeadless.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/HugePages.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kUsage =
    "usage: kerbloom-cli [--settings FILE] [--type explosion|fireball|smoky] [--texture-size N] [--grid TEXT]\n"
    "                    [--scale X] [--flip] [--base-texture FILE] [--spark-texture FILE] [--seed N]\n"
    "                    [--clip-cells] [--cell-margin N] [--alpha drawn|straight|premultiplied]\n"
    "                    [--no-frame-data] [--smoke-amount X] [--smoke-darkness X] [--rise-speed X]\n"
    "                    [--fire-lifetime X] [--turbulence X] [--preset NAME] [--list-presets]\n"
    "                    [--output FILE] [--help] [--version]\n";

const char* const kHelp =
    "Renders an explosion into a PNG sprite sheet without opening a window.\n"
    "\n"
    "  --settings FILE        start from a settings file (settings.cfg or a .kbs file)\n"
    "  --preset NAME          start from a ready-made look in presets/ (see --list-presets)\n"
    "  --list-presets         print the names of the presets and exit\n"
    "  --type TYPE            explosion, fireball or smoky (fire that cools into rising smoke)\n"
    "  --texture-size N       edge of the sheet in pixels (512, 1024, 2048, 4096 or any whole number)\n"
    "  --grid TEXT            4x4, 8x8 or 16x16\n"
    "  --scale X              explosion scale\n"
    "  --flip                 fill the grid from the bottom row up\n"
    "  --base-texture FILE    particle texture for the base particles (DDS, PNG, TGA or JPEG)\n"
    "  --spark-texture FILE   particle texture for the sparks\n"
    "  --seed N               seed the random numbers, so the same seed gives the same sheet\n"
    "  --clip-cells           confine every frame to its own cell, so no frame spills into another\n"
    "  --cell-margin N        keep N pixels along every cell edge empty (implies --clip-cells), so\n"
    "                         mipmaps do not bleed between frames: a margin of 2^k px keeps k mip\n"
    "                         levels clean; it must leave at least 1 px of every cell\n"
    "  --alpha MODE           drawn (default): the alpha the additive drawing left;\n"
    "                         straight: alpha is the coverage, colour divided by it and spread into\n"
    "                         transparent pixels (for alpha-blended materials);\n"
    "                         premultiplied: the drawn colour with that alpha (premultiplied blending)\n"
    "                         (a smoky sheet is written straight unless premultiplied is asked for)\n"
    "  --no-frame-data        do not write the frame-data file explosion<n>.json beside the sheet\n"
    "  --smoke-amount X       smoky type: smoke puffs per fire puff, 0 to 4 (default 1)\n"
    "  --smoke-darkness X     smoky type: 0 light grey smoke to 1 nearly black (default 0.7)\n"
    "  --rise-speed X         smoky type: how far the smoke climbs over the explosion, 0 to 20 (default 4)\n"
    "  --fire-lifetime X      smoky type: share of the explosion one fire puff burns, 0.05 to 1 (default 0.45)\n"
    "  --turbulence X         smoky type: how much puffs and embers swirl, 0 to 4 (default 1)\n"
    "  --output FILE          write exactly this file (never replaces one), and its frame data as FILE\n"
    "                         with the extension .json; default: the next free\n"
    "                         output/explosion<n>.png (and .json) beside the program\n"
    "\n"
    "Cells are whole pixels: with a size that the grid does not divide, cell edges are rounded down\n"
    "(1000 px in 16 cells gives cells of 62 and 63 px); the frame data lists every cell.\n"
    "Particle textures are taken from the folder particles/ in the current folder.\n"
    "On success the path of the sheet is printed as the last line.\n";

struct TOptions {
    std::string Settings, Type, TextureSize, Grid, Scale, BaseTexture, SparkTexture, Output;
    bool Flip = false;
    // Sheet choices (SheetOptions.h) by key, applied over the settings file.
    std::vector<std::pair<std::string, std::string>> SheetChoices;
    std::optional<uint64_t> Seed;
};

// The presets folder: presets/ in the current folder, else the one beside
// the program, as for particles/.
std::string PresetFolder() {
    if (DirectoryExists("presets"))
        return "presets";
    return JoinPath(ProgramFolder(), "presets");
}

// The preset names (file names without ".kbs"), sorted.
std::vector<std::string> PresetNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PresetFolder(), error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".kbs") == 0)
            names.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The settings file of preset AName, or empty when there is none.
std::string PresetFile(const std::string& AName) {
    for (const std::string& name : PresetNames())
        if (name == AName)
            return JoinPath(PresetFolder(), name + ".kbs");
    return {};
}

// True for the options of the smoky type's smoke list (--smoke-amount, ...),
// whose names are their settings keys.
bool IsSmokeOption(const std::string& AArg) {
    for (const TSmokeRow& row : SmokeParameterRows)
        if (AArg == std::string("--") + row.SettingsKey)
            return true;
    return false;
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "kerbloom-cli: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                UsageError(arg + " needs a value");
            into = argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::puts("Kerbloom 1.1 (kerbloom-cli)");
            std::exit(0);
        } else if (arg == "--settings") {
            value(o.Settings);
        } else if (arg == "--preset") {
            std::string name;
            value(name);
            const std::string file = PresetFile(name);
            if (file.empty())
                UsageError("there is no preset \"" + name + "\" (--list-presets names them)");
            o.Settings = file;
        } else if (arg == "--list-presets") {
            for (const std::string& name : PresetNames())
                std::puts(name.c_str());
            std::exit(0);
        } else if (arg == "--type") {
            value(o.Type);
            if (o.Type != "explosion" && o.Type != "fireball" && o.Type != "smoky")
                UsageError("--type takes explosion, fireball or smoky");
        } else if (arg == "--texture-size") {
            value(o.TextureSize);
        } else if (arg == "--grid") {
            value(o.Grid);
        } else if (arg == "--scale") {
            value(o.Scale);
        } else if (arg == "--flip") {
            o.Flip = true;
        } else if (arg == "--base-texture") {
            value(o.BaseTexture);
        } else if (arg == "--spark-texture") {
            value(o.SparkTexture);
        } else if (arg == "--seed") {
            std::string text;
            value(text);
            uint64_t seed = 0;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
            if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
                UsageError("--seed takes a whole number from 0 to 18446744073709551615");
            o.Seed = seed;
        } else if (arg == "--output") {
            value(o.Output);
        } else if (arg == "--clip-cells") {
            o.SheetChoices.emplace_back(OptClipCells, "1");
        } else if (arg == "--cell-margin" || arg == "--alpha" || IsSmokeOption(arg)) {
            std::string text;
            value(text);
            const TSheetOptionSpec* spec = FindSheetOption(arg.substr(2));
            if (!spec->Valid(text))
                UsageError(arg + " takes " + spec->Expected);
            o.SheetChoices.emplace_back(spec->Key, text);
        } else if (arg == "--no-frame-data") {
            o.SheetChoices.emplace_back(OptFrameData, "0");
        } else {
            UsageError("unknown option " + arg);
        }
    }
    return o;
}

std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Registers a picked texture as the window's texture buttons do: under its
// file name with extension, without compression.
std::string UseTexture(const std::string& file) {
    if (!FileExists(file))
        throw EFileError("Cannot open the texture \"" + file + "\": no such file.");
    std::string name = BaseName(file);
    if (TextureManager->AddTexture(file, name, false) == InvalidTextureIndex)
        throw EBadData(EBadData::Kind::Unsupported, "the texture \"" + file + "\" cannot be loaded.");
    return name;
}

int Run(const TOptions& o) {
    THeadlessGl gl;
    UseAsWindowContext(gl.DC, gl.RC);
    kgl::glEnable(GL_DEPTH_TEST);
    kgl::glDepthFunc(GL_LESS);
    kgl::glClearColor(0, 0, 0, 0);

    if (o.Seed)
        RandomSeed(*o.Seed);
    else
        RandomizeFromClock();

    TDefaultParameterLists params;
    auto explosion = std::make_unique<TExplosion>(params);
    Explosion = explosion.get();
    explosion->BaseTexture = DefaultBaseTexture;
    explosion->SparkTexture = DefaultSparkTexture;

    auto textures = std::make_unique<TTextureManager>();
    TextureManager = textures.get();
    // As in the window, particles/ of the current folder; when the program
    // is started from elsewhere, the installed one beside it.
    std::string particles = "particles";
    if (!DirectoryExists(particles) && DirectoryExists(JoinPath(ProgramFolder(), "particles")))
        particles = JoinPath(ProgramFolder(), "particles");
    if (DirectoryExists(particles))
        TextureManager->AddTexturesInDir(particles, "*.dds", true, "");

    int result = 1;
    try {
        if (!o.Settings.empty())
            LoadSettings(o.Settings, params, *explosion);
        if (!o.Type.empty())
            params.SetTypeIndex(o.Type == "fireball" ? etFireball : o.Type == "smoky" ? etSmokyExplosion : etExplosion);
        if (!o.TextureSize.empty())
            params.SetValue(plGlobal, prTexturesize, o.TextureSize);
        if (!o.Grid.empty())
            params.SetValue(plGlobal, prGridsize, o.Grid);
        if (!o.Scale.empty())
            params.SetValue(plGlobal, prExplosionScale, o.Scale);
        if (o.Flip)
            params.SetFlip(true);
        for (const auto& [key, text] : o.SheetChoices)
            params.Options.SetValue(key, text);
        if (!o.BaseTexture.empty())
            explosion->BaseTexture = UseTexture(o.BaseTexture);
        if (!o.SparkTexture.empty())
            explosion->SparkTexture = UseTexture(o.SparkTexture);

        TSheetTarget target;
        target.ExactFile = o.Output;
        std::string sheet = OutputExplosion(params, target);
        if (!sheet.empty()) {
            std::printf("%s\n", sheet.c_str());
            result = 0;
        }
    } catch (const EKerbloomError& e) {
        ShowErrorMessage(e.what());
    }

    // Textures go while the context that owns them is still current.
    TextureManager = nullptr;
    textures.reset();
    Explosion = nullptr;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    UseHugePagesForLargeAllocations(argv);
    TOptions options = ParseOptions(argc, argv);
    try {
        return Run(options);
    } catch (const EKerbloomError& e) {
        ShowErrorMessage(e.what());
        return 1;
    }
}
