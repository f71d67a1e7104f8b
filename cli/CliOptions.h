// The command line of kerbloom-cli as data: parsing is a pure function of
// the arguments, with no output and no exit, so that it can be tested and
// fuzzed; cli/main.cpp prints and exits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct TCliOptions {
    std::string Settings, Type, TextureSize, Grid, Scale, BaseTexture, SparkTexture;
    // Empty: the next free explosion<n>.png; otherwise a name ending in .png.
    std::string Output;
    bool Flip = false;
    bool Overwrite = false;  // only with Output
    std::optional<uint64_t> Seed;
    // Sheet choices (SheetOptions.h) by key, applied over the settings file.
    std::vector<std::pair<std::string, std::string>> SheetChoices;
    // The animated preview: a file name (.webp, .gif or .png), and its
    // options as typed, checked by the animation writer's parsers.
    std::string Animation, AnimationFps, AnimationSize, AnimationBackground;
    // In-between frames blended along the motion vectors per frame of the
    // animation, 0 to MaxCliAnimationSmooth (checked here: a usage error).
    int AnimationSmooth = 0;
    // A ready-made look by name (data/presets), read in place of --settings.
    std::string Preset;
    // How many sheets one run makes (1 to MaxCliCount); the k-th (from 0) is
    // seeded with Seed + k.
    uint32_t Count = 1;
    // Folder for the numbered sheets; empty: the default output folder.
    std::string OutputDir;
};

inline constexpr uint32_t MaxCliCount = 1000;
// The largest --texture-size, the sheet's own limit (MaxSheetSize).
inline constexpr int32_t MaxCliTextureSize = 4096;
inline constexpr int MaxCliAnimationSmooth = 15;

enum class TCliAction { caRun, caHelp, caVersion, caListPresets, caUsageError };

struct TCliParseResult {
    TCliAction Action = TCliAction::caRun;
    TCliOptions Options;
    std::string Error;  // with caUsageError: one line, user input cut to a readable length
};

// What is wrong with AText as an option's value, said after the option's
// name ("needs a file name", "takes 4x4, 8x8 or 16x16, not \"5x5\""), or
// empty when it is a value the option takes. One check per kind of value;
// every option that takes a value has one (a sheet choice the check of its
// row in SheetOptionSpecs, and for a row of the smoke list its number and
// range), so a bad value is a usage error (exit code 2) however the value
// is used later.
using TCliValueCheck = std::string (*)(const std::string& AText);

// Where an option's value goes.
struct TCliTarget {
    enum TKind : uint8_t {
        tkAction,   // ends the parsing with Action
        tkText,     // the value into the field Text, when Check takes it
        tkSwitch,   // the field Flag set, no value
        tkChoice,   // the sheet choice ChoiceKey set to ChoiceValue, no value
        tkChecked,  // the value into the sheet choice ChoiceKey, when its checks take it
        tkParsed,   // the value read by Parse, which returns the usage error or nothing
    } Kind;
    TCliAction Action = TCliAction::caRun;
    std::string TCliOptions::*Text = nullptr;
    bool TCliOptions::*Flag = nullptr;
    const char* ChoiceKey = nullptr;
    const char* ChoiceValue = nullptr;
    TCliValueCheck Check = nullptr;  // tkText
    std::string (*Parse)(const std::string& AText, TCliOptions& AOptions) = nullptr;
};

// One option of the command line. Adding an option is one row: parsing,
// --help and the test against the manual page follow the table.
struct TCliOption {
    const char* Name;      // "--settings"
    const char* Alias;     // another spelling, or null
    const char* Argument;  // what the value is called in the help ("FILE"); null for none
    // The help text, lines separated by '\n' (each line after the first
    // goes under the first); null for an option the usage lines name only.
    const char* Help;
    TCliTarget Target;
};

// Every option, in the order --help lists them.
std::span<const TCliOption> CliOptionTable();

// Parses the arguments after the program name. --help and --version win
// at the place they stand, as later arguments are not looked at.
TCliParseResult ParseCliOptions(const std::vector<std::string>& AArgs);

class TParameterLists;

// Once the settings file and the options are applied to AParams: when the
// cells of the sheet come out too small to draw in (CellSizeProblem) and
// the texture size, the grid or the margin was given as an option, what is
// wrong, for a usage error; otherwise empty, and a sheet whose own settings
// make its cells too small is refused by the sheet's checks (exit code 1).
std::string CellSizeUsageError(const TCliOptions& AOptions, const TParameterLists& AParams);

// The usage lines, and the text --help prints after them.
extern const char* const CliUsage;
std::string CliHelpText();
