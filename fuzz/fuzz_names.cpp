// Fuzz target for the names a run is given: the input, whole, is a preset
// name looked up among the presets folders (as --preset and the window's
// menu look one up) and a sheet's name from which the frame-data and
// motion-vector names are made and the frame data written. Findings besides
// crashes: a preset found outside its folders or under another name, a
// companion file that lands in another folder than its sheet or takes the
// sheet's own name, and frame data that carries a control character JSON
// does not allow unescaped (DEL is allowed).
#include "platform/AsciiText.h"
#include "settings/ParameterLists.h"
#include "settings/Presets.h"
#include "sheet/FrameData.h"
#include "sheet/SheetFiles.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string FolderOf(const std::string& APath) {
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? std::string() : APath.substr(0, slash);
}

void LookUpPreset(const std::string& AName) {
    const std::vector<TPresetFolder> folders = {{KERBLOOM_PRESETS_DIR, TPresetSource::Shipped},
                                                {KERBLOOM_PRESETS_DIR "/missing", TPresetSource::User}};
    const std::string file = PresetFile(folders, AName);
    if (file.empty())
        return;
    const std::filesystem::path found(file);
    const std::filesystem::path shipped = std::filesystem::absolute(KERBLOOM_PRESETS_DIR);
    if (found.parent_path() != shipped || found.stem().string() != AName || !HasExtension(file, {".kbs"}))
        std::abort();
}

void NameCompanions(const std::string& AName) {
    const std::string sheet = "output/" + AName;
    const std::string frameData = FrameDataFileName(sheet), motion = MotionVectorFileName(sheet);
    for (const std::string* companion : {&frameData, &motion})
        if (FolderOf(*companion) != FolderOf(sheet))
            std::abort();
    // A sheet is always a .png; its companions never take its name or each other's.
    if (HasExtension(sheet, {".png"}) && (frameData == sheet || motion == sheet || frameData == motion))
        std::abort();

    TFrameDataInfo info;
    info.Image = BaseNameOf(sheet);
    info.Size = 64;
    info.Cells = 4;
    info.MotionVectors = TFrameDataInfo::TMotionMap{BaseNameOf(motion)};
    const TDefaultParameterLists params;
    const std::string json = FrameDataJson(info, params, {AName, AName});
    for (char c : json)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer than any file name a system takes; the names are the point.
    if (size > 4096)
        return 0;
    const std::string name(reinterpret_cast<const char*>(data), size);
    LookUpPreset(name);
    NameCompanions(name);
    return 0;
}
