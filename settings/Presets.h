// The ready-made looks: settings files (*.kbs) in the presets folders, found
// the same way by the window's Presets menu and kerbloom-cli's --preset and
// --list-presets. A preset is loaded like any settings file
// (SettingsFile.h); nothing here reads one.
//
// Three folders are read in turn, each adding its presets to the list: the
// shipped ones, the user's own ($XDG_DATA_HOME/kerbloom/presets), then a
// presets/ folder of the current folder. A preset of a later folder takes the
// place of an earlier one of the same name, and every preset knows which
// folder it came from, so a shadowed look is never a surprise.
#pragma once

#include "platform/UserFolders.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TPresetSource : uint8_t { Shipped, User, CurrentFolder };

// "shipped", "user" or "current folder", as --list-presets prints it.
const char* PresetSourceName(TPresetSource ASource);

struct TPresetFolder {
    std::string Path;
    TPresetSource Source;
    bool operator==(const TPresetFolder&) const = default;
};

// The presets folders in the order they are read: the shipped folder
// (presets/ beside the program when there is one, as in a build folder or a
// portable copy, else the one in the data folder), the user's, and the
// current folder's. Folders that do not exist are listed too: they hold no
// presets.
std::vector<TPresetFolder> PresetFolders(const std::string& AProgramFolder, const TUserFolders& AFolders);

struct TPreset {
    std::string Name;  // the file name without its extension
    std::string File;  // the settings file, an absolute path
    TPresetSource Source = TPresetSource::Shipped;
};

// The presets of one folder, by name: every regular file whose extension is
// ".kbs" in any letter case. None for a folder that is missing or cannot be
// read.
std::vector<TPreset> FindPresets(const std::string& AFolder, TPresetSource ASource = TPresetSource::Shipped);

// The presets of all folders, by name; a later folder's preset shadows an
// earlier one of the same name. A folder that is the same as an earlier one
// (the current folder is the program folder) adds nothing.
std::vector<TPreset> FindPresets(const std::vector<TPresetFolder>& AFolders);

// The settings file of the preset named AName (exactly) among AFolders, as
// FindPresets shadows them; empty when there is none.
std::string PresetFile(const std::vector<TPresetFolder>& AFolders, const std::string& AName);

// A preset's name as the command line and the window's "&Presets" menu show
// it: quoted as messages quote outside text (cut to MaxQuotedLength,
// control characters and escape sequences shown escaped), dashes and all.
std::string PresetShownName(const std::string& AName);

// One line for each preset, as --list-presets prints them: the name, a tab,
// where it comes from, a tab, its file. Name and file are quoted as messages
// quote outside text, so a name cannot add lines or act on a terminal.
std::vector<std::string> PresetListing(const std::vector<TPreset>& APresets);
