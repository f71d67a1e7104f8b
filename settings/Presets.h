// The ready-made looks: settings files (*.kbs) in a folder "presets", found
// the same way by the window's Presets menu and kerbloom-cli's --preset and
// --list-presets. A preset is loaded like any settings file
// (SettingsFile.h); nothing here reads one.
#pragma once

#include "platform/UserFolders.h"

#include <string>
#include <vector>

// The presets folder: presets/ in the current folder, else the one in
// AProgramFolder (a portable install or the build folder), else the one in
// the data folder (an installed program), as for particles/. The last one is
// returned even when it does not exist: a missing folder holds no presets.
std::string PresetFolder(const std::string& AProgramFolder, const TUserFolders& AFolders);

struct TPreset {
    std::string Name;  // the file name without its extension
    std::string File;  // the settings file, an absolute path
};

// The presets of AFolder, by name: every regular file whose extension is
// ".kbs" in any letter case. None for a folder that is missing or cannot be
// read.
std::vector<TPreset> FindPresets(const std::string& AFolder);

// The settings file of the preset named AName (exactly) in AFolder; empty
// when there is none.
std::string PresetFile(const std::string& AFolder, const std::string& AName);
