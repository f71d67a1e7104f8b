// Choices about the sheet beyond the parameter lists: clean cells, the
// alpha mode, the frame-data file. Each is one row of SheetOptionSpecs,
// stored as text under its key exactly as a settings file holds it
// ("key=value" after the 19 fixed lines, written only when it differs from
// its default), and read and checked at the next generation, so a bad value
// loaded from a file is refused then with a message naming its key.
//
// To add a choice: one row in SheetOptionSpecs (key, default text, check),
// and a field in TSheetChoices filled by ReadSheetChoices. Settings files,
// the window and the command line then carry it without further changes.
#pragma once

#include "settings/SmokeList.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The alpha channel a sheet is written with (AlphaModes.h converts).
enum class TAlphaMode : uint8_t {
    Drawn,          // what the blending left in the surface's alpha
    Straight,       // coverage as alpha, colour divided by it and dilated
    Premultiplied,  // the drawn colour with the alpha of Straight
};

struct TSheetOptionSpec {
    const char* Key;      // settings key and command-line option name
    const char* Default;  // the value a sheet is made with when nothing is chosen
    // True when the text is a value this choice takes.
    bool (*Valid)(const std::string& AText);
    const char* Expected;  // what to enter, for the message of a bad value
};

bool IsSwitchText(const std::string& AText);       // "1", "0", "true", "false" in any case
bool IsSwitchOnText(const std::string& AText);     // "1" or "true" in any case; anything else is off
bool IsCellMarginText(const std::string& AText);   // a whole number from 0 to 4096
bool IsAlphaModeText(const std::string& AText);    // "drawn", "straight", "premultiplied"
bool IsMotionDepthText(const std::string& AText);  // "16" or "8"
bool IsPreviewBackgroundText(const std::string& AText);  // "black", "grey", "checkerboard"
bool IsLightmapDepthText(const std::string& AText);      // "8" or "16"
bool IsNormalYText(const std::string& AText);            // "up" or "down"

inline constexpr const char* OptClipCells = "clip-cells";
inline constexpr const char* OptCellMargin = "cell-margin";
inline constexpr const char* OptAlpha = "alpha";
inline constexpr const char* OptFrameData = "frame-data";
inline constexpr const char* OptMotionVectors = "motion-vectors";
inline constexpr const char* OptMotionFlipY = "mv-flip-y";
inline constexpr const char* OptMotionDepth = "mv-depth";
inline constexpr const char* OptLightmaps = "lightmaps";
inline constexpr const char* OptLightmapDepth = "lightmap-depth";
inline constexpr const char* OptEmissiveMap = "emissive-map";
inline constexpr const char* OptNormalMap = "normal-map";
inline constexpr const char* OptNormalY = "normal-y";
// What the window's preview shows behind the sheet; the sheet is unaffected.
inline constexpr const char* OptPreviewBackground = "preview-background";
// Whether the window's preview plays its animation blended along the motion
// vectors; the sheet is unaffected.
inline constexpr const char* OptPreviewSmooth = "preview-smooth";

inline constexpr TSheetOptionSpec SheetOptionSpecs[] = {
    {OptClipCells, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptCellMargin, "0", IsCellMarginText, "a whole number of pixels from 0 to 4096"},
    {OptAlpha, "drawn", IsAlphaModeText, "drawn, straight or premultiplied"},
    {OptFrameData, "1", IsSwitchText, "1 (on) or 0 (off)"},
    {OptMotionVectors, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptMotionFlipY, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptMotionDepth, "16", IsMotionDepthText, "16 or 8"},
    // The smoke list of the smoky type; ReadSmokeValues checks the values.
    {SmokeParameterRows[0].SettingsKey, SmokeParameterRows[0].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[1].SettingsKey, SmokeParameterRows[1].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[2].SettingsKey, SmokeParameterRows[2].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[3].SettingsKey, SmokeParameterRows[3].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[4].SettingsKey, SmokeParameterRows[4].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[5].SettingsKey, SmokeParameterRows[5].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[6].SettingsKey, SmokeParameterRows[6].Value, IsSmokeValueText, "a number"},
    {SmokeParameterRows[7].SettingsKey, SmokeParameterRows[7].Value, IsSmokeValueText, "a number"},
    // The maps of the smoky type's smoke beside the sheet (lighting/).
    {OptLightmaps, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptLightmapDepth, "8", IsLightmapDepthText, "8 or 16"},
    {OptEmissiveMap, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptNormalMap, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptNormalY, "up", IsNormalYText, "up or down"},
    {OptPreviewBackground, "black", IsPreviewBackgroundText, "black, grey or checkerboard"},
    {OptPreviewSmooth, "0", IsSwitchText, "1 (on) or 0 (off)"},
};

// The spec of AKey, or null for a key no choice has.
const TSheetOptionSpec* FindSheetOption(const std::string& AKey);

// The values of all choices as text, starting at their defaults.
class TSheetOptions {
public:
    TSheetOptions();

    // The text of AKey; the empty text for an unknown key.
    const std::string& Value(const std::string& AKey) const;
    // Sets the text of a known key, unchecked; returns false (and changes
    // nothing) for an unknown key, which is how files ignore them.
    bool SetValue(const std::string& AKey, const std::string& AText);
    void Reset();

    // "key=value" for every choice whose text differs from its default, in
    // the order of SheetOptionSpecs.
    std::vector<std::string> NonDefaultLines() const;

private:
    std::vector<std::pair<std::string, std::string>> Values;  // key, text
};

// The choices read and checked.
struct TSheetChoices {
    bool ClipCells = false;
    int32_t CellMargin = 0;
    TAlphaMode Alpha = TAlphaMode::Drawn;
    bool FrameData = true;
    bool MotionVectors = false;  // write <sheet>_mv.png beside the sheet
    bool MotionFlipY = false;    // v pointing down the texture instead of up
    int32_t MotionDepth = 16;    // bits per channel of the motion-vector map
    bool Lightmaps = false;      // write <sheet>_rtb.png and <sheet>_lbf.png (smoky type)
    int32_t LightmapDepth = 8;   // bits per channel of the lightmaps
    bool EmissiveMap = false;    // write <sheet>_emissive.png (smoky type)
    bool NormalMap = false;      // write <sheet>_normal.png (smoky type)
    bool NormalYDown = false;    // normal map's y pointing down the image instead of up
};

// Reads every choice. The first text that is not a value of its choice is
// refused with a message naming its key and what it takes (shown through
// the message sink, ending "No explosion texture generated..."), and false
// is returned.
bool ReadSheetChoices(const TSheetOptions& AOptions, TSheetChoices& AChoices);

// The settings value and the name used in messages and frame data.
const char* AlphaModeName(TAlphaMode AMode);
