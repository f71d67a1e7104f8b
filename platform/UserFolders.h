// Where the programs keep their files: settings.cfg, the sheets, the
// particle textures and the readme. Two kinds of install:
//
// - portable: the program folder holds particles/ and the user may write it
//   (a build folder, an unpacked archive). Everything stays beside the
//   program, as it always has.
// - installed (a package, `cmake --install`): the data lie in share/kerbloom
//   and share/doc/kerbloom relative to the program folder, so the install can
//   be moved as a whole; what the user makes goes to the user's own folders
//   after the XDG base directory rules. A read-only program folder that holds
//   particles/ (an archive unpacked by an administrator) keeps its data
//   beside the program, but the user's files still go to the user's folders.
//
// ResolveUserFolders decides from its inputs alone, so every rule is tested
// without touching a real home folder; CurrentUserFolders feeds it from the
// running process. Neither creates a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the rules read from the process. Empty means unset.
struct TFolderEnvironment {
    std::string Home;           // $HOME, or the account's home folder
    std::string XdgConfigHome;  // $XDG_CONFIG_HOME
    std::string XdgDataHome;    // $XDG_DATA_HOME
    std::string UserDirs;       // the text of <config home>/user-dirs.dirs, empty when there is none
    std::string CurrentFolder;  // the process's current folder
};

// Questions about the file system the rules need answered.
struct TFolderProbe {
    std::function<bool(const std::string&)> IsFolder;
    std::function<bool(const std::string&)> IsWritableFolder;
};

struct TParticleFolder {
    std::string Path;
    bool Required = false;  // missing: an error at start; otherwise skipped
    bool operator==(const TParticleFolder&) const = default;
};

struct TUserFolders {
    bool Portable = true;
    std::string SettingsFile;          // settings.cfg read at start and written at exit
    std::string SettingsDialogFolder;  // where "Load settings" and "Save settings" open
    std::string WindowOutputFolder;    // the window's sheets; "Show output directory" opens it
    std::string CliOutputFolder;       // kerbloom-cli's sheets when no --output is given
    // Folders whose *.dds files are registered at start, in this order: a
    // texture name already registered keeps its first file, so an earlier
    // folder overrides a later one.
    std::vector<TParticleFolder> WindowParticleFolders;
    std::vector<TParticleFolder> CliParticleFolders;
    std::string TextureDialogFolder;   // where the texture dialogs open
    std::string DataFolder;            // the program's read-only data (share/kerbloom, or the program folder)
    // Presets beyond the shipped ones (Presets.h reads them): the user's own,
    // $XDG_DATA_HOME/kerbloom/presets in either kind of install, and then
    // presets/ of the current folder.
    std::string UserPresetFolder;
    std::string CurrentPresetFolder;
    std::string Readme;                // readme.html
};

// Relative path from the folder of the programs to the folder that holds
// kerbloom/ and doc/kerbloom/ in an install (GNUInstallDirs' bin and share).
extern const char* const InstalledDataRootFromPrograms;

// AProgramFolder: the folder of the executable, absolute.
TUserFolders ResolveUserFolders(const std::string& AProgramFolder, const TFolderEnvironment& AEnvironment,
                                const TFolderProbe& AProbe);

// XDG_PICTURES_DIR from the text of a user-dirs.dirs file, with $HOME
// replaced by AHome; empty when the file does not set it in one of the two
// forms the format allows ("$HOME/Path" or "/Path").
std::string PicturesFolderFromUserDirs(const std::string& AUserDirs, const std::string& AHome);

// Largest user-dirs.dirs read. The file holds a few lines of folder names,
// under a kilobyte; one beyond this is not that file, and is passed over
// before it is read rather than read into memory at every start.
inline constexpr uint64_t MaxUserDirsFileSize = 64 * 1024;

// The environment of this process and the real file system. user-dirs.dirs
// is read only when it is a regular file of at most MaxUserDirsFileSize.
TFolderEnvironment CurrentFolderEnvironment();
TFolderProbe SystemFolderProbe();

// ResolveUserFolders for the running program.
TUserFolders CurrentUserFolders(const std::string& AProgramFolder);

// Creates a folder and any missing parents; true when it exists afterwards.
bool CreateFolderPath(const std::string& AFolder);
