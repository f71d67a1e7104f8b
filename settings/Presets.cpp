/*
 * Collects the settings files with the extension .kbs from an ordered list of folders and settles
 * name clashes by that order. PresetFolders builds the list, one FindPresets scans a single
 * folder, and the other merges the scans. PresetFile searches the merged result, so a name
 * resolves to the same file that a listing shows. Nothing is cached, so each call reads the
 * folders again.
 */
#include "settings/Presets.h"

#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

const char* PresetSourceName(TPresetSource ASource) {
    switch (ASource) {
    case TPresetSource::User: return "user";
    case TPresetSource::CurrentFolder: return "current folder";
    case TPresetSource::Shipped: break;
    }
    return "shipped";
}

std::vector<TPresetFolder> PresetFolders(const std::string& AProgramFolder, const TUserFolders& AFolders) {
    // Only existence is tested: an empty presets folder beside the program still hides the one in
    // the data folder.
    const std::string besideProgram = JoinPath(AProgramFolder, "presets");
    return {
        {DirectoryExists(besideProgram) ? besideProgram : JoinPath(AFolders.DataFolder, "presets"),
         TPresetSource::Shipped},
        {AFolders.UserPresetFolder, TPresetSource::User},
        {AFolders.CurrentPresetFolder, TPresetSource::CurrentFolder},
    };
}

std::vector<TPreset> FindPresets(const std::string& AFolder, TPresetSource ASource) {
    constexpr size_t ExtensionLength = 4;  // ".kbs"
    std::vector<TPreset> presets;
    if (AFolder.empty())
        return presets;
    std::error_code error;
    // For a folder that cannot be opened, the constructor given an error code yields the end
    // iterator, so the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(AFolder, error)) {
        const std::string file = entry.path().filename().string();
        std::error_code typeError;
        // The name must be longer than the extension, or a file called just ".kbs" would become a
        // preset with an empty name. "fire.KBS" gives "fire".
        if (file.size() > ExtensionLength && HasExtension(file, {".kbs"}) && entry.is_regular_file(typeError))
            // Absolute, so that the window can load it after the current
            // folder changed.
            presets.push_back({file.substr(0, file.size() - ExtensionLength),
                               std::filesystem::absolute(entry.path(), typeError).string(), ASource});
    }
    // Directory iteration has no defined order. The comparison goes by character code, so "Zed"
    // comes before "ash".
    std::sort(presets.begin(), presets.end(), [](const TPreset& a, const TPreset& b) { return a.Name < b.Name; });
    return presets;
}

std::vector<TPreset> FindPresets(const std::vector<TPresetFolder>& AFolders) {
    std::vector<TPreset> presets;
    for (size_t i = 0; i < AFolders.size(); ++i) {
        bool seen = false;
        for (size_t k = 0; k < i && !seen; ++k) {
            std::error_code error;
            // Equal paths are caught first because equivalent() reports an error and false for
            // folders that do not exist. It in turn catches one folder spelled two ways or reached
            // through a link.
            seen = AFolders[k].Path == AFolders[i].Path ||
                   std::filesystem::equivalent(AFolders[k].Path, AFolders[i].Path, error);
        }
        // Reading the folder again would replace its presets with themselves under the later
        // source, and a shipped one would be listed as "current folder".
        if (seen)
            continue;
        for (TPreset& preset : FindPresets(AFolders[i].Path, AFolders[i].Source)) {
            auto same = std::find_if(presets.begin(), presets.end(),
                                     [&](const TPreset& p) { return p.Name == preset.Name; });
            // Replacing in place keeps one entry for the name; the sort below puts appended ones
            // in order.
            if (same != presets.end())
                *same = std::move(preset);
            else
                presets.push_back(std::move(preset));
        }
    }
    std::sort(presets.begin(), presets.end(), [](const TPreset& a, const TPreset& b) { return a.Name < b.Name; });
    return presets;
}

std::string PresetFile(const std::vector<TPresetFolder>& AFolders, const std::string& AName) {
    for (const TPreset& preset : FindPresets(AFolders))
        if (preset.Name == AName)
            return preset.File;
    return {};
}

std::string PresetShownName(const std::string& AName) {
    return CutForMessage(AName);
}

std::vector<std::string> PresetListing(const std::vector<TPreset>& APresets) {
    std::vector<std::string> lines;
    for (const TPreset& preset : APresets)
        lines.push_back(PresetShownName(preset.Name) + "\t" + PresetSourceName(preset.Source) + "\t" +
                        CutForMessage(preset.File));
    return lines;
}
