// A frame's gas as a volume file: sparse grids that animation and
// rendering tools open as a volume. The library's own headers stay in
// VolumeFiles.cpp: they are very heavy, and nothing else needs them.
//
// The grids: "density" (smoke), "temperature" (heat above the air's, 1
// about a fresh flame's), "flame" (fuel burning) and "vel" (the velocity,
// three floats a cell). Cells whose value stays below VolumeFileThreshold
// (for "vel": cells where none of the others shows) are left inactive, so
// that the empty air costs nothing.
//
// Space: one cell is VoxelSize sheet units (the units the base list's
// spread and size are given in), x to the right, y up, z towards the
// viewer, the grid's centre at the origin. Velocity is in sheet units per
// unit of explosion time (the whole explosion lasts one).
#pragma once

#include "volume/VolumeAnimation.h"

#include <cstdint>
#include <string>
#include <vector>

// Values below this (in magnitude) leave their cell inactive.
inline constexpr float VolumeFileThreshold = 1e-4f;

// The grids' names, in the order they are written.
inline constexpr const char* VolumeFileGridNames[] = {"density", "temperature", "flame", "vel"};

// The bytes of the volume file of AGrids.
std::vector<uint8_t> EncodeVolumeFile(const TVolumeFrameGrids& AGrids);

// What a volume file read back holds, grid by grid.
struct TVolumeFileGrid {
    std::string Name;
    std::string Class;            // "fog volume", "unknown", ... (the library's names)
    int32_t Components = 1;       // 3 for a vector grid
    double VoxelSize[3] = {};     // world units a cell spans along x, y, z
    double Origin[3] = {};        // the world position of cell (0, 0, 0)'s centre
    uint64_t ActiveCells = 0;
    double Sum = 0;               // of the active values (of each component for a vector grid)
    double Max = 0;               // largest active value (magnitude for a vector grid)
};
struct TVolumeFileInfo {
    std::vector<TVolumeFileGrid> Grids;
    std::string Units;            // the file's "units" metadata
};

// Reads a volume file written by anyone; false with the library's message
// in AError when it cannot. Tests use it to check written files.
bool ReadVolumeFile(const std::string& APath, TVolumeFileInfo& AInfo, std::string& AError);
