// The frame-data file written beside a sheet (explosion<n>.json beside
// explosion<n>.png): JSON in the "hash" layout that common sprite-sheet
// loaders read, with one entry per cell in frame order under "frames" and
// the sheet's description under "meta", plus "meta.flipbook" with what an
// engine needs to play the sheet as a flipbook: grid, frame order, rate,
// alpha mode, cell clipping and margin, the seed, the explosion type, every
// setting as the settings file stores it, and the grid in the words of the
// common engines' import settings.
//
// Pure: no GL, no files. Frame names are the image's stem, an underscore
// and the frame number in three digits or more ("explosion3_007").
#pragma once

#include "sheet/SheetFiles.h"
#include "settings/ParameterLists.h"
#include "settings/SheetOptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TFrameDataInfo {
    std::string Image;  // the sheet's file name, without folder
    const char* PixelFormat = "RGBA8888";  // "RGBA16F" for a sheet of half floats
    int32_t Size = 0;   // edge in pixels
    int32_t Cells = 1;  // per side
    bool Flip = false;
    TSheetChoices Choices;
    std::optional<uint64_t> Seed;  // the seed that reproduces the sheet, when known
    int32_t Type = etExplosion;
    // The motion-vector map written beside the sheet, when there is one.
    struct TMotionMap {
        std::string Image;  // file name, without folder
        float Scale = 1;    // one full channel swing is this many cell widths
        bool FlipY = false;
        int32_t Depth = 16;
        // The offsets themselves in R and G, no bias and no scale (half
        // floats), instead of the PNG's encoding.
        bool Offsets = false;
    };
    std::optional<TMotionMap> MotionVectors;
    // The lighting maps written beside the sheet, in the order written.
    struct TLightMap {
        std::string Image;    // file name, without folder
        std::string Kind;     // "lightmap", "emissive" or "normal"
        const char* Channels[4] = {};  // what R, G, B and A hold
        int32_t Depth = 8;
        bool Premultiplied = false;
        const char* Y = nullptr;  // normals: "up" or "down"
    };
    std::vector<TLightMap> Maps;
    // Every file written with the sheet, itself first, with its format,
    // colour space and range; listed only when some file is not a PNG.
    struct TFile {
        std::string Image;  // file or folder name, without the folder it is in
        const char* Format = "png";   // "png", "exr", "json", "vdb"
        const char* ColorSpace = "";  // "sRGB", "linear"; empty for text
        const char* Range = "";       // "0..1", "0..inf", "-inf..inf"; empty for text
        const char* Holds = "";       // what it holds, in a few words
    };
    std::vector<TFile> Files;
    // The volume files of the gas, one a frame, when written.
    struct TVolumeFiles {
        std::string Folder;       // without the folder it is in
        std::vector<std::string> Names;  // in the folder, frame by frame
        float VoxelSize = 0;      // sheet units a cell spans
        std::vector<std::string> Grids;
    };
    std::optional<TVolumeFiles> Volume;
};

// The rate, in frames per second, at which the window's preview plays a
// sheet of this grid and type.
double PreviewFramesPerSecond(int32_t ACells, int32_t AType);

// The JSON text; the settings are read from AParams and ATextures.
std::string FrameDataJson(const TFrameDataInfo& AInfo, const TParameterLists& AParams, const TParticleTextureNames& ATextures);
