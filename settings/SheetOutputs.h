// Every output of a sheet, one row each: the sheet itself, the files that
// go beside it and the command line's animation. A row holds what each
// place needs of its output: the choice that asks for it, the options and
// menu items of its choices, its name beside the sheet, the formats and
// bit depths it is written in, its entry in the frame data and its view in
// the window's "Show" menu. The request turns the choices into a plan of
// files (ReadSheetChoices fills TSheetChoices::Outputs), which the checks
// before drawing, the memory estimate, the writer, the frame data and the
// window read. A new output is one row here and the code that makes its
// bytes; a new format of an output is a value of TFileFormat in its
// Formats column.
//
// The settings keys and their checks stay in SheetOptionSpecs, whose order
// is the order of the lines of settings files already written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class TSheetOutputKind : uint8_t {
    Sheet,          // the sprite sheet itself
    FrameData,      // the frame-data file (sheet/FrameData.h), which names the others
    MotionVectors,  // the motion-vector map (sheet/MotionVectors.h)
    LightmapRtb,    // the six-way lightmaps (lighting/LightMaps.h): right, top, back
    LightmapLbf,    // left, bottom, front
    EmissiveMap,    // the emission
    NormalMap,      // the normals
    Animation,      // the command line's animated preview (animation/)
    VolumeFiles,    // the volumetric type's gas, a folder of one file a frame (volumefiles/)
};
inline constexpr size_t SheetOutputKindCount = size_t(TSheetOutputKind::VolumeFiles) + 1;

// How an output's bytes are laid out.
enum class TFileFormat : uint8_t {
    Png,
    Json,
    WebP,
    Gif,
    Apng,
    Exr,  // OpenEXR: half floats, linear, values past 1 kept
    Vdb,  // OpenVDB: sparse float grids
};

// "png", "json", "webp", "gif", "apng", "exr", "vdb".
const char* FileFormatName(TFileFormat AFormat);

// One choice that shapes an output: its settings key (a row of
// SheetOptionSpecs), its option on the command line and its item in the
// window's "&Output" menu, which is checked when the key holds MenuOn.
struct TOutputChoice {
    const char* Key;
    const char* CliOption;    // "--mv-depth"
    const char* CliArgument;  // what the value is called in the help ("N"); null: a switch
    const char* CliValue;     // the value the switch sets
    const char* CliHelp;      // lines separated by '\n'
    const char* MenuItem;     // "Motion vectors: 8 bits"
    const char* MenuOn;       // the value a checked item sets
    const char* MenuOff;      // the value an unchecked item sets
};

struct TSheetOutput {
    TSheetOutputKind Kind;
    const char* What;  // how a message names it before its path ("the animation"); null: by its path alone
    // The switch that asks for it; null: written whenever the sheet is (the
    // sheet), or asked for by naming its file (the animation).
    const char* WantKey;
    // Its name beside the sheet: Suffix before the sheet's extension
    // ("_mv"), or the extension replaced by Extension (".json"); both null:
    // a name of its own. The volume files: Suffix ends the name of their
    // folder, the sheet's extension dropped (VolumeFilePaths).
    const char* Suffix;
    const char* Extension;
    // The formats it can be written in; the first is the one written unless
    // its name says another (the animation's extension) or the format
    // choice asks for another it has (OpenEXR for the images).
    std::span<const TFileFormat> Formats;
    // Bits per channel: the value of DepthKey when it has one, else
    // Depths[0]; empty Depths: a text file.
    const char* DepthKey;
    std::span<const int32_t> Depths;
    // Its kind in the frame data's list of maps ("lightmap"), or null when
    // it has no entry there.
    const char* FrameDataMap;
    // The caption of its view in the "S&how" menu and the view's place
    // there (the maps in the order an artist looks at them); null and -1:
    // no view.
    const char* ShowItem;
    int32_t ShowPosition;
    // Written after every other file beside the sheet, since it names them:
    // an interrupted switch never leaves it naming a file that is not there.
    bool NamesOthers;
    // The choices that shape it, in the order of the "&Output" menu and the
    // command line's help.
    std::span<const TOutputChoice> Choices;
};

// Every output, in the order of the choices (menus, help).
std::span<const TSheetOutput> SheetOutputs();

// The row of AKind.
const TSheetOutput& SheetOutput(TSheetOutputKind AKind);

// One output a sheet is asked to have: what, in which format and depth.
struct TPlannedOutput {
    TSheetOutputKind Kind;
    TFileFormat Format;
    int32_t Depth;  // bits per channel (16 for OpenEXR's half floats); 0 for text
};

// The format the format choice's text names (PNG for any other text).
TFileFormat SheetFormatOf(const std::string& AText);

// The extension of a sheet written in AFormat: ".png" or ".exr".
const char* SheetExtension(TFileFormat AFormat);

class TSheetOptions;

// The outputs the choices in AOptions ask for, the sheet first, then the
// files beside it in the order they are written. The values must have
// passed their checks (ReadSheetChoices). The animation is not among them:
// the command line names it with its own file.
std::vector<TPlannedOutput> PlanSheetOutputs(const TSheetOptions& AOptions);
