// The smoke list of the "Smoky explosion" and "Volumetric explosion" types: the rows the window shows
// below the spark list, each also a sheet choice (SheetOptions.h) stored in
// settings files and taken on the command line. The model reads the values
// (SmokyExplosion.h: ReadSmokeValues); this is only the table.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

// One row of the smoke list: key shown in the window, default text, the key
// in settings files (a sheet choice, SheetOptions.h), the accepted range,
// and its option on the command line with what the help calls its value
// and the help's lines (separated by '\n').
struct TSmokeRow {
    const char* Key;
    const char* Value;
    const char* SettingsKey;
    float Min, Max;
    const char* CliOption;
    const char* CliArgument;
    const char* CliHelp;
    bool Whole = false;  // only whole numbers
};

inline constexpr int32_t srSmokeAmount = 1;
inline constexpr int32_t srSmokeDarkness = 2;
inline constexpr int32_t srRiseSpeed = 3;
inline constexpr int32_t srFireLifetime = 4;
inline constexpr int32_t srTurbulence = 5;
inline constexpr int32_t srLightAngle = 6;
inline constexpr int32_t srLightElevation = 7;
inline constexpr int32_t srAmbient = 8;
inline constexpr int32_t srVoxels = 9;

// Row numbers (from 1) of the rows the model reads by name; every other
// place walks the table.
// The rows, in row order (row 1 first).
inline constexpr TSmokeRow SmokeParameterRows[] = {
    // smoke puffs per fire puff
    {"Smoke amount", "1", "smoke-amount", 0, 4, "--smoke-amount", "X",
     "smoky, volumetric: smoke puffs per fire puff, 0 to 4 (default 1); the smoke\n"
     "values are checked whatever the type"},
    // 0 leaves light grey smoke, 1 nearly black
    {"Smoke darkness", "0.7", "smoke-darkness", 0, 1, "--smoke-darkness", "X",
     "smoky, volumetric: 0 light grey smoke to 1 nearly black (default 0.7)"},
    // how far the smoke climbs over the explosion's life, in sheet units
    {"Rise speed", "4", "rise-speed", 0, 20, "--rise-speed", "X",
     "smoky, volumetric: how far the smoke climbs over the explosion, 0 to 20 (default 4)"},
    // how long one fire puff burns, as a share of the explosion's life
    {"Fire lifetime", "0.45", "fire-lifetime", 0.05f, 1, "--fire-lifetime", "X",
     "smoky, volumetric: share of the explosion one fire puff burns, 0.05 to 1 (default 0.45)"},
    // how much puffs and embers swirl off their paths
    {"Turbulence", "1", "turbulence", 0, 4, "--turbulence", "X",
     "smoky, volumetric: how much puffs and embers swirl, 0 to 4 (default 1)"},
    // where the key light comes from in the image plane, degrees: 0 right, 90 top
    {"Light angle", "120", "light-angle", -360, 360, "--light-angle", "DEG",
     "smoky, volumetric: where the key light comes from in the image plane, -360 to\n"
     "360 degrees: 0 right, 90 top (default 120: upper left)"},
    // how far the key light leans towards the viewer, degrees; below 0 it shines from behind
    {"Light elevation", "30", "light-elevation", -90, 90, "--light-elevation", "DEG",
     "smoky, volumetric: how far the key light leans towards the viewer, -90 to 90\n"
     "degrees (default 30; below 0 it shines from behind the smoke)"},
    // the share of light that comes from every side, 0 to 1
    {"Ambient", "0.3", "ambient", 0, 1, "--ambient", "X",
     "smoky, volumetric: the share of light from every side, 0 to 1 (default 0.3)"},
    // cells of the volumetric type's gas grid along its longest side: detail
    // and time grow with it (the time as its fourth power)
    {"Voxels", "48", "voxels", 16, 160, "--voxels", "N",
     "volumetric type: cells of the gas' grid along its longest side, 16 to\n"
     "160 (default 48); time grows about as the fourth power", true},
};
inline constexpr int32_t SmokeRowCount = static_cast<int32_t>(std::size(SmokeParameterRows));

// Any text: a smoke value is read and checked (number and range) by
// ReadSmokeValues, only for the smoky type, where the message can name its
// row; a value left in the hidden list stops no sheet of another type.
bool IsSmokeValueText(const std::string& AText);

// The row of settings key AKey, or null.
const TSmokeRow* FindSmokeRow(const std::string& AKey);

// AText read as a value of ARow: a number within its range. The one reader
// of a smoke value, for the model and the command line alike; with
// AShowMessage a bad value shows the window's message naming the row.
// AFile names the settings file the text came from, for the message.
bool ReadSmokeRowValue(const TSmokeRow& ARow, const std::string& AText, float& AValue, bool AShowMessage,
                       const std::string& AFile = {});
