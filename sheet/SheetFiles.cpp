#include "sheet/SheetFiles.h"

namespace {

// Where the extension of a file name (from the last dot of its last
// component) begins, or the name's length when it has none.
size_t ExtensionStart(const std::string& AFile) {
    const size_t slash = AFile.rfind('/');
    const size_t dot = AFile.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return dot == std::string::npos || dot <= nameStart ? AFile.size() : dot;
}

const TSheetFileSpec kCompanions[] = {
    {TSheetFileKind::MotionVectors, MotionVectorFileName, [](const TSheetChoices& c) { return c.MotionVectors; }},
    {TSheetFileKind::LightmapRtb, [](const std::string& f) { return SuffixedFileName(f, "_rtb"); },
     [](const TSheetChoices& c) { return c.Lightmaps; }},
    {TSheetFileKind::LightmapLbf, [](const std::string& f) { return SuffixedFileName(f, "_lbf"); },
     [](const TSheetChoices& c) { return c.Lightmaps; }},
    {TSheetFileKind::EmissiveMap, [](const std::string& f) { return SuffixedFileName(f, "_emissive"); },
     [](const TSheetChoices& c) { return c.EmissiveMap; }},
    {TSheetFileKind::NormalMap, [](const std::string& f) { return SuffixedFileName(f, "_normal"); },
     [](const TSheetChoices& c) { return c.NormalMap; }},
    {TSheetFileKind::FrameData, FrameDataFileName, [](const TSheetChoices& c) { return c.FrameData; }},
};

} // namespace

std::string FrameDataFileName(const std::string& APngFile) {
    return APngFile.substr(0, ExtensionStart(APngFile)) + ".json";
}

std::string SuffixedFileName(const std::string& APngFile, const char* ASuffix) {
    const size_t ext = ExtensionStart(APngFile);
    return APngFile.substr(0, ext) + ASuffix + APngFile.substr(ext);
}

std::string MotionVectorFileName(const std::string& APngFile) {
    return SuffixedFileName(APngFile, "_mv");
}

std::span<const TSheetFileSpec> SheetCompanionFiles() {
    return kCompanions;
}

std::vector<TSheetFile> WantedCompanionFiles(const std::string& APngFile, const TSheetChoices& AChoices) {
    std::vector<TSheetFile> files;
    for (const TSheetFileSpec& spec : kCompanions)
        if (spec.Wanted(AChoices))
            files.push_back({spec.Kind, spec.NameFor(APngFile)});
    return files;
}

std::string BaseNameOf(const std::string& APath) {
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? APath : APath.substr(slash + 1);
}
