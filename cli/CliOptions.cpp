/*
 * Turns the command line into a TCliParseResult and builds the --help text, both from one table of
 * options. The table joins the head options, the choices of the sheet outputs, the smoke list's
 * rows and the tail options; the target of each entry says how its value is checked and where it
 * goes. ParseCliOptions walks the arguments, hands values to Apply, then runs CheckCombinations
 * for the rules between options, and stops at the first error. CellSizeUsageError is a step of its
 * own for later: it reads the parameter lists, so the options must already have been put into
 * them.
 */
#include "cli/CliOptions.h"

#include "animation/Animation.h"
#include "explosion/Explosion.h"
#include "settings/GridSizes.h"
#include "settings/ParameterLists.h"
#include "sheet/SheetLayout.h"
#include "settings/Parameters.h"
#include "settings/SheetOptions.h"
#include "settings/SheetOutputs.h"
#include "settings/SmokeList.h"
#include "platform/AsciiText.h"
#include "platform/Messages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

// Written by hand, unlike the option lines of CliHelpText: an option added to the tables or to an
// output's choices does not appear here until it is typed in as well.
const char* const CliUsage =
    "usage: kerbloom-cli [--settings FILE | --preset NAME] [--list-presets] [--type explosion|fireball|smoky|volumetric]\n"
    "                    [--texture-size N] [--grid TEXT]\n"
    "                    [--scale X] [--flip] [--base-texture FILE] [--spark-texture FILE] [--seed N]\n"
    "                    [--clip-cells] [--cell-margin N] [--alpha drawn|straight|premultiplied] [--format png|exr]\n"
    "                    [--no-frame-data] [--motion-vectors] [--mv-flip-y] [--mv-depth 16|8]\n"
    "                    [--smoke-amount X] [--smoke-darkness X] [--rise-speed X] [--fire-lifetime X]\n"
    "                    [--turbulence X] [--light-angle DEG] [--light-elevation DEG] [--ambient X]\n"
    "                    [--voxels N]\n"
    "                    [--lightmaps] [--lightmap-depth 8|16] [--emissive-map] [--normal-map]\n"
    "                    [--normal-y up|down] [--volume-files]\n"
    "                    [--output FILE.png|FILE.exr [--overwrite]] [--count N] [--output-dir DIR]\n"
    "                    [--animation FILE [--fps N]\n"
    "                    [--animation-size N] [--background COLOR] [--animation-smooth K]]\n"
    "                    [--help] [--version]\n";

namespace {

// The makers from here to Parsed build the targets of the option table. Each sets the kind and
// just the members that ParseCliOptions or Apply reads for that kind, so a target's other members
// mean nothing.
constexpr TCliTarget Action(TCliAction AAction) {
    TCliTarget t{TCliTarget::tkAction};
    t.Action = AAction;
    return t;
}
// The check runs before the text is stored, and what is stored is the text itself, not the value
// read from it.
constexpr TCliTarget Text(std::string TCliOptions::*AField, TCliValueCheck ACheck) {
    TCliTarget t{TCliTarget::tkText};
    t.Text = AField;
    t.Check = ACheck;
    return t;
}
constexpr TCliTarget Switch(bool TCliOptions::*AField) {
    TCliTarget t{TCliTarget::tkSwitch};
    t.Flag = AField;
    return t;
}
// For an option without an argument that stands for one fixed setting: ParseCliOptions appends
// this key and value to SheetChoices as they are, with no check, so the table must name a valid
// pair.
constexpr TCliTarget Choice(const char* AKey, const char* AValue) {
    TCliTarget t{TCliTarget::tkChoice};
    t.ChoiceKey = AKey;
    t.ChoiceValue = AValue;
    return t;
}
// The key alone is enough: Apply looks up the option's specification by it and lets that judge the
// value given.
constexpr TCliTarget Checked(const char* AKey) {
    TCliTarget t{TCliTarget::tkChecked};
    t.ChoiceKey = AKey;
    return t;
}
// The function stores the value itself and returns a whole message that names the option. The
// checks given to Text return only the rest of the sentence, since Apply puts the option's name
// before it.
constexpr TCliTarget Parsed(std::string (*AParse)(const std::string&, TCliOptions&)) {
    TCliTarget t{TCliTarget::tkParsed};
    t.Parse = AParse;
    return t;
}

// The option table keeps only a pointer to these characters, so the string has to be static; a
// temporary would be gone before --help reads it.
const std::string& ExplosionTypeHelp() {
    static const std::string help = ExplosionTypeCliNames(", ", " or ");
    return help;
}

// The checks of the option values, one per kind of value (TCliValueCheck).

std::string Refused(const char* ATakes, const std::string& AText) {
    // Starts without the option's name, which Apply adds: "--grid" and this text become "--grid
    // takes ..., not ...".
    return std::string("takes ") + ATakes + ", not " + QuoteForMessage(AText);
}

// As in the other checks, an empty result means the value is good. Whether the file exists is not
// looked at here.
std::string FileName(const std::string& AText) {
    return AText.empty() ? "needs a file name" : std::string();
}

std::string FolderName(const std::string& AText) {
    return AText.empty() ? "needs a folder name" : std::string();
}

std::string PresetName(const std::string& AText) {
    return AText.empty() ? "needs the name of a preset (--list-presets names them)" : std::string();
}

std::string SheetFileName(const std::string& AText) {
    if (AText.empty())
        return "needs a file name; leave it out for the next free output/explosion<n>.png";
    // Both formats pass here whatever --format says; CheckCombinations compares the two once all
    // options are read.
    if (!HasExtension(AText, {".png", ".exr"}))
        return "must name a .png or .exr file: " + QuoteForMessage(AText);
    return {};
}

std::string AnimationFileName(const std::string& AText) {
    if (AText.empty())
        return "needs a file name ending in .webp, .gif or .png";
    if (AnimationFormatOf(AText) == TAnimationFormat::afUnknown)
        return "must end in .webp, .gif or .png: " + QuoteForMessage(AText);
    return {};
}

// As the sheet reads "Texturesize": an optional '+' and decimal digits.
std::string TextureSize(const std::string& AText) {
    // std::from_chars takes no leading '+', so one is stepped over by hand. "+512" reads as 512;
    // "++512" is refused, because the second '+' reaches from_chars.
    const char* first = AText.data();
    const char* last = first + AText.size();
    if (first != last && *first == '+')
        ++first;
    // Digits have to fill the rest of the text: "1024px" stops short of the end, a lone "+" leaves
    // nothing to read, and a number too large for int32_t sets ec. "+-5" does read, as -5, and
    // falls to the lower limit. The message spells out 4096 while the test uses MaxCliTextureSize,
    // so the two must change together.
    int32_t size = 0;
    auto [ptr, ec] = std::from_chars(first, last, size);
    if (first == last || ec != std::errc() || ptr != last || size < 1 || size > MaxCliTextureSize)
        return Refused("a whole number of pixels from 1 to 4096", AText);
    return {};
}

std::string GridSize(const std::string& AText) {
    return FindGridSize(AText) ? std::string() : Refused(GridSizeNames().c_str(), AText);
}

std::string ExplosionScale(const std::string& AText) {
    // The range is tested as "not inside" rather than "outside", so that a NaN, for which every
    // comparison is false, is refused too. The limits in the message are literal and must follow
    // MaxExplosionScale.
    float scale = 0;
    if (!ReadFloatSetting(AText, scale, "") || !(scale >= -MaxExplosionScale && scale <= MaxExplosionScale))
        return Refused("a number from -100 to 100", AText);
    return {};
}

std::string AnimationFps(const std::string& AText) {
    // The number and the parser's own message are dropped: only the verdict counts here, and the
    // text is kept for a later parse, such as the one in CheckCombinations.
    int fps = 0;
    std::string error;
    return ParseAnimationFps(AText, fps, error) ? std::string()
                                                : Refused("a whole number of frames per second from 1 to 100", AText);
}

std::string AnimationSize(const std::string& AText) {
    int size = 0;
    std::string error;
    return ParseAnimationSize(AText, size, error) ? std::string()
                                                  : Refused("a whole number of pixels from 1 to 4096", AText);
}

std::string AnimationBackground(const std::string& AText) {
    // The colour is read only to learn whether the text is valid; AnimationBackground in the
    // options stays text.
    TRgb8 colour{};
    std::string error;
    return ParseAnimationBackground(AText, colour, error)
               ? std::string()
               : Refused("#RRGGBB, RRGGBB, black, white, grey or gray", AText);
}

// Gives the shortest digits that read back as the same float, so the limits in SmokeValue's
// messages come out as "0.5" or "2", where std::to_string would print "0.500000" and "2.000000".
std::string NumberText(float AValue) {
    std::array<char, 32> text{};
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), AValue);
    return std::string(text.data(), ec == std::errc() ? end : text.data());
}

// The check of a sheet choice that is a row of the smoke list: a number
// within the row's range, read as the smoky type reads it. Checked
// whatever the type, as an option is given to be used; the row's own check
// in SheetOptionSpecs takes any text, since a settings file may keep a value
// for a type it does not draw. Empty for another key or a good value.
std::string SmokeValue(const std::string& AKey, const std::string& AText) {
    // Apply calls this for every checked option, also those outside the smoke list such as
    // --cell-margin; for them no row is found and the value passes.
    const TSmokeRow* row = FindSmokeRow(AKey);
    float value = 0;
    if (row && !ReadSmokeRowValue(*row, AText, value, false))
        return std::string(row->Whole ? "takes a whole number from " : "takes a number from ") +
               NumberText(row->Min) + " to " + NumberText(row->Max) + ", not " +
               QuoteForMessage(AText);
    return {};
}

// A whole number of the type T from AText, all of it.
template <class T>
bool WholeNumber(const std::string& AText, T& AValue) {
    // std::from_chars skips no spaces and takes no '+', and a '-' only for signed types, so "-1"
    // fails for --seed but reads as a number for --animation-smooth. Trailing characters fail by
    // the pointer, too large a number by ec; AValue then must not be used.
    auto [ptr, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
    return !AText.empty() && ec == std::errc() && ptr == AText.data() + AText.size();
}

// The name is stored before it is checked, so after a refusal the options returned with the usage
// error still hold the refused text.
std::string ReadType(const std::string& AText, TCliOptions& AOptions) {
    AOptions.Type = AText;
    if (ExplosionTypeOfCliName(AText) == etNone)
        return "--type takes " + ExplosionTypeCliNames(", ", " or ");
    return {};
}

// A seed of 0 is a seed like any other: Seed is set or not set, and CheckCombinations tests that
// before the value. The largest number passes here but not with --count 2, since the second
// sheet's seed would wrap to 0.
std::string ReadSeed(const std::string& AText, TCliOptions& AOptions) {
    uint64_t seed = 0;
    if (!WholeNumber(AText, seed))
        return "--seed takes a whole number from 0 to 18446744073709551615";
    AOptions.Seed = seed;
    return {};
}

// Refusing 0 also matters to CheckCombinations, which subtracts 1 from the unsigned Count; with 0
// that would wrap round and spoil its test of the seeds.
std::string ReadCount(const std::string& AText, TCliOptions& AOptions) {
    uint32_t count = 0;
    if (!WholeNumber(AText, count) || count < 1 || count > MaxCliCount)
        return "--count takes a whole number from 1 to " + std::to_string(MaxCliCount) + ", not " +
               QuoteForMessage(AText);
    AOptions.Count = count;
    return {};
}

// Read as a signed number, so a negative one parses and is then turned away by the range test;
// both cases give the same message.
std::string ReadAnimationSmooth(const std::string& AText, TCliOptions& AOptions) {
    int smooth = -1;
    if (!WholeNumber(AText, smooth) || smooth < 0 || smooth > MaxCliAnimationSmooth)
        return "--animation-smooth takes a whole number of in-between frames from 0 to " +
               std::to_string(MaxCliAnimationSmooth) + ", not " + QuoteForMessage(AText);
    AOptions.AnimationSmooth = smooth;
    return {};
}

// The options before the sheet's outputs and the smoke list.
const TCliOption kHeadOptions[] = {
    {"--settings", nullptr, "FILE",
     "start from a settings file (settings.cfg or a .kbs file)",
     Text(&TCliOptions::Settings, FileName)},
    {"--preset", nullptr, "NAME",
     "start from a ready-made look instead (--list-presets names them)",
     Text(&TCliOptions::Preset, PresetName)},
    {"--list-presets", nullptr, nullptr,
     "print the ready-made looks (name, where it comes from, file) and exit",
     Action(TCliAction::caListPresets)},
    {"--type", nullptr, "TYPE",
     ExplosionTypeHelp().c_str(),
     Parsed(ReadType)},
    {"--texture-size", nullptr, "N",
     "edge of the sheet in pixels: 512, 1024, 2048, 4096 or any whole\n"
     "number from 1 to 4096",
     Text(&TCliOptions::TextureSize, TextureSize)},
    {"--grid", nullptr, "TEXT",
     GridSizeNames().c_str(),
     Text(&TCliOptions::Grid, GridSize)},
    {"--scale", nullptr, "X",
     "explosion scale, from -100 to 100",
     Text(&TCliOptions::Scale, ExplosionScale)},
    {"--flip", nullptr, nullptr,
     "fill the grid from the bottom row up",
     Switch(&TCliOptions::Flip)},
    {"--base-texture", nullptr, "FILE",
     "particle texture for the base particles (.dds, .png, .tga, .jpg or .jpeg;\n"
     "a regular file of at most 256 MiB)",
     Text(&TCliOptions::BaseTexture, FileName)},
    {"--spark-texture", nullptr, "FILE",
     "particle texture for the sparks",
     Text(&TCliOptions::SparkTexture, FileName)},
    {"--seed", nullptr, "N",
     "seed the random numbers, so the same seed gives the same sheet",
     Parsed(ReadSeed)},
    {"--output", nullptr, "FILE.png",
     "write exactly this file; an existing file is refused before\n"
     "anything is drawn; default: the next free\n"
     "explosion<n>.png in output/; FILE.exr writes OpenEXR (--format exr)",
     Text(&TCliOptions::Output, SheetFileName)},
    {"--count", nullptr, "N",
     "make N sheets in one run, 1 to 1000 (default 1): the k-th (k from 0)\n"
     "is seeded with the --seed value + k (without --seed a random start,\n"
     "printed on stderr); each goes to the next free explosion<n>.png and\n"
     "its path is printed as soon as it is written; not with --output or\n"
     "--animation when N is above 1",
     Parsed(ReadCount)},
    {"--output-dir", nullptr, "DIR",
     "folder for the numbered sheets (created when missing, one level);\n"
     "not with --output",
     Text(&TCliOptions::OutputDir, FolderName)},
    {"--overwrite", nullptr, nullptr,
     "with --output: replace the existing files of the set (sheet, frame\n"
     "data, motion vectors, animation) together: the old ones stay as they\n"
     "were until every new one is complete, and keep their permissions",
     Switch(&TCliOptions::Overwrite)},
    {"--clip-cells", nullptr, nullptr,
     "confine every frame to its own cell, so no frame spills into another",
     Choice(OptClipCells, "1")},
    {"--cell-margin", nullptr, "N",
     "keep N pixels along every cell edge empty (implies --clip-cells), so\n"
     "mipmaps do not bleed between frames: a margin of 2^k px keeps k mip\n"
     "levels clean; it must leave at least 2 px of every cell (default 0)",
     Checked(OptCellMargin)},
    {"--alpha", nullptr, "MODE",
     "drawn (default): the alpha the additive drawing left;\n"
     "straight: alpha is the coverage, colour divided by it and spread into\n"
     "transparent pixels (for alpha-blended materials);\n"
     "premultiplied: the drawn colour with that alpha (premultiplied blending)",
     Checked(OptAlpha)},
};

// The animation's own options and those the usage lines name only.
const TCliOption kTailOptions[] = {
    {"--animation", nullptr, "FILE",
     "also write the frames as an animation that loops forever: .webp\n"
     "(lossless, alpha), .gif (over --background) or .png (APNG); written\n"
     "with the sheet, in the same one write",
     Text(&TCliOptions::Animation, AnimationFileName)},
    {"--fps", nullptr, "N",
     "frames per second of the animation, 1 to 100 (default 30)",
     Text(&TCliOptions::AnimationFps, AnimationFps)},
    {"--animation-size", nullptr, "N",
     "frame size of the animation in pixels (default: the cell size)",
     Text(&TCliOptions::AnimationSize, AnimationSize)},
    {"--background", nullptr, "COLOR",
     "what GIF frames are laid over: #RRGGBB, RRGGBB, black (default),\n"
     "white, grey or gray",
     Text(&TCliOptions::AnimationBackground, AnimationBackground)},
    {"--animation-smooth", nullptr, "K",
     "K frames (0 to 15, default 0: none) blended along the exact motion\n"
     "between every two frames of the animation, each frame's delay\n"
     "shared among them so the speed stays; --fps times (K + 1) may be\n"
     "at most 60 (50 for .gif)",
     Parsed(ReadAnimationSmooth)},
    {"--help", "-h", nullptr, nullptr, Action(TCliAction::caHelp)},
    {"--version", nullptr, nullptr, nullptr, Action(TCliAction::caVersion)},
};

// The help text's column where the descriptions start.
constexpr size_t kHelpColumn = 25;

const char* const kHelpIntro = "Renders an explosion into a PNG sprite sheet without opening a window.\n\n";

// Fixed text that repeats limits and exit codes kept elsewhere; a change to those has to be made
// here too.
const char* const kHelpNotes =
    "The particle \"Size\" rows take values from -100 to 100. A sheet that needs more memory\n"
    "than is available is refused, saying how much it needs.\n"
    "When the program's own folder holds particles/ and can be written (a build), sheets\n"
    "go to output/ beside the program and particle textures come from particles/ in the\n"
    "current folder, else the one beside the program. Installed, sheets go to output/ in\n"
    "the current folder and particle textures come from $XDG_DATA_HOME/kerbloom/particles/\n"
    "(~/.local/share/kerbloom/particles/) and the installed share/kerbloom/particles/.\n"
    "On success the path of the sheet is printed as the last line (exit code 0); an error\n"
    "exits with 1 and writes nothing, bad usage with 2. Every bad option value is bad usage\n"
    "(an empty one too, and cells under 2 px that the options ask for); every bad value read\n"
    "from a file (a settings file, a preset) is an error. With --count, an error in one sheet\n"
    "stops the run there (exit code 1) and keeps the sheets already written and printed.\n"
    "On a terminal, a sheet that takes more than a second shows the frames drawn of all, then\n"
    "\"writing\", on stderr (with --count: which sheet is being made).\n";

// Where the smoke list's options stand among the outputs' in --help.
constexpr TSheetOutputKind kSmokeOptionsAfter = TSheetOutputKind::FrameData;

// The argument decides the kind: with one, the value comes from the command line and is checked by
// its key; without one, the option stands for ASwitchValue, which is otherwise ignored. The smoke
// rows pass a null ASwitchValue, so each of them must have an argument, or the null would be made
// into a string when the option is used.
TCliOption OptionOf(const char* AName, const char* AArgument, const char* AHelp, const char* AKey,
                    const char* ASwitchValue) {
    return {AName, nullptr, AArgument, AHelp, AArgument ? Checked(AKey) : Choice(AKey, ASwitchValue)};
}

// Every option, in the order --help lists them: the head, the choices of
// every output with the smoke list's rows after the frame data's, then the
// animation's; the options without a help line are named in the usage
// lines only.
std::vector<TCliOption> MakeOptions() {
    std::vector<TCliOption> options(std::begin(kHeadOptions), std::end(kHeadOptions));
    for (const TSheetOutput& output : SheetOutputs()) {
        for (const TOutputChoice& choice : output.Choices)
            if (choice.CliOption)  // a second menu item of a choice that has its option
                options.push_back(
                OptionOf(choice.CliOption, choice.CliArgument, choice.CliHelp, choice.Key, choice.CliValue));
        // The table serves parsing as well as --help: if no output had this kind, the smoke
        // options would not just be absent from the help text but refused as unknown.
        if (output.Kind == kSmokeOptionsAfter)
            for (const TSmokeRow& row : SmokeParameterRows)
                options.push_back(OptionOf(row.CliOption, row.CliArgument, row.CliHelp, row.SettingsKey, nullptr));
    }
    options.insert(options.end(), std::begin(kTailOptions), std::end(kTailOptions));
    return options;
}

// Built on the first call and not changed afterwards, so the pointers FindOption returns and the
// span of CliOptionTable stay valid.
const std::vector<TCliOption>& Options() {
    static const std::vector<TCliOption> options = MakeOptions();
    return options;
}

// Only the whole name or the alias matches: there are no abbreviations, and "--seed=5" is an
// unknown option, since the value has to be the next argument.
const TCliOption* FindOption(const std::string& AArg) {
    for (const TCliOption& option : Options())
        if (AArg == option.Name || (option.Alias && AArg == option.Alias))
            return &option;
    return nullptr;
}

// Puts AText where AOption's value goes; the usage error, or empty.
std::string Apply(const TCliOption& AOption, const std::string& AArg, const std::string& AText, TCliOptions& o) {
    // AArg is the option as the user typed it and serves only the messages.
    const TCliTarget& target = AOption.Target;
    switch (target.Kind) {
    case TCliTarget::tkText: {
        const std::string wrong = target.Check(AText);
        if (!wrong.empty())
            return AArg + " " + wrong;
        // An option given twice overwrites its first value here, so the last one counts.
        o.*target.Text = AText;
        return {};
    }
    case TCliTarget::tkChecked: {
        // A key without a specification cannot be checked, so its value is refused with the vaguer
        // "another value" instead of being let through.
        const TSheetOptionSpec* spec = FindSheetOption(target.ChoiceKey);
        if (!spec || !spec->Valid(AText))
            return AArg + " takes " + (spec ? spec->Expected : "another value") + ", not " + QuoteForMessage(AText);
        const std::string wrong = SmokeValue(spec->Key, AText);
        if (!wrong.empty())
            return AArg + " " + wrong;
        // Appended, not replaced: an option given twice leaves both pairs in the list, in the
        // order given. CheckCombinations looks at each of them, so "--format png --format exr
        // --output a.exr" is refused because of the first.
        o.SheetChoices.emplace_back(spec->Key, AText);
        return {};
    }
    case TCliTarget::tkParsed:
        return target.Parse(AText, o);
    case TCliTarget::tkAction:
    case TCliTarget::tkSwitch:
    case TCliTarget::tkChoice:
        break;  // no value: ParseCliOptions applies them
    }
    return {};
}

// The rules between options, once all are read; the usage error, or empty.
std::string CheckCombinations(const TCliOptions& o, const std::vector<std::string>& AGiven) {
    // AGiven holds the names from the table, not the aliases typed. It is needed where the value
    // cannot tell whether an option was used: "--animation-smooth 0" stores the default, yet
    // without --animation it is refused like any other number.
    auto given = [&](const char* name) { return std::find(AGiven.begin(), AGiven.end(), name) != AGiven.end(); };
    const bool hasOutput = given("--output"), hasOutputDir = given("--output-dir");
    if ((!o.AnimationFps.empty() || !o.AnimationSize.empty() || !o.AnimationBackground.empty() ||
         given("--animation-smooth")) &&
        o.Animation.empty())
        return "--fps, --animation-size, --background and --animation-smooth go with --animation FILE";
    if (!o.Preset.empty() && !o.Settings.empty())
        return "--preset and --settings both name the settings to start from; give one";
    if (hasOutput && hasOutputDir)
        return "--output names the file itself; --output-dir is for numbered sheets; give one";
    if (hasOutput && o.Count > 1)
        return "--output names one file; leave it out with --count above 1 (the sheets are numbered)";
    if (!o.Animation.empty() && o.Count > 1)
        return "--animation names one file; it goes with --count 1 only";
    // A smooth animation faster than viewers play; the values are checked
    // already, so only the rate they make together is left.
    if (!o.Animation.empty()) {
        // Puts together just what the rate depends on. By the limits in the help text, --fps 30
        // with --animation-smooth 1 makes 30 * 2 = 60 frames per second, which a .webp may have
        // and a .gif, at most 50, may not. Without --fps the default of TAnimationOptions counts.
        TAnimationOptions animation;
        std::string unused;
        // The result needs no test: Apply stored this text only after the same parser had accepted
        // it.
        if (!o.AnimationFps.empty())
            ParseAnimationFps(o.AnimationFps, animation.Fps, unused);
        animation.Smooth = o.AnimationSmooth;
        animation.Overwrite = true;  // whether the file exists is not the command line's to say
        const std::string error = AnimationRequestError(animation, o.Animation);
        if (!error.empty())
            return error;
    }
    // The seeds of a batch are consecutive numbers; they must not wrap.
    if (o.Seed && *o.Seed > UINT64_MAX - (o.Count - 1))
        return "--seed plus --count - 1 must stay within 18446744073709551615";
    // The sheet's name says its format; a --format that says another is
    // a mistake either way round.
    if (hasOutput) {
        // Without a --format the loop finds nothing to compare and a name in .exr passes;
        // ParseCliOptions then adds the format that the name implies.
        const bool exrName = HasExtension(o.Output, {".exr"});
        for (const auto& [key, text] : o.SheetChoices)
            if (key == OptFormat && (text == "exr") != exrName)
                return "--format " + text + " and --output " + QuoteForMessage(o.Output) +
                       " name two formats; give one";
    }
    if (o.Overwrite && !hasOutput)
        return "--overwrite needs --output (numbered sheets never replace a file)";
    return {};
}

} // namespace

// A view of the table the parser itself uses; it stays valid until the program's static objects
// are destroyed.
std::span<const TCliOption> CliOptionTable() {
    return Options();
}

std::string CliHelpText() {
    std::string text = kHelpIntro;
    for (const TCliOption& option : Options()) {
        // Rows without a description, here --help and --version, still parse; they are only left
        // out of this list.
        if (!option.Help)
            continue;
        std::string head = std::string("  ") + option.Name + (option.Argument ? std::string(" ") + option.Argument : "");
        // Pads the option to the column of the descriptions: "  --flip" has 8 characters and gets
        // 17 spaces. One that reaches the column or passes it gets a single space, so that name
        // and text never touch.
        head.append(head.size() < kHelpColumn ? kHelpColumn - head.size() : 1, ' ');
        std::string_view help = option.Help;
        // One turn for each line of the description. On the last, find returns npos, end becomes
        // the size and start goes one past it, which ends the loop: "ab\ncd" gives the ranges 0 to
        // 2 and 3 to 5, then start is 6. The "<=" lets an empty description still print its
        // option.
        for (size_t start = 0; start <= help.size();) {
            const size_t end = std::min(help.find('\n', start), help.size());
            text += (start == 0 ? head : std::string(kHelpColumn, ' '));
            text.append(help.substr(start, end - start));
            text += '\n';
            start = end + 1;
        }
    }
    return text + "\n" + kHelpNotes;
}

// Arguments are taken from left to right, without the program's name: the first element is already
// looked up as an option.
TCliParseResult ParseCliOptions(const std::vector<std::string>& AArgs) {
    TCliParseResult result;
    // Returns a copy of the result, which also carries the options read before the error; the
    // caller has to go by Action, not by what the options hold.
    auto usageError = [&](const std::string& message) {
        result.Action = TCliAction::caUsageError;
        result.Error = message;
        return result;
    };
    std::vector<std::string> given;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        const TCliOption* option = FindOption(arg);
        // A bare word ends up here too, as no argument is taken without an option before it.
        if (!option)
            return usageError("unknown option " + QuoteForMessage(arg));
        // Records the table's name, so that an alias counts as the option itself in
        // CheckCombinations.
        given.push_back(option->Name);
        const TCliTarget& target = option->Target;
        // An action ends the parse at once, leaving the later arguments unread and the
        // combinations unchecked: "--help --nonsense" gives the help, while "--nonsense --help" is
        // a usage error.
        if (target.Kind == TCliTarget::tkAction) {
            result.Action = target.Action;
            return result;
        }
        if (target.Kind == TCliTarget::tkSwitch) {
            result.Options.*target.Flag = true;
            continue;
        }
        if (target.Kind == TCliTarget::tkChoice) {
            result.Options.SheetChoices.emplace_back(target.ChoiceKey, target.ChoiceValue);
            continue;
        }
        // The next argument is the value whatever it looks like, which is what lets "--scale -5"
        // work. It also means that "--settings --flip" names a file called "--flip".
        if (i + 1 >= AArgs.size())
            return usageError(arg + " needs a value");
        // The increment steps over the value, so the loop does not look it up as an option.
        const std::string error = Apply(*option, arg, AArgs[++i], result.Options);
        if (!error.empty())
            return usageError(error);
    }
    const std::string error = CheckCombinations(result.Options, given);
    if (!error.empty())
        return usageError(error);
    // The file name alone is enough to choose OpenEXR. A --format that says otherwise has been
    // refused by now, so this pair can at most repeat one already in the list.
    if (HasExtension(result.Options.Output, {".exr"}))
        result.Options.SheetChoices.emplace_back(OptFormat, "exr");
    return result;
}

// Reports cells that are too small as a usage error only when the command line had a part in them,
// through the size, the grid or the margin. The values come from AParams, so an option is judged
// together with what the settings supply for the rest: --grid on its own is measured against the
// sheet size of the settings file.
std::string CellSizeUsageError(const TCliOptions& AOptions, const TParameterLists& AParams) {
    const bool marginGiven = std::any_of(AOptions.SheetChoices.begin(), AOptions.SheetChoices.end(),
                                         [](const auto& choice) { return choice.first == OptCellMargin; });
    if (AOptions.TextureSize.empty() && AOptions.Grid.empty() && !marginGiven)
        return {};
    // A value of the settings that does not read is the sheet's own checks'
    // to report, with their message.
    const std::string sizeText = ValueByKey(AParams, plGlobal, "Texturesize");
    const TGridSize* grid = FindGridSize(ValueByKey(AParams, plGlobal, "Gridsize"));
    const std::string& marginText = AParams.Options.Value(OptCellMargin);
    if (!TextureSize(sizeText).empty() || !grid || !IsCellMarginText(marginText))
        return {};
    // The same '+' that TextureSize allows has to be stepped over again. That check has passed, so
    // the text is not empty and the read of the size cannot fail.
    const char* first = sizeText.data() + (sizeText[0] == '+' ? 1 : 0);
    int32_t size = 0, margin = 0;
    std::from_chars(first, sizeText.data() + sizeText.size(), size);
    std::from_chars(marginText.data(), marginText.data() + marginText.size(), margin);
    // By the help text a margin must leave 2 pixels of a cell: 128 pixels in 8x8 make cells of 16,
    // where a margin of 7 leaves 16 - 14 = 2 and one of 8 leaves nothing.
    return CellSizeProblem(size, grid->Cells, margin);
}
