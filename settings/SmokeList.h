// The smoke list of the "Smoky explosion" type: the rows the window shows
// below the spark list, each also a sheet choice (SheetOptions.h) stored in
// settings files and taken on the command line. The model reads the values
// (SmokyExplosion.h: ReadSmokeValues); this is only the table.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

// One row of the smoke list: key shown in the window, default text, the key
// in settings files and on the command line (a sheet choice, SheetOptions.h),
// and the accepted range.
struct TSmokeRow {
    const char* Key;
    const char* Value;
    const char* SettingsKey;
    float Min, Max;
};

inline constexpr int32_t srSmokeAmount = 1;
inline constexpr int32_t srSmokeDarkness = 2;
inline constexpr int32_t srRiseSpeed = 3;
inline constexpr int32_t srFireLifetime = 4;
inline constexpr int32_t srTurbulence = 5;
inline constexpr int32_t srLightAngle = 6;
inline constexpr int32_t srLightElevation = 7;
inline constexpr int32_t srAmbient = 8;

// The rows, in row order (row 1 first).
inline constexpr TSmokeRow SmokeParameterRows[] = {
    // smoke puffs per fire puff
    {"Smoke amount", "1", "smoke-amount", 0, 4},
    // 0 leaves light grey smoke, 1 nearly black
    {"Smoke darkness", "0.7", "smoke-darkness", 0, 1},
    // how far the smoke climbs over the explosion's life, in sheet units
    {"Rise speed", "4", "rise-speed", 0, 20},
    // how long one fire puff burns, as a share of the explosion's life
    {"Fire lifetime", "0.45", "fire-lifetime", 0.05f, 1},
    // how much puffs and embers swirl off their paths
    {"Turbulence", "1", "turbulence", 0, 4},
    // where the key light comes from in the image plane, degrees: 0 right, 90 top
    {"Light angle", "120", "light-angle", -360, 360},
    // how far the key light leans towards the viewer, degrees; below 0 it shines from behind
    {"Light elevation", "30", "light-elevation", -90, 90},
    // the share of light that comes from every side, 0 to 1
    {"Ambient", "0.3", "ambient", 0, 1},
};
inline constexpr int32_t SmokeRowCount = static_cast<int32_t>(std::size(SmokeParameterRows));

// Any text: a smoke value is read and checked (number and range) by
// ReadSmokeValues, only for the smoky type, where the message can name its
// row; a value left in the hidden list stops no sheet of another type.
bool IsSmokeValueText(const std::string& AText);
