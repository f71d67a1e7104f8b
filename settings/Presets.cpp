#include "settings/Presets.h"

#include "platform/AsciiText.h"
#include "platform/Files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

std::string PresetFolder(const std::string& AProgramFolder, const TUserFolders& AFolders) {
    if (DirectoryExists("presets"))
        return "presets";
    if (DirectoryExists(JoinPath(AProgramFolder, "presets")))
        return JoinPath(AProgramFolder, "presets");
    return JoinPath(AFolders.DataFolder, "presets");
}

std::vector<TPreset> FindPresets(const std::string& AFolder) {
    constexpr size_t ExtensionLength = 4;  // ".kbs"
    std::vector<TPreset> presets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder, error)) {
        const std::string file = entry.path().filename().string();
        std::error_code typeError;
        if (file.size() > ExtensionLength && HasExtension(file, {".kbs"}) && entry.is_regular_file(typeError))
            // Absolute, so that the window can load it after the current
            // folder changed.
            presets.push_back({file.substr(0, file.size() - ExtensionLength),
                               std::filesystem::absolute(entry.path(), typeError).string()});
    }
    std::sort(presets.begin(), presets.end(), [](const TPreset& a, const TPreset& b) { return a.Name < b.Name; });
    return presets;
}

std::string PresetFile(const std::string& AFolder, const std::string& AName) {
    for (const TPreset& preset : FindPresets(AFolder))
        if (preset.Name == AName)
            return preset.File;
    return {};
}
