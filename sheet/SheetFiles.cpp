/*
 * Derives the paths of a sheet's companion files from the sheet's own path by string work alone;
 * the disk is reached solely through the predicate handed to AnyOutputBeside. The naming rules sit
 * in OutputFileName, which reads a row of SheetOutputs, so the callers that look up a row by kind
 * agree with the search over all rows. ExtensionStart decides where a name is cut, and what it
 * returns is a valid substr position even without an extension.
 */
#include "sheet/SheetFiles.h"

#include <cstdio>

namespace {

// Where the extension of a file name (from the last dot of its last
// component) begins, or the name's length when it has none.
size_t ExtensionStart(const std::string& AFile) {
    const size_t slash = AFile.rfind('/');
    const size_t dot = AFile.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot before the name belongs to a folder, and one that starts the name is not an extension:
    // "a.b/c" and "out/.png" both give the full length.
    return dot == std::string::npos || dot <= nameStart ? AFile.size() : dot;
}

} // namespace

std::string FrameDataFileName(const std::string& APngFile) {
    return OutputFileName(SheetOutput(TSheetOutputKind::FrameData), APngFile);
}

std::string SuffixedFileName(const std::string& APngFile, const char* ASuffix) {
    const size_t ext = ExtensionStart(APngFile);
    return APngFile.substr(0, ext) + ASuffix + APngFile.substr(ext);
}

std::string MotionVectorFileName(const std::string& APngFile) {
    return OutputFileName(SheetOutput(TSheetOutputKind::MotionVectors), APngFile);
}

std::string OutputFileName(const TSheetOutput& AOutput, const std::string& APngFile) {
    // Goes before the suffix test because this row has a suffix too, yet names a folder and so
    // must lose the extension.
    if (AOutput.Kind == TSheetOutputKind::VolumeFiles)
        return APngFile.substr(0, ExtensionStart(APngFile)) + AOutput.Suffix;
    if (AOutput.Suffix)
        return SuffixedFileName(APngFile, AOutput.Suffix);
    if (AOutput.Extension)
        return APngFile.substr(0, ExtensionStart(APngFile)) + AOutput.Extension;
    return {};
}

std::vector<TSheetFile> SheetFilesOf(const std::string& APngFile, const TSheetChoices& AChoices) {
    std::vector<TSheetFile> files;
    // Keeps the order of AChoices.Outputs. The sheet takes APngFile itself, since OutputFileName
    // returns an empty name for it.
    for (const TPlannedOutput& output : AChoices.Outputs)
        if (output.Kind != TSheetOutputKind::VolumeFiles)
            files.push_back({output.Kind, output.Format, output.Depth,
                         output.Kind == TSheetOutputKind::Sheet ? APngFile
                                                                : OutputFileName(SheetOutput(output.Kind), APngFile)});
    return files;
}

std::string VolumeFolderOf(const std::string& APngFile) {
    return OutputFileName(SheetOutput(TSheetOutputKind::VolumeFiles), APngFile);
}

std::vector<std::string> VolumeFilePaths(const std::string& APngFile, int32_t AFrames) {
    const std::string folder = VolumeFolderOf(APngFile);
    const std::string stem = BaseNameOf(APngFile.substr(0, ExtensionStart(APngFile)));
    std::vector<std::string> paths;
    for (int32_t frame = 0; frame < AFrames; ++frame) {
        char number[24];  // room for any int, which the compiler cannot rule out
        // Pads to at least four digits: frame 7 gives "_0007.vdb", frame 10000 gives five digits.
        std::snprintf(number, sizeof number, "_%04d.vdb", static_cast<int>(frame));
        paths.push_back(folder + "/" + stem + number);
    }
    return paths;
}

bool AnyOutputBeside(const std::string& APngFile, bool (*AExists)(const std::string&)) {
    for (const TSheetOutput& output : SheetOutputs()) {
        const std::string name = OutputFileName(output, APngFile);
        // The empty test comes first so that AExists is not asked about outputs without a derived
        // name.
        if (!name.empty() && AExists(name))
            return true;
    }
    return false;
}

std::string BaseNameOf(const std::string& APath) {
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? APath : APath.substr(slash + 1);
}
