#include "explosion/SpriteSheetGenerator.h"

#include "explosion/AlphaModes.h"
#include "explosion/Explosion.h"
#include "explosion/FrameData.h"
#include "explosion/FrameDrawing.h"
#include "explosion/NearestMipmaps.h"
#include "explosion/KerbloomState.h"
#include "explosion/MotionVectors.h"
#include "explosion/Random.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"
#include "platform/Errors.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/gdiplus/LargeBuffer.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kNotGenerated = "No explosion texture generated...";
const char* const kResultTexture = "explosion_result";

class TStopwatch {
public:
    // Seconds since the last call (or since construction).
    double Lap() {
        auto now = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(now - Last).count();
        Last = now;
        return s;
    }

private:
    std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();
};

void ShowNotGenerated(const std::string& firstLine) {
    ShowErrorMessage(JoinMessageLines({firstLine, kNotGenerated}));
}

// The whole text as a signed 32-bit integer, or an EConvertError naming it.
int32_t ParseTextureSize(const std::string& text) {
    int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || ptr != last)
        throw EConvertError("'" + CutForMessage(text) + "' is not a valid integer value for \"Texturesize\".");
    return value;
}

// Frees a pixel buffer while the window context is current, which holds
// the buffer's texture name.
void FreePixelBuffer(TPixelBuffer* buffer) {
    if (buffer->TextureID)
        kgl::glDeleteTextures(1, &buffer->TextureID);
    delete buffer;
}

} // namespace

void TSheetSurface::Release() {
    if (Buffer)
        FreePixelBuffer(Buffer);
    Buffer = nullptr;
    Size = 0;
}

// The surface one sheet is drawn into: the kept one when it has the size,
// else a new one (kept when there is a TSheetSurface). On every path out it
// puts the window context back, so the preview keeps working, and frees a
// surface nobody keeps.
class TSheetSurfaceUse {
public:
    TSheetSurfaceUse(TSheetSurface* kept, int32_t size) : Kept(kept) {
        if (Kept && Kept->Buffer && Kept->Size == size) {
            Buffer = Kept->Buffer;
        } else {
            if (Kept)
                Kept->Release();
            Buffer = new TPixelBuffer(size, size, WindowDC, WindowRC, false, false);
            if (Kept && Buffer->Handle) {
                Kept->Buffer = Buffer;
                Kept->Size = size;
            }
        }
        PixelBuffer = Buffer;
    }
    ~TSheetSurfaceUse() {
        Buffer->Disable();
        if (!Kept || Kept->Buffer != Buffer)
            FreePixelBuffer(Buffer);
        PixelBuffer = nullptr;
    }
    TSheetSurfaceUse(const TSheetSurfaceUse&) = delete;
    TSheetSurfaceUse& operator=(const TSheetSurfaceUse&) = delete;

    TPixelBuffer* Buffer = nullptr;

private:
    TSheetSurface* Kept;
};

namespace {

// Simulates the whole animation first, then draws it: the frame list is
// what every output of the sheet is made from.
// With motion vectors the list runs one step past the sheet, where the
// last frame's motion leads.
// False when the progress callback cancelled the drawing.
bool DrawFrames(const TSheetLayout& layout, bool lookAhead, const TSheetTarget& target, TFrameList& frames) {
    const int32_t numFrames = layout.Cells * layout.Cells;
    const float timeStep = Explosion->_Type == etExplosion ? TimeFactor : 1.0f;
    frames = Explosion->MakeFrameList(numFrames, timeStep, lookAhead ? 1 : 0);
    const TNearestMipmapScope sampling(frames.Textures, Explosion->_Type == etSmokyExplosion);
    return DrawFrameList(frames, layout, target.Progress);
}

// The layout of the sheet from the checked choices, or false after a
// message when the margin leaves nothing of a cell to draw into.
bool MakeLayout(const TParameterLists& params, const TSheetChoices& choices, int32_t cells, int32_t size,
                TSheetLayout& layout) {
    layout.Cells = cells;
    layout.Size = size;
    layout.Flip = params.Flip();
    layout.Clip = choices.ClipCells || choices.CellMargin > 0;
    layout.Margin = choices.CellMargin;
    const int32_t largest = LargestCellMargin(size, cells);
    if (choices.CellMargin > largest) {
        ShowNotGenerated("A margin of " + std::to_string(choices.CellMargin) + " px leaves nothing to draw in cells of " +
                         std::to_string(size / cells) + " px; please enter at most " + std::to_string(largest) +
                         " for \"" + OptCellMargin + "\"!");
        return false;
    }
    return true;
}

// Creates the output folder (one level) when it is missing.
bool EnsureFolder(const std::string& folder) {
    if (DirectoryExists(folder))
        return true;
    if (::mkdir(folder.c_str(), 0755) == 0 || DirectoryExists(folder))
        return true;
    ShowNotGenerated(FileErrorMessage(TFileAction::faCreateFolder, folder, errno));
    return false;
}

// The preview's texture is made from the pixels just written rather than by
// decoding the file again: the same image and mipmaps for a fraction of the
// time. The rows are turned bottom first in place, as the upload takes them;
// the bitmap is not used afterwards. Its ARGB values lie in memory as B, G,
// R, A bytes on the little-endian machines we build for.
bool AddResultTexture(TGpBitmap& sheet) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ARGB values are uploaded as BGRA bytes");
    for (uint32_t top = 0, bottom = sheet.Height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(sheet.Row(top), sheet.Row(top) + sheet.Width(), sheet.Row(bottom));
    return TextureManager->AddTextureFromPixels(kResultTexture, sheet.Width(), sheet.Height(), GL_BGRA,
                                                sheet.Scan0()) != InvalidTextureIndex;
}

// Both particle textures must be there before anything is drawn: binding
// an unknown name does nothing, and the sheet would show whatever texture
// was bound last. A texture named by its path is loaded here.
bool ParticleTexturesReady() {
    std::string error;
    for (const std::string* name : {&Explosion->BaseTexture, &Explosion->SparkTexture})
        if (!TextureManager->EnsureTexture(*name, error)) {
            ShowErrorMessage(error);
            return false;
        }
    return true;
}

// Megabytes (10^6 bytes) rounded up, as the message gives them.
std::string Megabytes(uint64_t bytes) {
    return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// The files that go beside a sheet of this name with these choices.
std::vector<std::string> CompanionFiles(const std::string& sheet, const TSheetChoices& choices) {
    std::vector<std::string> files;
    if (choices.MotionVectors)
        files.push_back(MotionVectorFileName(sheet));
    if (choices.FrameData)
        files.push_back(FrameDataFileName(sheet));
    return files;
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const TMotionField& SheetMotionField(TSheetMotion& AMotion) {
    if (AMotion.Field.Size == 0)
        AMotion.Field = ComputeMotionField(AMotion.Frames, AMotion.Layout, AMotion.Textures, AMotion.Loop);
    return AMotion.Field;
}

uint64_t SheetMemoryNeed(int32_t ASize) {
    // Measured peaks grow by about 22 bytes a pixel (4 for the surface, 4 for
    // its depth, 4 for the bitmap, the encoded file, 4 for the decoded
    // reload and its mipmaps, the mipmap builder's copies); 24 and a fixed
    // 32 MiB for the particles, the driver's own bookkeeping and slack.
    const uint64_t pixels = static_cast<uint64_t>(ASize > 0 ? ASize : 0) * static_cast<uint64_t>(ASize > 0 ? ASize : 0);
    return pixels * 24 + (uint64_t(32) << 20);
}

std::string NextFreeSheetName(const std::string& AFolder) {
    for (int64_t n = 0;; ++n) {
        std::string name = JoinPath(AFolder, "explosion" + std::to_string(n) + ".png");
        // A number is free only when neither the sheet nor its frame data
        // exists, so a pair never mixes two sheets.
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && ::lstat(FrameDataFileName(name).c_str(), &st) != 0 &&
            ::lstat(MotionVectorFileName(name).c_str(), &st) != 0)
            return name;
    }
}

// What DrawSheet hands to WriteDrawnSheet.
class TDrawnSheet {
public:
    const TParameterLists* Params = nullptr;
    TSheetTarget Target;
    std::unique_ptr<TAtomicFile> ExactFile;  // with Target.ExactFile: opened before drawing
    TSheetChoices Choices;
    int32_t Cells = 1;
    std::optional<uint64_t> Seed;  // when known
    int32_t Type = etExplosion;
    // Frames, layout, the textures' weights (when the motion is kept) and
    // whether the last frame moves on to frame 0.
    TSheetMotion Motion;
    TAlphaMode Alpha = TAlphaMode::Drawn;  // of the pixels in Sheet
    std::unique_ptr<TGpBitmap> Sheet;
    TGuid PngEncoder{};
    TSheetTimings Timings;
};

TDrawnSheetPtr DrawSheet(TParameterLists& AParams, const TSheetTarget& ATarget, TSheetTimings* ATimings,
                         TSheetSurface* ASurface, const std::function<void()>& ABeforeReadBack) {
    TSheetTimings timings;
    TStopwatch watch;
    if (!Explosion || !TextureManager)
        return nullptr;
    if (!ParticleTexturesReady())
        return nullptr;

    // Grid size first: the preview follows it even when a later check stops.
    const std::string gridText = ValueByKey(AParams, plGlobal, "Gridsize");
    const TGridSize* grid = nullptr;
    for (const TGridSize& g : GridSizes)
        if (gridText == g.Text)
            grid = &g;
    if (grid) {
        GridMaxIndex = static_cast<uint8_t>(grid->Cells - 1);
        TimeFactor = grid->TimeStep;
    } else {
        GridMaxIndex = 0;
        ShowNotGenerated("Please select a grid size of \"4x4\", \"8x8\" or \"16x16\" for \"Gridsize\"!");
        return nullptr;
    }

    const int32_t size = ParseTextureSize(ValueByKey(AParams, plGlobal, "Texturesize"));
    if (size > MaxTextureSize) {
        const std::string t = std::to_string(size);
        ShowErrorMessage(JoinMessageLines(
            {"Your OpenGL implementation (i.e. graphics card) does not support a texture resolution of \"" + t + "x" +
                 t + "\"!",
             "Please select a lower resolution."}));
        return nullptr;
    }
    if (size <= 0) {
        ShowNotGenerated("Please enter a texture size of at least 1 pixel for \"Texturesize\"!");
        return nullptr;
    }
    if (size > MaxSheetSize) {
        ShowNotGenerated("Please enter a texture size from 1 to " + std::to_string(MaxSheetSize) +
                         " pixels for \"Texturesize\"!");
        return nullptr;
    }
    const uint64_t need = SheetMemoryNeed(size), available = AvailableMemoryBytes();
    if (need > available) {
        const std::string t = std::to_string(size);
        ShowErrorMessage(JoinMessageLines({"A texture resolution of \"" + t + "x" + t + "\" needs about " +
                                               Megabytes(need) + " of memory, but only " + Megabytes(available) +
                                               " are available!",
                                           "Please select a lower resolution or close other programs."}));
        return nullptr;
    }

    TSheetChoices choices;
    TSheetLayout layout;
    if (!ReadSheetChoices(AParams.Options, choices) || !MakeLayout(AParams, choices, grid->Cells, size, layout))
        return nullptr;

    // The exact file and the files that go beside it are checked before
    // anything is drawn, so that a name that is taken or a folder that
    // cannot be written costs nothing.
    std::unique_ptr<TAtomicFile> exactFile;
    if (!ATarget.ExactFile.empty()) {
        try {
            exactFile = std::make_unique<TAtomicFile>(
                ATarget.ExactFile, ATarget.Overwrite ? TAtomicMode::amReplace : TAtomicMode::amCreateNew);
        } catch (const EFileError& e) {
            ShowNotGenerated(e.what());
            return nullptr;
        }
        for (const std::string& companion : CompanionFiles(ATarget.ExactFile, choices)) {
            struct stat st {};
            if (companion == ATarget.ExactFile || (!ATarget.Overwrite && ::lstat(companion.c_str(), &st) == 0)) {
                ShowNotGenerated("Could not write " + QuoteForMessage(companion) +
                                 " beside the sprite sheet: a file of that name exists already. Choose another "
                                 "name, or pass --overwrite.");
                return nullptr;
            }
        }
    }

    // Before Init draws from it: the seed that reproduces this sheet.
    uint64_t seedValue = 0;
    const bool seedKnown = FreshRandomSeed(seedValue);

    watch.Lap();
    if (!Explosion->Init(static_cast<uint16_t>(AParams.TypeIndex())))
        return nullptr;
    timings.Init = watch.Lap();

    TSheetSurfaceUse surface(ASurface, size);
    TPixelBuffer* buffer = surface.Buffer;
    if (!buffer->Handle) {
        ShowNotGenerated("Could not create an offscreen surface of " + std::to_string(size) + "x" + std::to_string(size) +
                         " pixels.");
        return nullptr;
    }
    buffer->Enable();
    // The driver's colour and depth buffers are its own allocations; the
    // pages they have not touched yet can still come as huge pages, which
    // saves a large sheet most of its page faults.
    AdviseHugePagesForLargeMappings(size_t(16) << 20, size_t(512) << 20);
    TDrawnSheetPtr drawn(new TDrawnSheet);
    TDrawnSheet& d = *drawn;
    const bool keepMotion = choices.MotionVectors || ATarget.KeepMotion || ATarget.Motion;
    if (!DrawFrames(layout, keepMotion, ATarget, d.Motion.Frames))
        return nullptr;  // cancelled: nothing to say, nothing written
    const TFrameList& frames = d.Motion.Frames;
    kgl::glFinish();
    timings.Draw = watch.Lap();
    if (ABeforeReadBack) {
        ABeforeReadBack();
        watch.Lap();
    }

    // The weights of the motion vectors are the texels the drawing sampled,
    // read while the GL is at hand; the field itself is computed while the
    // sheet is written.
    if (keepMotion)
        d.Motion.Textures = CoverageOfTextures(frames);

    // The surface is read once; only the file is retried under a new name.
    d.Sheet = ReadFramebufferToBitmap(true);
    const std::unique_ptr<TGpBitmap>& sheet = d.Sheet;
    if (!sheet || FindEncoderByMimeType("image/png", d.PngEncoder) < 0) {
        ShowNotGenerated("Could not read back the rendered sprite sheet.");
        return nullptr;
    }
    // A PNG means straight alpha. Additive sheets keep what they always
    // wrote unless asked; a sheet with smoke on it has no such past, and its
    // surface holds premultiplied colour, so it is written straight unless
    // premultiplied is asked for.
    const TFramebufferKind kind = FramebufferKindOf(frames);
    const TAlphaMode alpha =
        choices.Alpha == TAlphaMode::Drawn && kind == TFramebufferKind::Premultiplied ? TAlphaMode::Straight : choices.Alpha;
    ConvertAlpha(*sheet, alpha, kind, layout.Clip ? layout.Cells : 0);
    timings.ReadBack = watch.Lap();

    d.Params = &AParams;
    d.Target = ATarget;
    d.ExactFile = std::move(exactFile);
    d.Choices = choices;
    d.Motion.Layout = layout;
    d.Alpha = alpha;
    d.Cells = grid->Cells;
    if (seedKnown)
        d.Seed = seedValue;
    d.Type = AParams.TypeIndex();
    d.Motion.Loop = Explosion->_Type == etFireball;
    d.Timings = timings;
    if (ATimings)
        *ATimings = timings;
    return drawn;
}

std::string WriteDrawnSheet(TDrawnSheet& ASheet, TSheetTimings* ATimings) {
    TDrawnSheet& d = ASheet;
    TSheetTimings timings = d.Timings;
    TStopwatch watch;
    const TParameterLists& params = *d.Params;
    const TSheetTarget& target = d.Target;
    const TSheetChoices& choices = d.Choices;
    const TSheetLayout& layout = d.Motion.Layout;
    const int32_t size = layout.Size;
    const TGpBitmap* const sheet = d.Sheet.get();
    const TGuid& pngEncoder = d.PngEncoder;
    TAtomicFile* const exactFile = d.ExactFile.get();

    // The motion vectors come from the frame list, weighed by the textures
    // the drawing used (the Fireball turns once over the sheet and loops);
    // they are computed while the sheet is encoded.
    struct TMotionMap {
        std::vector<uint8_t> Png;
        float Scale = 1;
    };
    std::future<TMotionMap> motionJob;
    if (choices.MotionVectors)
        motionJob = std::async(std::launch::async, [&d] {
            const TMotionField& field = SheetMotionField(d.Motion);
            TMotionMap map;
            map.Scale = MotionScale(field);
            map.Png = EncodeMotionPng(EncodeMotionField(field, map.Scale, d.Choices.MotionFlipY, d.Choices.MotionDepth),
                                      d.Motion.Layout.Size, d.Choices.MotionDepth);
            return map;
        });
    std::optional<TMotionMap> motion;
    auto motionMap = [&]() -> const TMotionMap& {
        if (!motion)
            motion = motionJob.get();
        return *motion;
    };

    // The files that go beside the sheet, as bytes, once: motion vectors,
    // then frame data (which names the motion vectors' file).
    auto companionsOf = [&](const std::string& name) {
        std::vector<std::pair<std::string, std::string>> files;
        const std::string motionFile = MotionVectorFileName(name);
        if (choices.MotionVectors)
            files.emplace_back(motionFile, std::string(motionMap().Png.begin(), motionMap().Png.end()));
        if (choices.FrameData) {
            TFrameDataInfo info;
            info.Image = BaseNameOf(name);
            info.Size = size;
            info.Cells = d.Cells;
            info.Flip = layout.Flip;
            info.Choices = choices;
            info.Seed = d.Seed;
            info.Type = d.Type;
            if (choices.MotionVectors)
                info.MotionVectors =
                    TFrameDataInfo::TMotionMap{BaseNameOf(motionFile), motionMap().Scale, choices.MotionFlipY,
                                               choices.MotionDepth};
            files.emplace_back(FrameDataFileName(name), FrameDataJson(info, params, *Explosion));
        }
        return files;
    };
    // After the sheet, each companion only where no file stands (or, asked
    // to overwrite, in one step over it); when one cannot be written, the
    // sheet and the companions just made go again, so no companion ever
    // stands without its sheet or beside another one. Empty when all went.
    auto writeCompanions = [&](const std::string& name, bool replace) -> std::string {
        std::vector<std::pair<std::string, std::string>> files;
        try {
            files = companionsOf(name);
        } catch (...) {
            // Out of memory making them: the sheet goes, as it would with
            // any companion that cannot be written.
            ::unlink(name.c_str());
            throw;
        }
        std::vector<std::string> made;
        for (const auto& [path, bytes] : files) {
            std::string failure;
            try {
                if (replace)
                    WriteFileAtomically(path, bytes.data(), bytes.size());
                else if (!WriteNewFileAtomically(path, bytes.data(), bytes.size()))
                    failure = "Could not write " + QuoteForMessage(path) +
                              " beside the sprite sheet: a file of that name exists already.";
            } catch (const EKerbloomError& e) {
                failure = e.what();
            }
            if (!failure.empty()) {
                for (const std::string& m : made)
                    ::unlink(m.c_str());
                ::unlink(name.c_str());
                return failure + " The sprite sheet was not kept.";
            }
            made.push_back(path);
        }
        return {};
    };

    std::string file, error;
    if (exactFile) {
        file = target.ExactFile;
        if (SaveImageToFile(*sheet, *exactFile, pngEncoder, &error) != TGpStatus::gsOk) {
            ShowNotGenerated(error);
            return {};
        }
        error = writeCompanions(file, target.Overwrite);
        if (!error.empty()) {
            ShowNotGenerated(error);
            return {};
        }
    } else {
        const std::string folder = target.Folder.empty() ? JoinPath(ProgramFolder(), "output") : target.Folder;
        if (!EnsureFolder(folder))
            return {};
        // Another program may take a name between the look-up and the
        // write; the exclusive write then fails and the next name is tried.
        TGpStatus status = TGpStatus::gsFileExists;
        for (int attempt = 0; attempt < 100 && status == TGpStatus::gsFileExists; ++attempt) {
            file = NextFreeSheetName(folder);
            status = SaveImageToFile(*sheet, file, pngEncoder, TSaveMode::smCreateNew, &error);
            if (status == TGpStatus::gsOk) {
                error = writeCompanions(file, false);
                if (!error.empty())
                    status = FileExists(FrameDataFileName(file)) || FileExists(MotionVectorFileName(file))
                                 ? TGpStatus::gsFileExists  // taken meanwhile: the next number
                                 : TGpStatus::gsWin32Error;
            }
        }
        if (status != TGpStatus::gsOk) {
            ShowNotGenerated(error);
            return {};
        }
    }

    timings.Write = watch.Lap();
    if (ATimings)
        *ATimings = timings;
    return file;
}

void TDrawnSheetDeleter::operator()(TDrawnSheet* ASheet) const {
    delete ASheet;
}

const TGpBitmap& DrawnSheetPixels(const TDrawnSheet& ASheet) {
    return *ASheet.Sheet;
}

bool DrawnSheetPremultiplied(const TDrawnSheet& ASheet) {
    return ASheet.Alpha == TAlphaMode::Premultiplied;
}

TSheetMotion& DrawnSheetMotion(TDrawnSheet& ASheet) {
    return ASheet.Motion;
}

std::string OutputExplosion(TParameterLists& AParams, const TSheetTarget& ATarget, TSheetTimings* ATimings) {
    TDrawnSheetPtr drawn = DrawSheet(AParams, ATarget, ATimings);
    if (!drawn)
        return {};
    const std::string file = WriteDrawnSheet(*drawn, ATimings);
    if (file.empty())
        return {};
    TStopwatch watch;
    if (ATarget.PreviewTexture) {
        TextureManager->DeleteTexture(kResultTexture);
        if (!AddResultTexture(*drawn->Sheet))
            ShowErrorMessage("The sprite sheet \"" + file + "\" was written but cannot be shown in the preview.");
        ResultTextureAlpha = drawn->Alpha;
    }
    if (ATarget.Motion)
        *ATarget.Motion = std::move(drawn->Motion);
    if (ATimings)
        ATimings->Reload = watch.Lap();
    return file;
}
