// The grid sizes a sheet can have: the "Gridsize" pick list, the values the
// generator accepts, the time step each grid's "Explosion" type advances by
// per frame, and the rate at which the window's preview plays each grid.
// One row per grid; everything that names or walks the grids reads this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TGridSize {
    const char* Text;     // "4x4", "8x8", "16x16": the pick list's item and the settings value
    int32_t Cells;        // cells per side, N
    float TimeStep;       // time step of the "Explosion" type
    float PreviewSpeed;   // cells the preview plays per unit of its measured frame time
};

inline constexpr TGridSize GridSizes[] = {
    {"4x4", 4, 0.05f, 10.0f},
    {"8x8", 8, 0.0115f, 40.0f},
    {"16x16", 16, 0.00275f, 140.0f},
};

// The row whose Text is exactly AText, or null.
const TGridSize* FindGridSize(std::string_view AText);

// The row of ACells cells per side, or null.
const TGridSize* GridSizeOfCells(int32_t ACells);

// The grids as a message names them: "4x4", "8x8" or "16x16", quoted.
std::string GridSizeChoices();

// The grids as the command line names them: 4x4, 8x8 or 16x16.
const std::string& GridSizeNames();

// The share of its grid's PreviewSpeed at which the preview plays a type
// other than "Explosion", whose frames are farther apart in time.
inline constexpr double SlowTypePreviewShare = 0.35;
