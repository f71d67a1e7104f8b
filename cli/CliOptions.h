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
inline constexpr int MaxCliAnimationSmooth = 15;

enum class TCliAction { caRun, caHelp, caVersion, caListPresets, caUsageError };

struct TCliParseResult {
    TCliAction Action = TCliAction::caRun;
    TCliOptions Options;
    std::string Error;  // with caUsageError: one line, user input cut to a readable length
};

// Where an option's value goes.
struct TCliTarget {
    enum TKind : uint8_t {
        tkAction,   // ends the parsing with Action
        tkText,     // the value into the field Text
        tkSwitch,   // the field Flag set, no value
        tkChoice,   // the sheet choice ChoiceKey set to ChoiceValue, no value
        tkChecked,  // the value into the sheet choice ChoiceKey, when its spec takes it
        tkParsed,   // the value read by Parse, which returns the usage error or nothing
    } Kind;
    TCliAction Action = TCliAction::caRun;
    std::string TCliOptions::*Text = nullptr;
    bool TCliOptions::*Flag = nullptr;
    const char* ChoiceKey = nullptr;
    const char* ChoiceValue = nullptr;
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

// The usage lines, and the text --help prints after them.
extern const char* const CliUsage;
std::string CliHelpText();
