// The work behind "Generate": renders every frame of the explosion into one
// square offscreen surface laid out as a grid of cells, writes it as a PNG
// sprite sheet and hands it to the preview as the texture "explosion_result".
// The window and the command line both call OutputExplosion; it uses the
// process-wide objects of KerbloomState.h (Explosion, TextureManager,
// WindowDC/WindowRC, MaxTextureSize) and shows every error through the
// message sink. It expects the window context to be current and leaves it
// current, whatever happens.
#pragma once

#include "explosion/ParameterLists.h"

#include <cstdint>
#include <string>

// One row of the grid-size table.
struct TGridSize {
    const char* Text;   // "4x4", "8x8", "16x16"
    int32_t Cells;      // cells per side, N
    float TimeStep;     // time step of the "Explosion" type
};

inline constexpr TGridSize GridSizes[] = {
    {"4x4", 4, 0.05f},
    {"8x8", 8, 0.0115f},
    {"16x16", 16, 0.00275f},
};

// Where the sheet goes.
struct TSheetTarget {
    // Folder for the next free explosion<n>.png; created (one level) when
    // missing. Empty: the folder "output" in the program folder.
    std::string Folder;
    // When set, the sheet is written exactly here instead, and only if no
    // file of that name exists. Its frame data goes to the same name with
    // ".json" for its extension, under the same condition.
    std::string ExactFile;
};

// How long each phase of the last generation took, in seconds; filled when
// the caller passes one (the benchmark does).
struct TSheetTimings {
    double Init = 0;      // reading the values and building the particles
    double Draw = 0;      // drawing every frame, until the GL has finished
    double ReadBack = 0;  // reading the surface back
    double Write = 0;     // encoding and writing the PNG file
    double Reload = 0;    // loading the file as "explosion_result"
};

// The next name explosion<n>.png in AFolder for which neither that file nor
// explosion<n>.json exists, n counting from 0.
std::string NextFreeSheetName(const std::string& AFolder);

// Generates one sheet from the parameter lists and the sheet choices in
// AParams.Options (clean cells, alpha mode, frame data). Returns the path of
// the written sheet, or an empty string after a message was shown (nothing
// written, "explosion_result" unchanged). With frame data on, the sheet's
// frame-data file (FrameData.h) is written right after it; when that fails
// the sheet is removed again and the generation reports the failure.
std::string OutputExplosion(TParameterLists& AParams, const TSheetTarget& ATarget = {},
                            TSheetTimings* ATimings = nullptr);
