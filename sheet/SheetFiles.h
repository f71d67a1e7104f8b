// The files that go beside a sheet, one row each: which choice asks for it
// and the name it takes from the sheet's. Everything that walks a sheet's
// companions (the checks before drawing, the free-name search, the writer,
// the clean-up after a failure) walks this table, so a new output is one
// row here and its bytes in the writer.
#pragma once

#include "settings/SheetOptions.h"

#include <span>
#include <string>
#include <vector>

enum class TSheetFileKind : uint8_t {
    MotionVectors,  // the motion-vector map (MotionVectors.h)
    LightmapRtb,    // the six-way lightmaps (lighting/LightMaps.h): right, top, back
    LightmapLbf,    // left, bottom, front
    EmissiveMap,    // the emission
    NormalMap,      // the normals
    FrameData,      // the frame-data file (FrameData.h), which names the map
};

struct TSheetFileSpec {
    TSheetFileKind Kind;
    // Its name beside the sheet APngFile.
    std::string (*NameFor)(const std::string& APngFile);
    // Whether the choices ask for it.
    bool (*Wanted)(const TSheetChoices& AChoices);
};

// The frame-data file that belongs to the sheet APngFile: its name with the
// extension (the part after the last dot of the file name) replaced by
// ".json", or ".json" appended when it has none.
std::string FrameDataFileName(const std::string& APngFile);

// The motion-vector map that belongs to the sheet APngFile: its name with
// "_mv" before the extension ("explosion3.png" -> "explosion3_mv.png").
std::string MotionVectorFileName(const std::string& APngFile);

// A map's name beside the sheet APngFile: ASuffix before the extension
// ("explosion3.png", "_rtb" -> "explosion3_rtb.png").
std::string SuffixedFileName(const std::string& APngFile, const char* ASuffix);

// Every companion, in the order they are written: the maps first, so the
// frame data never names a map that is not there.
std::span<const TSheetFileSpec> SheetCompanionFiles();

struct TSheetFile {
    TSheetFileKind Kind;
    std::string Path;
};

// The companions the choices ask for beside the sheet APngFile, in order.
std::vector<TSheetFile> WantedCompanionFiles(const std::string& APngFile, const TSheetChoices& AChoices);

// The file name without its folder.
std::string BaseNameOf(const std::string& APath);
