// Choices about the sheet beyond the parameter lists: clean cells, the
// alpha mode, the frame-data file. Each is one row of SheetOptionSpecs,
// stored as text under its key exactly as a settings file holds it
// ("key=value" after the 19 fixed lines, written only when it differs from
// its default), and read and checked at the next generation, so a bad value
// loaded from a file is refused then with a message naming its key.
//
// To add a choice: one row in SheetOptionSpecs (key, default text, check);
// a choice that shapes an output also goes into that output's row of
// SheetOutputs (its option and menu item), one that shapes the drawing into
// a field of TSheetChoices filled by ReadSheetChoices. Settings files, the
// window and the command line then carry it without further changes.
#pragma once

#include "settings/SheetOutputs.h"
#include "settings/SmokeList.h"

#include <array>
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
bool IsSheetFormatText(const std::string& AText);        // "png" or "exr"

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
// The file format of the sheet and its maps: "png" or "exr" (half floats,
// linear, values past 1 kept).
inline constexpr const char* OptFormat = "format";
// Whether the volumetric type's gas is written beside the sheet as one
// volume file a frame (volumefiles/VolumeFiles.h).
inline constexpr const char* OptVolumeFiles = "volume-files";

// The choices in the order settings files hold them: those before the smoke
// list, the smoke list's rows (SmokeList.h), then the rest.
inline constexpr TSheetOptionSpec SheetOptionsBeforeSmoke[] = {
    {OptClipCells, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptCellMargin, "0", IsCellMarginText, "a whole number of pixels from 0 to 4096"},
    {OptAlpha, "drawn", IsAlphaModeText, "drawn, straight or premultiplied"},
    {OptFrameData, "1", IsSwitchText, "1 (on) or 0 (off)"},
    {OptMotionVectors, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptMotionFlipY, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptMotionDepth, "16", IsMotionDepthText, "16 or 8"},
};
inline constexpr TSheetOptionSpec SheetOptionsAfterSmoke[] = {
    // The maps of the smoky type's smoke beside the sheet (lighting/).
    {OptLightmaps, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptLightmapDepth, "8", IsLightmapDepthText, "8 or 16"},
    {OptEmissiveMap, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptNormalMap, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptNormalY, "up", IsNormalYText, "up or down"},
    {OptPreviewBackground, "black", IsPreviewBackgroundText, "black, grey or checkerboard"},
    {OptPreviewSmooth, "0", IsSwitchText, "1 (on) or 0 (off)"},
    {OptFormat, "png", IsSheetFormatText, "png or exr"},
    {OptVolumeFiles, "0", IsSwitchText, "1 (on) or 0 (off)"},
};

inline constexpr auto SheetOptionSpecs = [] {
    std::array<TSheetOptionSpec, std::size(SheetOptionsBeforeSmoke) + std::size(SmokeParameterRows) +
                                     std::size(SheetOptionsAfterSmoke)>
        specs{};
    size_t i = 0;
    for (const TSheetOptionSpec& spec : SheetOptionsBeforeSmoke)
        specs[i++] = spec;
    // A smoke value is read and checked by ReadSmokeValues (number and range).
    for (const TSmokeRow& row : SmokeParameterRows)
        specs[i++] = {row.SettingsKey, row.Value, IsSmokeValueText, "a number"};
    for (const TSheetOptionSpec& spec : SheetOptionsAfterSmoke)
        specs[i++] = spec;
    return specs;
}();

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
    bool MotionFlipY = false;    // motion vectors' v pointing down the texture instead of up
    bool NormalYDown = false;    // normal map's y pointing down the image instead of up
    // The outputs asked for (PlanSheetOutputs): the sheet first, then the
    // files beside it in the order they are written.
    std::vector<TPlannedOutput> Outputs = {{TSheetOutputKind::Sheet, TFileFormat::Png, 8}};

    bool Wants(TSheetOutputKind AKind) const { return Planned(AKind) != nullptr; }
    // The format the sheet is written in (its maps follow it).
    TFileFormat SheetFormat() const { return Outputs.empty() ? TFileFormat::Png : Outputs[0].Format; }
    // The planned output of AKind, or null when it is not asked for.
    const TPlannedOutput* Planned(TSheetOutputKind AKind) const {
        for (const TPlannedOutput& output : Outputs)
            if (output.Kind == AKind)
                return &output;
        return nullptr;
    }
    // Its bits per channel as planned; 0 when it is not asked for.
    int32_t DepthOf(TSheetOutputKind AKind) const {
        const TPlannedOutput* output = Planned(AKind);
        return output ? output->Depth : 0;
    }
};

// Reads every choice. The first text that is not a value of its choice is
// refused with a message naming its key and what it takes (shown through
// the message sink, ending "No explosion texture generated..."), and false
// is returned.
bool ReadSheetChoices(const TSheetOptions& AOptions, TSheetChoices& AChoices);

// The settings value and the name used in messages and frame data.
const char* AlphaModeName(TAlphaMode AMode);
