// kerbloom-cli: generates sprite sheets (one, or a numbered batch) without a window, on a headless
// GL context, with the same generator the window uses. Starts from the
// window's defaults, then a settings file, then the options.
#include "cli/CliOptions.h"
#include "cli/ProgressLine.h"
#include "animation/Animation.h"
#include "explosion/Explosion.h"
#include "generator/HeadlessSession.h"
#include "settings/ParameterLists.h"
#include "settings/Parameters.h"
#include "settings/Presets.h"
#include "explosion/Random.h"
#include "settings/SettingsFile.h"
#include "settings/SheetOptions.h"
#include "generator/SpriteSheetGenerator.h"
#include "platform/Errors.h"
#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/UserFolders.h"
#include "textures/glTextureManager.h"

#include "KerbloomVersion.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static_assert(MaxCliTextureSize == MaxSheetSize);

namespace {

const char* const kOutOfMemory =
    "Out of memory: the sheet could not be made. Choose a lower resolution or fewer particles, or close other "
    "programs.";

// A usage error: the message, then the usage lines; exit code 2.
int UsageError(const std::string& AMessage) {
    std::fprintf(stderr, "kerbloom-cli: %s\n%s", AMessage.c_str(), CliUsage);
    return 2;
}

// Registers a picked texture as the window's texture buttons do: under its
// full path, without compression. One line naming the file and the reason
// when it does not load.
std::string UseTexture(const std::string& file, TTextureManager& textures) {
    const std::string name = TextureNameOfFile(file);
    std::string error;
    if (textures.AddTexture(file, name, false, &error) == InvalidTextureIndex)
        throw EKerbloomError(error);
    return name;
}

// The terminal side of a run: the path lines on stdout, which the writing
// thread prints, and on a terminal the progress line on stderr, which the
// drawing thread keeps current. A path or a message first clears the
// progress line; the progress line comes back with the next sheet.
class TBatchConsole {
public:
    explicit TBatchConsole(bool AShowProgress) : ShowsProgress(AShowProgress) {}

    void ShowProgress(uint32_t ASheet, uint32_t ACount) {
        if (!ShowsProgress)
            return;
        std::lock_guard<std::mutex> lock(Mutex);
        std::fprintf(stderr, "\rsheet %u of %u", ASheet, ACount);
        std::fflush(stderr);
        ProgressShown = true;
    }

    // A line of its own in place of the last (SheetProgressText); nothing
    // for an empty one.
    void ShowProgressText(const std::string& AText) {
        if (!ShowsProgress || AText.empty())
            return;
        std::lock_guard<std::mutex> lock(Mutex);
        std::fprintf(stderr, "\r%s\033[K", AText.c_str());
        std::fflush(stderr);
        ProgressShown = true;
    }

    void ClearProgress() {
        std::lock_guard<std::mutex> lock(Mutex);
        ClearProgressLocked();
    }

    // The line scripts read: one that cannot be written (stdout on a full
    // disk, closed) is the run's failure. The message when it is, else empty.
    std::string PrintPath(const std::string& APath) {
        std::lock_guard<std::mutex> lock(Mutex);
        ClearProgressLocked();
        errno = 0;
        if (std::printf("%s\n", APath.c_str()) >= 0 && std::fflush(stdout) == 0)
            return {};
        const int err = errno ? errno : EIO;
        std::clearerr(stdout);
        return "Cannot write to standard output (" + std::string(std::strerror(err)) + "): the path of the sprite "
               "sheet " + QuoteForMessage(APath) + ", which was written, was not printed.";
    }

private:
    void ClearProgressLocked() {
        if (!ProgressShown)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        ProgressShown = false;
    }

    const bool ShowsProgress;
    bool ProgressShown = false;
    std::mutex Mutex;
};

// A script that runs again learns at once that the file is there; the
// generator checks again (and the folder too) before it draws. A folder or
// a named pipe in the name's place is named as what it is, as the
// generator names it whether or not --overwrite is given: --overwrite would
// not help.
bool OutputIsFree(const TCliOptions& o) {
    struct stat existing {};
    if (o.Output.empty() || ::lstat(o.Output.c_str(), &existing) != 0)
        return true;
    struct stat target {};
    const bool resolves = ::stat(o.Output.c_str(), &target) == 0;
    std::string problem;
    if (resolves && S_ISDIR(target.st_mode))
        problem = FileErrorMessage(TFileAction::faWrite, o.Output, EISDIR);
    else if (resolves && !S_ISREG(target.st_mode))
        problem = FileErrorMessage(TFileAction::faWrite, o.Output, ErrNotRegularFile);
    else if (!o.Overwrite)
        problem = "Cannot write " + QuoteForMessage(o.Output) +
                  ": a file of that name exists already. Choose another name, or pass --overwrite to replace it.";
    if (problem.empty())
        return true;
    ShowErrorMessage(JoinMessageLines({problem, NoTextureGeneratedLine}));
    return false;
}

// The animation's name and options, checked before anything is drawn;
// false after a message.
bool ReadAnimationRequest(const TCliOptions& o, TAnimationOptions& animation) {
    if (o.Animation.empty())
        return true;
    std::string error = AnimationPathError(o.Animation, o.Overwrite);
    if (error.empty() && !o.AnimationFps.empty())
        ParseAnimationFps(o.AnimationFps, animation.Fps, error);
    if (error.empty() && !o.AnimationSize.empty())
        ParseAnimationSize(o.AnimationSize, animation.Size, error);
    if (error.empty() && !o.AnimationBackground.empty())
        ParseAnimationBackground(o.AnimationBackground, animation.Background, error);
    animation.Smooth = o.AnimationSmooth;
    animation.Overwrite = o.Overwrite;
    if (error.empty())
        error = AnimationRequestError(animation, o.Animation);
    if (!error.empty()) {
        ShowErrorMessage(JoinMessageLines({error, NoTextureGeneratedLine}));
        return false;
    }
    return true;
}

// The first seed of the run: the one given, or one drawn from the clock,
// kept low enough that the batch's seeds do not wrap.
uint64_t FirstSeed(const TCliOptions& o) {
    if (o.Seed)
        return *o.Seed;
    uint64_t seed = 0;
    RandomizeFromClock();
    FreshRandomSeed(seed);
    seed = std::min<uint64_t>(seed, UINT64_MAX - (o.Count - 1));
    if (o.Count > 1)
        std::fprintf(stderr, "kerbloom-cli: seeds %llu to %llu\n", static_cast<unsigned long long>(seed),
                     static_cast<unsigned long long>(seed + (o.Count - 1)));
    return seed;
}

// The window's defaults, then the preset, the settings file and the
// options, into the lists and the model's texture names; the particle
// folders into the registry.
void ApplyOptions(const TCliOptions& o, const TUserFolders& folders, TParameterLists& params,
                  THeadlessSession& session) {
    TTextureManager& textures = session.Textures();
    TExplosion& model = session.Model();
    for (const TParticleFolder& particles : folders.CliParticleFolders)
        if (particles.Required || DirectoryExists(particles.Path))
            textures.AddTexturesInDir(particles.Path, "*.dds", true, "");
    if (!o.Preset.empty())
        LoadSettings(PresetFile(PresetFolders(ProgramFolder(), folders), o.Preset), params, model);
    if (!o.Settings.empty())
        LoadSettings(o.Settings, params, model);
    if (!o.Type.empty())
        params.SetTypeIndex(ExplosionTypeOfCliName(o.Type));
    if (!o.TextureSize.empty())
        params.SetValue(plGlobal, prTexturesize, o.TextureSize);
    if (!o.Grid.empty())
        params.SetValue(plGlobal, prGridsize, o.Grid);
    if (!o.Scale.empty())
        params.SetValue(plGlobal, prExplosionScale, o.Scale);
    if (o.Flip)
        params.SetFlip(true);
    for (const auto& [key, text] : o.SheetChoices)
        params.Options.SetValue(key, text);
    if (!o.BaseTexture.empty())
        model.BaseTexture = UseTexture(o.BaseTexture, textures);
    if (!o.SparkTexture.empty())
        model.SparkTexture = UseTexture(o.SparkTexture, textures);
}

// The animation, written with the sheet in one write: its bytes from the
// drawn sheet's pixels and, when smooth, its motion.
TSheetExtraFile AnimationFile(const std::string& path, const TAnimationOptions& animation) {
    return {path, "the animation", [path, animation](TDrawnSheet& sheet) {
                TSheetMotion& kept = DrawnSheetMotion(sheet);
                TAnimationMotion motion;
                if (animation.Smooth > 0)
                    motion = TAnimationMotion{&SheetMotionField(kept), kept.Loop};
                std::vector<uint8_t> bytes;
                std::string error;
                if (!EncodeAnimation(SheetPixelsOf(DrawnSheetPixels(sheet), DrawnSheetPremultiplied(sheet)),
                                     kept.Layout.Cells, kept.Layout.Flip, animation, path, bytes, error, motion))
                    throw EKerbloomError(error);
                return bytes;
            }};
}

TSheetTarget TargetOf(const TCliOptions& o, const TUserFolders& folders, const TAnimationOptions& animation) {
    TSheetTarget target;
    target.Folder = o.OutputDir.empty() ? folders.CliOutputFolder : o.OutputDir;
    target.ExactFile = o.Output;
    target.PreviewTexture = false;
    target.Overwrite = o.Overwrite;
    // A smooth animation blends along the motion of the frames just drawn.
    target.KeepMotion = animation.Smooth > 0;
    if (!o.Animation.empty())
        target.Extra.push_back(AnimationFile(o.Animation, animation));
    return target;
}

// Writes one drawn sheet with its companions and animation, then prints
// its path; false after a message.
bool WriteSheet(TDrawnSheet& sheet, TBatchConsole& console) {
    const TWrittenSheet written = WriteDrawnSheet(sheet);
    std::string error = written.File.empty() ? written.Error : console.PrintPath(written.File);
    if (!error.empty()) {
        ShowErrorMessage(error);
        return false;
    }
    // A script reading the lines can use each sheet while the next is drawn.
    return true;
}

// Sheet k is written on a thread of its own while sheet k + 1 is drawn
// here, where the GL context is current; its write ends before sheet k + 1
// is read back, so that names and lines come in order and two sheets'
// pixels are never held at once. A failed write stops the run, and the
// sheet drawn meanwhile is dropped. Returns the exit code.
int DrawAndWriteBatch(TSheetRequest request, THeadlessSession& session, const TSheetTarget& target,
                      const TCliOptions& o, uint64_t firstSeed,
                      TBatchConsole& console) {
    TSheetSurface surface;
    std::future<bool> writing;
    bool lastWritten = true;
    auto waitForLastWrite = [&] {
        if (writing.valid())
            lastWritten = writing.get();
    };
    int result = 0;
    for (uint32_t k = 0; k < o.Count; ++k) {
        if (o.Count > 1)
            console.ShowProgress(k + 1, o.Count);
        // Seeded right before drawing, so that sheet k equals a single run
        // with its seed, byte for byte (the frame data names it too).
        request.Seed = firstSeed + k;
        TDrawnSheetResult drawn =
            DrawSheet(request, session.Context(), target, nullptr, &surface, waitForLastWrite);
        if (!drawn.Error.empty())
            ShowErrorMessage(drawn.Error);
        waitForLastWrite();  // when the drawing stopped before the read-back
        if (!lastWritten || !drawn.Sheet) {
            result = 1;
            break;
        }
        writing = std::async(std::launch::async, [&, sheet = std::move(drawn.Sheet)] {
            return WriteSheet(*sheet, console);
        });
    }
    waitForLastWrite();
    if (!lastWritten)
        result = 1;
    return result;
}

int Run(const TCliOptions& o) {
    TAnimationOptions animation;
    if (!OutputIsFree(o) || !ReadAnimationRequest(o, animation))
        return 1;

    TDefaultParameterLists params;
    THeadlessSession session(params);
    const uint64_t firstSeed = FirstSeed(o);
    const TUserFolders folders = CurrentUserFolders(ProgramFolder());

    int result = 1;
    try {
        ApplyOptions(o, folders, params, session);
        // Options that leave no room to draw are bad usage like any bad value.
        if (const std::string usage = CellSizeUsageError(o, params); !usage.empty())
            return UsageError(usage);
        TSheetTarget target = TargetOf(o, folders, animation);
        // Only a terminal watches the progress line; a pipe or a log gets
        // the path lines alone. A batch counts its sheets, a single sheet
        // its frames.
        TBatchConsole console(::isatty(STDERR_FILENO));
        const auto started = std::chrono::steady_clock::now();
        if (o.Count == 1)
            target.Progress = [&console, started](int32_t AFramesDrawn, int32_t AFrames) {
                console.ShowProgressText(
                    SheetProgressText(AFramesDrawn, AFrames, std::chrono::steady_clock::now() - started));
                return true;
            };
        if (o.Count == 1)
            target.StepProgress = [&console, started](int32_t ASteps, int32_t AOfSteps) {
                console.ShowProgressText(
                    SimulationProgressText(ASteps, AOfSteps, std::chrono::steady_clock::now() - started));
                return true;
            };
        const TMessageSink plainSink = SetMessageSink([&](const std::string& message) {
            console.ClearProgress();
            plainSink(message);
        });
        struct TSinkRestore {
            const TMessageSink& Sink;
            ~TSinkRestore() { SetMessageSink(Sink); }
        } sinkRestore{plainSink};

        TSheetRequest request;
        if (ReadSheetRequest(params, session.Model(), session.Context(), request))
            result = DrawAndWriteBatch(request, session, target, o, firstSeed, console);
        console.ClearProgress();
    } catch (const EKerbloomError& e) {
        ShowErrorMessage(e.what());
        result = 1;
    } catch (const std::bad_alloc&) {
        ShowErrorMessage(kOutOfMemory);
        result = 1;
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) fails the write that passes it, with
    // its message and exit code 1 as a full disk, instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed standard stream must not lend its number to the first file
    // opened, which would receive the lines meant for it; a descriptor open
    // for reading only makes every write to it fail instead.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    const TCliParseResult parsed = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.Action) {
    case TCliAction::caHelp:
        std::fputs(CliUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(CliHelpText().c_str(), stdout);
        return 0;
    case TCliAction::caVersion:
        std::printf("Kerbloom %s (kerbloom-cli)\n", KerbloomVersionString);
        return 0;
    case TCliAction::caUsageError:
        return UsageError(parsed.Error);
    case TCliAction::caListPresets:
        for (const std::string& line : PresetListing(FindPresets(PresetFolders(ProgramFolder(), CurrentUserFolders(ProgramFolder())))))
            std::puts(line.c_str());
        return 0;
    case TCliAction::caRun:
        break;
    }
    if (!parsed.Options.Preset.empty()) {
        if (PresetFile(PresetFolders(ProgramFolder(), CurrentUserFolders(ProgramFolder())), parsed.Options.Preset)
                .empty()) {
            return UsageError("there is no preset " + QuoteForMessage(parsed.Options.Preset) +
                              " (--list-presets names them)");
        }
    }
    try {
        return Run(parsed.Options);
    } catch (const EKerbloomError& e) {
        ShowErrorMessage(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        ShowErrorMessage(kOutOfMemory);
        return 1;
    }
}
