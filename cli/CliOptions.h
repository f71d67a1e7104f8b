// The command line of kerbloom-cli as data: parsing is a pure function of
// the arguments, with no output and no exit, so that it can be tested and
// fuzzed; cli/main.cpp prints and exits.
#pragma once

#include <cstdint>
#include <optional>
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

// Parses the arguments after the program name. --help and --version win
// at the place they stand, as later arguments are not looked at.
TCliParseResult ParseCliOptions(const std::vector<std::string>& AArgs);

// The usage lines and the text --help prints after them.
extern const char* const CliUsage;
extern const char* const CliHelp;
