#include "UserFolders.h"

#include "Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KERBLOOM_DATAROOT_FROM_BIN
#define KERBLOOM_DATAROOT_FROM_BIN "../share"
#endif

const char* const InstalledDataRootFromPrograms = KERBLOOM_DATAROOT_FROM_BIN;

namespace {

bool IsAbsolute(const std::string& APath) {
    return !APath.empty() && APath.front() == '/';
}

std::string WithoutTrailingSlash(std::string APath) {
    while (APath.size() > 1 && APath.back() == '/')
        APath.pop_back();
    return APath;
}

// The base directory rules ignore a relative $XDG_*_HOME: it would name a
// different folder from every current folder.
std::string XdgHome(const std::string& AValue, const std::string& AHome, const char* ADefault) {
    return IsAbsolute(AValue) ? WithoutTrailingSlash(AValue) : JoinPath(AHome, ADefault);
}

std::string HomeOf(const TFolderEnvironment& AEnvironment) {
    return IsAbsolute(AEnvironment.Home) ? WithoutTrailingSlash(AEnvironment.Home) : AEnvironment.CurrentFolder;
}

std::string ConfigHomeOf(const TFolderEnvironment& AEnvironment) {
    return XdgHome(AEnvironment.XdgConfigHome, HomeOf(AEnvironment), ".config");
}

// The value of one line of user-dirs.dirs between its double quotes, with
// the shell's backslash escapes undone. False for anything the format does
// not allow: no quotes, text after them, or an unescaped "$" or "`" other
// than the leading $HOME, which a shell would expand.
bool UnquoteUserDirsValue(const std::string& AValue, const std::string& AHome, std::string& AResult) {
    size_t end = AValue.find_last_not_of(" \t\r");
    if (AValue.empty() || AValue.front() != '"' || end == std::string::npos || end == 0 || AValue[end] != '"')
        return false;
    const std::string quoted = AValue.substr(1, end - 1);
    std::string text;
    size_t i = 0;
    bool fromHome = false;
    if (quoted.compare(0, 5, "$HOME") == 0 && (quoted.size() == 5 || quoted[5] == '/')) {
        fromHome = true;
        i = 5;
    }
    for (; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '\\') {
            if (++i == quoted.size())
                return false;
            text += quoted[i];
        } else if (c == '$' || c == '`' || c == '"') {
            return false;
        } else {
            text += c;
        }
    }
    if (fromHome) {
        AResult = WithoutTrailingSlash(AHome + text);
        return true;
    }
    if (!IsAbsolute(text))
        return false;
    AResult = WithoutTrailingSlash(text);
    return true;
}

} // namespace

std::string PicturesFolderFromUserDirs(const std::string& AUserDirs, const std::string& AHome) {
    static const std::string key = "XDG_PICTURES_DIR=";
    std::string result;
    size_t start = 0;
    while (start <= AUserDirs.size()) {
        size_t stop = AUserDirs.find('\n', start);
        if (stop == std::string::npos)
            stop = AUserDirs.size();
        std::string line = AUserDirs.substr(start, stop - start);
        start = stop + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line.compare(first, key.size(), key) != 0)
            continue;
        // As when the file is sourced, the last assignment counts; one the
        // format does not allow leaves what came before.
        std::string value;
        if (UnquoteUserDirsValue(line.substr(first + key.size()), AHome, value))
            result = value;
    }
    return result;
}

TUserFolders ResolveUserFolders(const std::string& AProgramFolder, const TFolderEnvironment& AEnvironment,
                                const TFolderProbe& AProbe) {
    TUserFolders f;
    f.UserPresetFolder =
        JoinPath(XdgHome(AEnvironment.XdgDataHome, HomeOf(AEnvironment), ".local/share"), "kerbloom/presets");
    f.CurrentPresetFolder = JoinPath(AEnvironment.CurrentFolder, "presets");
    const std::string localParticles = JoinPath(AProgramFolder, "particles");
    f.Portable = AProbe.IsWritableFolder(AProgramFolder) && AProbe.IsFolder(localParticles);

    if (f.Portable) {
        f.SettingsFile = JoinPath(AProgramFolder, "settings.cfg");
        f.SettingsDialogFolder = AProgramFolder;
        f.WindowOutputFolder = JoinPath(AProgramFolder, "output");
        f.CliOutputFolder = f.WindowOutputFolder;
        // The window looks for particles/ in the current folder and cannot
        // start without it; the command line takes the one beside the
        // program when the current folder has none.
        f.WindowParticleFolders = {{"particles", true}};
        if (AProbe.IsFolder(JoinPath(AEnvironment.CurrentFolder, "particles")))
            f.CliParticleFolders = {{"particles", false}};
        else
            f.CliParticleFolders = {{localParticles, false}};
        f.TextureDialogFolder = "particles";
        f.DataFolder = AProgramFolder;
        f.Readme = JoinPath(AProgramFolder, "readme.html");
        return f;
    }

    const std::string home = HomeOf(AEnvironment);
    const std::string dataRoot = WithoutTrailingSlash(
        (std::filesystem::path(AProgramFolder) / InstalledDataRootFromPrograms).lexically_normal().string());
    f.DataFolder = JoinPath(dataRoot, "kerbloom");
    f.Readme = JoinPath(dataRoot, "doc/kerbloom/readme.html");
    // A copy unpacked where the user cannot write (an archive in /opt)
    // still brings its data beside the program.
    if (AProbe.IsFolder(localParticles)) {
        f.DataFolder = AProgramFolder;
        f.Readme = JoinPath(AProgramFolder, "readme.html");
    }

    f.SettingsFile = JoinPath(ConfigHomeOf(AEnvironment), "kerbloom/settings.cfg");
    f.SettingsDialogFolder = home;
    std::string pictures = PicturesFolderFromUserDirs(AEnvironment.UserDirs, home);
    if (pictures.empty())
        pictures = JoinPath(home, "Pictures");
    f.WindowOutputFolder = JoinPath(pictures, "Kerbloom");
    f.CliOutputFolder = JoinPath(AEnvironment.CurrentFolder, "output");

    // The user's own textures first, so that one of theirs named like an
    // installed one takes its place.
    const std::string userParticles =
        JoinPath(XdgHome(AEnvironment.XdgDataHome, home, ".local/share"), "kerbloom/particles");
    f.WindowParticleFolders = {{userParticles, false}, {JoinPath(f.DataFolder, "particles"), true}};
    f.CliParticleFolders = f.WindowParticleFolders;
    f.TextureDialogFolder = userParticles;
    return f;
}

TFolderEnvironment CurrentFolderEnvironment() {
    auto env = [](const char* AName) {
        const char* value = std::getenv(AName);
        return std::string(value ? value : "");
    };
    TFolderEnvironment e;
    e.Home = env("HOME");
    if (!IsAbsolute(e.Home)) {
        // Started without $HOME (a service, `env -i`): the account's home.
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            e.Home = found->pw_dir;
    }
    e.XdgConfigHome = env("XDG_CONFIG_HOME");
    e.XdgDataHome = env("XDG_DATA_HOME");
    std::error_code error;
    e.CurrentFolder = std::filesystem::current_path(error).string();
    const std::string userDirs = JoinPath(ConfigHomeOf(e), "user-dirs.dirs");
    if (FileExists(userDirs)) {
        try {
            const auto bytes = ReadWholeFile(userDirs, MaxUserDirsFileSize);
            e.UserDirs.assign(bytes.begin(), bytes.end());
        } catch (const std::exception&) {
            // Unreadable or far too large: the pictures folder falls back to
            // ~/Pictures.
        }
    }
    return e;
}

TFolderProbe SystemFolderProbe() {
    TFolderProbe probe;
    probe.IsFolder = [](const std::string& APath) { return DirectoryExists(APath); };
    probe.IsWritableFolder = [](const std::string& APath) {
        return DirectoryExists(APath) && ::access(APath.c_str(), W_OK) == 0;
    };
    return probe;
}

TUserFolders CurrentUserFolders(const std::string& AProgramFolder) {
    return ResolveUserFolders(AProgramFolder, CurrentFolderEnvironment(), SystemFolderProbe());
}

bool CreateFolderPath(const std::string& AFolder) {
    std::error_code error;
    std::filesystem::create_directories(AFolder, error);
    return DirectoryExists(AFolder);
}
