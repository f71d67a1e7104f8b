#include "cli/CliOptions.h"

#include "settings/SheetOptions.h"
#include "settings/SmokeList.h"
#include "platform/AsciiText.h"
#include "platform/Messages.h"

#include <charconv>
#include <cstdint>

const char* const CliUsage =
    "usage: kerbloom-cli [--settings FILE | --preset NAME] [--list-presets] [--type explosion|fireball|smoky]\n"
    "                    [--texture-size N] [--grid TEXT]\n"
    "                    [--scale X] [--flip] [--base-texture FILE] [--spark-texture FILE] [--seed N]\n"
    "                    [--clip-cells] [--cell-margin N] [--alpha drawn|straight|premultiplied]\n"
    "                    [--no-frame-data] [--motion-vectors] [--mv-flip-y] [--mv-depth 16|8]\n"
    "                    [--smoke-amount X] [--smoke-darkness X] [--rise-speed X] [--fire-lifetime X]\n"
    "                    [--turbulence X]\n"
    "                    [--output FILE.png [--overwrite]] [--count N] [--output-dir DIR]\n"
    "                    [--animation FILE [--fps N]\n"
    "                    [--animation-size N] [--background COLOR] [--animation-smooth K]]\n"
    "                    [--help] [--version]\n";

const char* const CliHelp =
    "Renders an explosion into a PNG sprite sheet without opening a window.\n"
    "\n"
    "  --settings FILE        start from a settings file (settings.cfg or a .kbs file)\n"
    "  --preset NAME          start from a ready-made look instead (--list-presets names them)\n"
    "  --list-presets         print the names of the ready-made looks and exit\n"
    "  --type TYPE            explosion, fireball or smoky\n"
    "  --texture-size N       edge of the sheet in pixels: 512, 1024, 2048, 4096 or any whole\n"
    "                         number from 1 to 4096\n"
    "  --grid TEXT            4x4, 8x8 or 16x16\n"
    "  --scale X              explosion scale, from -100 to 100\n"
    "  --flip                 fill the grid from the bottom row up\n"
    "  --base-texture FILE    particle texture for the base particles (.dds, .png, .tga, .jpg or .jpeg;\n"
    "                         a regular file of at most 256 MiB)\n"
    "  --spark-texture FILE   particle texture for the sparks\n"
    "  --seed N               seed the random numbers, so the same seed gives the same sheet\n"
    "  --output FILE.png      write exactly this file; an existing file is refused before\n"
    "                         anything is drawn; default: the next free\n"
    "                         explosion<n>.png in output/\n"
    "  --count N              make N sheets in one run, 1 to 1000 (default 1): the k-th (k from 0)\n"
    "                         is seeded with the --seed value + k (without --seed a random start,\n"
    "                         printed on stderr); each goes to the next free explosion<n>.png and\n"
    "                         its path is printed as soon as it is written; not with --output or\n"
    "                         --animation when N is above 1\n"
    "  --output-dir DIR       folder for the numbered sheets (created when missing, one level);\n"
    "                         not with --output\n"
    "  --overwrite            with --output: replace an existing file (and its frame data and\n"
    "                         motion vectors), in one step each\n"
    "  --clip-cells           confine every frame to its own cell, so no frame spills into another\n"
    "  --cell-margin N        keep N pixels along every cell edge empty (implies --clip-cells), so\n"
    "                         mipmaps do not bleed between frames: a margin of 2^k px keeps k mip\n"
    "                         levels clean; it must leave at least 1 px of every cell\n"
    "  --alpha MODE           drawn (default): the alpha the additive drawing left;\n"
    "                         straight: alpha is the coverage, colour divided by it and spread into\n"
    "                         transparent pixels (for alpha-blended materials);\n"
    "                         premultiplied: the drawn colour with that alpha (premultiplied blending)\n"
    "  --no-frame-data        do not write the frame-data file explosion<n>.json beside the sheet\n"
    "  --smoke-amount X       smoky type: smoke puffs per fire puff, 0 to 4 (default 1)\n"
    "  --smoke-darkness X     smoky type: 0 light grey smoke to 1 nearly black (default 0.7)\n"
    "  --rise-speed X         smoky type: how far the smoke climbs over the explosion, 0 to 20 (default 4)\n"
    "  --fire-lifetime X      smoky type: share of the explosion one fire puff burns, 0.05 to 1 (default 0.45)\n"
    "  --turbulence X         smoky type: how much puffs and embers swirl, 0 to 4 (default 1)\n"
    "  --motion-vectors       also write explosion<n>_mv.png: the exact motion of every texel to the\n"
    "                         next frame, in cell widths, for flipbook blending in engines (R = u,\n"
    "                         G = v, 0.5 = still, scaled by the frame data's motionVectors.scale)\n"
    "  --mv-flip-y            motion-vector v pointing down instead of up\n"
    "  --mv-depth N           16 (default) or 8 bits per channel of the motion-vector map\n"
    "  --animation FILE       also write the frames as an animation that loops forever: .webp\n"
    "                         (lossless, alpha), .gif (over --background) or .png (APNG)\n"
    "  --fps N                frames per second of the animation, 1 to 100 (default 30)\n"
    "  --animation-size N     frame size of the animation in pixels (default: the cell size)\n"
    "  --background COLOR     what GIF frames are laid over: #RRGGBB, RRGGBB, black (default),\n"
    "                         white, grey or gray\n"
    "  --animation-smooth K   K frames (0 to 15, default 0: none) blended along the exact motion\n"
    "                         between every two frames of the animation, each frame's delay\n"
    "                         shared among them so the speed stays; --fps times (K + 1) may be\n"
    "                         at most 60 (50 for .gif)\n"
    "\n"
    "The particle \"Size\" rows take values from -100 to 100. A sheet that needs more memory\n"
    "than is available is refused, saying how much it needs.\n"
    "When the program's own folder holds particles/ and can be written (a build), sheets\n"
    "go to output/ beside the program and particle textures come from particles/ in the\n"
    "current folder, else the one beside the program. Installed, sheets go to output/ in\n"
    "the current folder and particle textures come from $XDG_DATA_HOME/kerbloom/particles/\n"
    "(~/.local/share/kerbloom/particles/) and the installed share/kerbloom/particles/.\n"
    "On success the path of the sheet is printed as the last line (exit code 0); an error\n"
    "exits with 1 and writes nothing, bad usage with 2. With --count, an error in one sheet\n"
    "stops the run there (exit code 1) and keeps the sheets already written and printed.\n";

namespace {

// The options of the smoky type's smoke list (--smoke-amount, ...) are
// named after their settings keys.
bool IsSmokeOption(const std::string& AArg) {
    for (const TSmokeRow& row : SmokeParameterRows)
        if (AArg == std::string("--") + row.SettingsKey)
            return true;
    return false;
}

} // namespace

TCliParseResult ParseCliOptions(const std::vector<std::string>& AArgs) {
    TCliParseResult result;
    TCliOptions& o = result.Options;
    auto usageError = [&](const std::string& message) {
        result.Action = TCliAction::caUsageError;
        result.Error = message;
        return result;
    };
    bool hasOutput = false, hasOutputDir = false, hasSmooth = false;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        std::string* into = nullptr;
        if (arg == "--help" || arg == "-h") {
            result.Action = TCliAction::caHelp;
            return result;
        } else if (arg == "--version") {
            result.Action = TCliAction::caVersion;
            return result;
        } else if (arg == "--list-presets") {
            result.Action = TCliAction::caListPresets;
            return result;
        } else if (arg == "--preset") {
            into = &o.Preset;
        } else if (arg == "--flip") {
            o.Flip = true;
            continue;
        } else if (arg == "--overwrite") {
            o.Overwrite = true;
            continue;
        } else if (arg == "--settings") {
            into = &o.Settings;
        } else if (arg == "--type") {
            into = &o.Type;
        } else if (arg == "--texture-size") {
            into = &o.TextureSize;
        } else if (arg == "--grid") {
            into = &o.Grid;
        } else if (arg == "--scale") {
            into = &o.Scale;
        } else if (arg == "--base-texture") {
            into = &o.BaseTexture;
        } else if (arg == "--spark-texture") {
            into = &o.SparkTexture;
        } else if (arg == "--output") {
            into = &o.Output;
            hasOutput = true;
        } else if (arg == "--animation") {
            into = &o.Animation;
        } else if (arg == "--fps") {
            into = &o.AnimationFps;
        } else if (arg == "--animation-size") {
            into = &o.AnimationSize;
        } else if (arg == "--background") {
            into = &o.AnimationBackground;
        } else if (arg == "--animation-smooth") {
            if (i + 1 >= AArgs.size())
                return usageError(arg + " needs a value");
            const std::string& text = AArgs[++i];
            int smooth = -1;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), smooth);
            if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || smooth < 0 ||
                smooth > MaxCliAnimationSmooth)
                return usageError("--animation-smooth takes a whole number of in-between frames from 0 to " +
                                  std::to_string(MaxCliAnimationSmooth) + ", not " + QuoteForMessage(text));
            o.AnimationSmooth = smooth;
            hasSmooth = true;
            continue;
        } else if (arg == "--clip-cells") {
            o.SheetChoices.emplace_back(OptClipCells, "1");
            continue;
        } else if (arg == "--no-frame-data") {
            o.SheetChoices.emplace_back(OptFrameData, "0");
            continue;
        } else if (arg == "--motion-vectors") {
            o.SheetChoices.emplace_back(OptMotionVectors, "1");
            continue;
        } else if (arg == "--mv-flip-y") {
            o.SheetChoices.emplace_back(OptMotionFlipY, "1");
            continue;
        } else if (arg == "--cell-margin" || arg == "--alpha" || arg == "--mv-depth" || IsSmokeOption(arg)) {
            if (i + 1 >= AArgs.size())
                return usageError(arg + " needs a value");
            const std::string& text = AArgs[++i];
            const TSheetOptionSpec* spec = FindSheetOption(arg.substr(2));
            if (!spec || !spec->Valid(text))
                return usageError(arg + " takes " + (spec ? spec->Expected : "another value") + ", not " +
                                  QuoteForMessage(text));
            o.SheetChoices.emplace_back(spec->Key, text);
            continue;
        } else if (arg == "--output-dir") {
            into = &o.OutputDir;
            hasOutputDir = true;
        } else if (arg == "--count") {
            if (i + 1 >= AArgs.size())
                return usageError(arg + " needs a value");
            const std::string& text = AArgs[++i];
            uint32_t count = 0;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || count < 1 ||
                count > MaxCliCount)
                return usageError("--count takes a whole number from 1 to " + std::to_string(MaxCliCount) +
                                  ", not " + QuoteForMessage(text));
            o.Count = count;
            continue;
        } else if (arg == "--seed") {
            if (i + 1 >= AArgs.size())
                return usageError(arg + " needs a value");
            const std::string& text = AArgs[++i];
            uint64_t seed = 0;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
            if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
                return usageError("--seed takes a whole number from 0 to 18446744073709551615");
            o.Seed = seed;
            continue;
        } else {
            return usageError("unknown option " + QuoteForMessage(arg));
        }
        if (i + 1 >= AArgs.size())
            return usageError(arg + " needs a value");
        *into = AArgs[++i];
        if (into == &o.Type && o.Type != "explosion" && o.Type != "fireball" && o.Type != "smoky")
            return usageError("--type takes explosion, fireball or smoky");
    }
    if (hasOutput && o.Output.empty())
        return usageError("--output needs a file name; leave it out for the next free output/explosion<n>.png");
    if (hasOutput && !HasExtension(o.Output, {".png"}))
        return usageError("--output must name a .png file: " + QuoteForMessage(o.Output));
    if ((!o.AnimationFps.empty() || !o.AnimationSize.empty() || !o.AnimationBackground.empty() || hasSmooth) &&
        o.Animation.empty())
        return usageError("--fps, --animation-size, --background and --animation-smooth go with --animation FILE");
    if (!o.Preset.empty() && !o.Settings.empty())
        return usageError("--preset and --settings both name the settings to start from; give one");
    if (hasOutputDir && o.OutputDir.empty())
        return usageError("--output-dir needs a folder name");
    if (hasOutput && hasOutputDir)
        return usageError("--output names the file itself; --output-dir is for numbered sheets; give one");
    if (hasOutput && o.Count > 1)
        return usageError("--output names one file; leave it out with --count above 1 (the sheets are numbered)");
    if (!o.Animation.empty() && o.Count > 1)
        return usageError("--animation names one file; it goes with --count 1 only");
    // The seeds of a batch are consecutive numbers; they must not wrap.
    if (o.Seed && *o.Seed > UINT64_MAX - (o.Count - 1))
        return usageError("--seed plus --count - 1 must stay within 18446744073709551615");
    if (o.Overwrite && !hasOutput)
        return usageError("--overwrite needs --output (numbered sheets never replace a file)");
    return result;
}
