// The names of the files that go beside a sheet, taken from the sheet's by
// the rows of SheetOutputs (settings/SheetOutputs.h). Everything that walks
// a sheet's set (the checks before drawing, the free-name search, the
// writer) walks SheetFilesOf.
#pragma once

#include "settings/SheetOptions.h"
#include "settings/SheetOutputs.h"

#include <string>
#include <vector>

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

// One file of a sheet's set: a planned output (SheetOutputs.h) and its path.
struct TSheetFile {
    TSheetOutputKind Kind;
    TFileFormat Format;
    int32_t Depth;  // bits per channel; 0 for text
    std::string Path;
};

// The name of AOutput beside the sheet APngFile; empty for an output whose
// name is its own (the sheet, the animation).
std::string OutputFileName(const TSheetOutput& AOutput, const std::string& APngFile);

// The files the choices ask for with the sheet APngFile: the sheet first,
// then the files beside it in the order they are written. The volume files
// are not among them: their number is the sheet's frames (VolumeFilePaths).
std::vector<TSheetFile> SheetFilesOf(const std::string& APngFile, const TSheetChoices& AChoices);

// The folder of the volume files of the sheet APngFile: its name without
// the extension and "_vdb" ("out/explosion3.png" -> "out/explosion3_vdb").
std::string VolumeFolderOf(const std::string& APngFile);

// The volume files of the sheet APngFile, one a frame, in that folder:
// "explosion3_vdb/explosion3_0000.vdb", ...
std::vector<std::string> VolumeFilePaths(const std::string& APngFile, int32_t AFrames);

// Whether AExists holds for the name of any output that goes beside the
// sheet APngFile, asked for or not.
bool AnyOutputBeside(const std::string& APngFile, bool (*AExists)(const std::string&));

// The file name without its folder.
std::string BaseNameOf(const std::string& APath);
