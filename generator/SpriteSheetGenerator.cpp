#include "generator/SpriteSheetGenerator.h"

#include "explosion/Explosion.h"
#include "explosion/Random.h"
#include "generator/FrameDrawing.h"
#include "generator/NearestMipmaps.h"
#include "generator/TextureCoverage.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/gdiplus/LargeBuffer.h"
#include "settings/Parameters.h"
#include "sheet/AlphaModes.h"
#include "sheet/FrameData.h"
#include "sheet/MotionVectors.h"
#include "sheet/SheetFiles.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The message of a sheet that was not made, for its caller to show.
std::string NotGenerated(const std::string& firstLine) {
    return JoinMessageLines({firstLine, NoTextureGeneratedLine});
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
    TSheetSurfaceUse(TSheetSurface* kept, int32_t size, const TSheetContext& context) : Kept(kept) {
        if (Kept && Kept->Buffer && Kept->Size == size) {
            Buffer = Kept->Buffer;
        } else {
            if (Kept)
                Kept->Release();
            Buffer = new TPixelBuffer(size, size, context.DC, context.RC, false, false);
            if (Kept && Buffer->Handle) {
                Kept->Buffer = Buffer;
                Kept->Size = size;
            }
        }
    }
    ~TSheetSurfaceUse() {
        Buffer->Disable();
        if (!Kept || Kept->Buffer != Buffer)
            FreePixelBuffer(Buffer);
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
// last frame's motion leads. The smoky type's state is a function of time,
// so with motion vectors it is made at twice the frame rate: the even
// frames are the sheet's (the same times, the same pixels), and all of them
// are the half steps its vectors span (TMotionOptions).
// False when the target's progress callback cancelled the drawing.
bool DrawFrames(const TSheetRequest& request, const TSheetContext& context, bool lookAhead,
                const TSheetTarget& target, TFrameList& frames, TFrameList& halfSteps) {
    const TSheetLayout& layout = request.Layout;
    const int32_t count = layout.Cells * layout.Cells;
    if (lookAhead && request.Type == etSmokyExplosion) {
        halfSteps = context.Model->MakeFrameList(2 * count, ModelTimeStep(request) / 2, 2);
        frames = halfSteps;
        frames.Frames.clear();
        for (size_t k = 0; k < halfSteps.Frames.size(); k += 2)
            frames.Frames.push_back(halfSteps.Frames[k]);
    } else {
        halfSteps = {};
        frames = context.Model->MakeFrameList(count, ModelTimeStep(request), lookAhead ? 1 : 0);
    }
    const TNearestMipmapScope sampling(frames.Textures, request.Type == etSmokyExplosion, *context.Textures);
    return DrawFrameList(frames, layout, *context.Textures, target.Progress);
}

// Creates the output folder (one level) when it is missing; the message
// when it cannot, else empty.
std::string EnsureFolder(const std::string& folder) {
    if (DirectoryExists(folder))
        return {};
    if (::mkdir(folder.c_str(), 0755) == 0 || DirectoryExists(folder))
        return {};
    return NotGenerated(FileErrorMessage(TFileAction::faCreateFolder, folder, errno));
}

// The preview's texture is made from the pixels just written rather than by
// decoding the file again: the same image and mipmaps for a fraction of the
// time. The rows are turned bottom first in place, as the upload takes them;
// the bitmap is not used afterwards. Its ARGB values lie in memory as B, G,
// R, A bytes on the little-endian machines we build for.
bool AddResultTexture(TGpBitmap& sheet, TTextureManager& registry) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ARGB values are uploaded as BGRA bytes");
    for (uint32_t top = 0, bottom = sheet.Height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(sheet.Row(top), sheet.Row(top) + sheet.Width(), sheet.Row(bottom));
    return registry.AddTextureFromPixels(kResultTexture, sheet.Width(), sheet.Height(), GL_BGRA, sheet.Scan0()) !=
           InvalidTextureIndex;
}

bool PathTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether AExists holds for any companion's name beside the sheet.
bool AnyCompanion(const std::string& sheet, bool (*exists)(const std::string&)) {
    for (const TSheetFileSpec& spec : SheetCompanionFiles())
        if (exists(spec.NameFor(sheet)))
            return true;
    return false;
}

// The exact file and the files that go beside it are checked before
// anything is drawn, so that a name that is taken or a folder that cannot
// be written costs nothing. Null without an exact file; the message when
// the file cannot be had, else empty.
std::string OpenExactFile(const TSheetTarget& target, const TSheetChoices& choices,
                          std::unique_ptr<TAtomicFile>& file) {
    if (target.ExactFile.empty())
        return {};
    try {
        file = std::make_unique<TAtomicFile>(target.ExactFile,
                                             target.Overwrite ? TAtomicMode::amReplace : TAtomicMode::amCreateNew);
    } catch (const EFileError& e) {
        return NotGenerated(e.what());
    }
    for (const TSheetFile& companion : WantedCompanionFiles(target.ExactFile, choices))
        if (companion.Path == target.ExactFile || (!target.Overwrite && PathTaken(companion.Path)))
            return NotGenerated("Could not write " + QuoteForMessage(companion.Path) +
                                " beside the sprite sheet: a file of that name exists already. Choose another "
                                "name, or pass --overwrite.");
    return {};
}

// The alpha mode the sheet is written with. A PNG means straight alpha.
// Additive sheets keep the surface's own alpha unless another mode is
// asked for; a sheet with smoke on it holds premultiplied colour, which a
// PNG cannot say, so it is written straight unless premultiplied is asked
// for.
TAlphaMode WrittenAlpha(TAlphaMode asked, TFramebufferKind kind) {
    return asked == TAlphaMode::Drawn && kind == TFramebufferKind::Premultiplied ? TAlphaMode::Straight : asked;
}

} // namespace

const TMotionField& SheetMotionField(TSheetMotion& AMotion) {
    if (AMotion.Field.Size == 0) {
        TMotionOptions options;
        options.HalfSteps = AMotion.HalfSteps.Frames.empty() ? nullptr : &AMotion.HalfSteps;
        options.Smoothing = AMotion.Smoothing;
        AMotion.Field = ComputeMotionField(AMotion.Frames, AMotion.Layout, AMotion.Textures, AMotion.Loop, options);
    }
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
        // A number is free only when neither the sheet nor any of its
        // companions exists, so a set never mixes two sheets.
        if (!PathTaken(name) && !AnyCompanion(name, PathTaken))
            return name;
    }
}

// What DrawSheet hands to WriteDrawnSheet.
class TDrawnSheet {
public:
    TSheetRequest Request;
    TSheetTarget Target;
    std::unique_ptr<TAtomicFile> ExactFile;  // with Target.ExactFile: opened before drawing
    std::optional<uint64_t> Seed;            // the seed that reproduces the sheet, when known
    // Frames, layout, the textures' weights (when the motion is kept) and
    // whether the last frame moves on to frame 0.
    TSheetMotion Motion;
    TAlphaMode Alpha = TAlphaMode::Drawn;  // of the pixels in Sheet
    std::unique_ptr<TGpBitmap> Sheet;
    TGuid PngEncoder{};
    TSheetTimings Timings;
};

namespace {

// Seeds the random numbers as the request asks and returns the seed that
// reproduces the sheet about to be drawn, when it is known.
std::optional<uint64_t> SeedForSheet(const TSheetRequest& request) {
    if (request.Seed)
        RandomSeed(*request.Seed);
    uint64_t seed = 0;
    return FreshRandomSeed(seed) ? std::optional<uint64_t>(seed) : std::nullopt;
}

// Reads the surface back once (only the file is retried under a new name)
// and converts its alpha; the message when it cannot, else empty.
std::string ReadBackSheet(TDrawnSheet& d) {
    d.Sheet = ReadFramebufferToBitmap(true);
    if (!d.Sheet || FindEncoderByMimeType("image/png", d.PngEncoder) < 0)
        return NotGenerated("Could not read back the rendered sprite sheet.");
    const TSheetLayout& layout = d.Request.Layout;
    const TFramebufferKind kind = FramebufferKindOf(d.Motion.Frames);
    d.Alpha = WrittenAlpha(d.Request.Choices.Alpha, kind);
    ConvertAlpha(*d.Sheet, d.Alpha, kind, layout.Clip ? layout.Cells : 0);
    return {};
}

// Draws the request's frames into a surface of the sheet's size, the kept
// one when it fits, and reads it back. False when that fails, with the
// message in AError, or when the target's progress callback cancelled the
// drawing, with AError empty: nothing to say, nothing written.
bool DrawAndReadBack(TDrawnSheet& d, const TSheetContext& context, TSheetSurface* kept,
                     const std::function<void()>& beforeReadBack, TStopwatch& watch, std::string& AError) {
    const TSheetRequest& request = d.Request;
    const int32_t size = request.Layout.Size;
    TSheetSurfaceUse surface(kept, size, context);
    if (!surface.Buffer->Handle) {
        AError = NotGenerated("Could not create an offscreen surface of " + std::to_string(size) + "x" +
                              std::to_string(size) + " pixels.");
        return false;
    }
    surface.Buffer->Enable();
    // The driver's colour and depth buffers are its own allocations; the
    // pages they have not touched yet can still come as huge pages, which
    // saves a large sheet most of its page faults.
    AdviseHugePagesForLargeMappings(size_t(16) << 20, size_t(512) << 20);
    const bool keepMotion = request.Choices.MotionVectors || d.Target.KeepMotion || d.Target.Motion;
    if (!DrawFrames(request, context, keepMotion, d.Target, d.Motion.Frames, d.Motion.HalfSteps))
        return false;
    kgl::glFinish();
    d.Timings.Draw = watch.Lap();
    if (beforeReadBack) {
        beforeReadBack();
        watch.Lap();
    }

    // The weights of the motion vectors are the texels the drawing sampled,
    // read while the GL is at hand; the field itself is computed while the
    // sheet is written.
    if (keepMotion)
        d.Motion.Textures = CoverageOfTextures(d.Motion.Frames, *context.Textures);
    AError = ReadBackSheet(d);
    if (!AError.empty())
        return false;
    d.Timings.ReadBack = watch.Lap();
    return true;
}

} // namespace

TDrawnSheetResult DrawSheet(const TSheetRequest& ARequest, const TSheetContext& AContext,
                            const TSheetTarget& ATarget, TSheetTimings* ATimings, TSheetSurface* ASurface,
                            const std::function<void()>& ABeforeReadBack) {
    TStopwatch watch;
    TDrawnSheetResult result;
    if (!AContext.Model || !AContext.Textures || !ARequest.Lists || !ARequest.Grid)
        return result;
    TDrawnSheetPtr drawn(new TDrawnSheet);
    TDrawnSheet& d = *drawn;
    d.Request = ARequest;
    d.Target = ATarget;
    result.Error = OpenExactFile(ATarget, ARequest.Choices, d.ExactFile);
    if (!result.Error.empty())
        return result;

    // Before Init draws from it: the seed that reproduces this sheet.
    d.Seed = SeedForSheet(ARequest);
    TExplosion& model = *AContext.Model;
    static_cast<TParticleTextureNames&>(model) = ARequest.Textures;
    watch.Lap();
    if (!model.Init(static_cast<uint16_t>(ARequest.Type)))
        return result;
    d.Timings.Init = watch.Lap();

    if (!DrawAndReadBack(d, AContext, ASurface, ABeforeReadBack, watch, result.Error))
        return result;

    d.Motion.Layout = ARequest.Layout;
    d.Motion.Loop = ARequest.Type == etFireball;
    d.Motion.Smoothing = ARequest.Type == etSmokyExplosion ? SmokyMotionSmoothing : 0.0f;
    if (ATimings)
        *ATimings = d.Timings;
    result.Sheet = std::move(drawn);
    return result;
}

namespace {

// Writes a drawn sheet and its companions. The motion vectors come from
// the frame list, weighed by the textures the drawing used (the Fireball
// turns once over the sheet and loops); they are computed on a thread of
// their own while the sheet is encoded.
class TSheetWriter {
public:
    explicit TSheetWriter(TDrawnSheet& sheet) : D(sheet) {
        if (D.Request.Choices.MotionVectors)
            MotionJob = std::async(std::launch::async, [&d = D] { return MakeMotionMap(d); });
    }

    // The sheet at the target's exact file.
    TWrittenSheet WriteExact() {
        std::string error;
        const std::string& file = D.Target.ExactFile;
        if (SaveImageToFile(*D.Sheet, *D.ExactFile, D.PngEncoder, &error) != TGpStatus::gsOk)
            return Failed(error);
        error = WriteCompanions(file, D.Target.Overwrite);
        if (!error.empty())
            return Failed(error);
        return Written(file);
    }

    // The sheet under the next free number of the target's folder. Another
    // program may take a name between the look-up and the write; the
    // exclusive write then fails and the next name is tried.
    TWrittenSheet WriteNumbered() {
        const std::string folder = D.Target.Folder.empty() ? JoinPath(ProgramFolder(), "output") : D.Target.Folder;
        TWrittenSheet written;
        written.Error = EnsureFolder(folder);
        if (!written.Error.empty())
            return written;
        std::string file, error;
        TGpStatus status = TGpStatus::gsFileExists;
        for (int attempt = 0; attempt < 100 && status == TGpStatus::gsFileExists; ++attempt) {
            file = NextFreeSheetName(folder);
            status = SaveImageToFile(*D.Sheet, file, D.PngEncoder, TSaveMode::smCreateNew, &error);
            if (status == TGpStatus::gsOk) {
                error = WriteCompanions(file, false);
                if (!error.empty())
                    status = AnyCompanion(file, FileExists) ? TGpStatus::gsFileExists  // taken meanwhile: the next number
                                                            : TGpStatus::gsWin32Error;
            }
        }
        if (status != TGpStatus::gsOk)
            return Failed(error);
        return Written(file);
    }

private:
    static TWrittenSheet Failed(const std::string& firstLine) {
        TWrittenSheet failed;
        failed.Error = NotGenerated(firstLine);
        return failed;
    }

    TWrittenSheet Written(const std::string& file) const {
        TWrittenSheet written;
        written.File = file;
        written.Companions = Made;
        written.Layout = D.Request.Layout;
        written.Alpha = D.Alpha;
        return written;
    }

    struct TMotionMap {
        std::vector<uint8_t> Png;
        float Scale = 1;
    };

    static TMotionMap MakeMotionMap(TDrawnSheet& d) {
        const TSheetChoices& choices = d.Request.Choices;
        const TMotionField& field = SheetMotionField(d.Motion);
        TMotionMap map;
        map.Scale = MotionScale(field);
        map.Png = EncodeMotionPng(EncodeMotionField(field, map.Scale, choices.MotionFlipY, choices.MotionDepth),
                                  d.Request.Layout.Size, choices.MotionDepth);
        return map;
    }

    const TMotionMap& MotionMap() {
        if (!Motion)
            Motion = MotionJob.get();
        return *Motion;
    }

    std::string FrameData(const std::string& name) {
        const TSheetRequest& request = D.Request;
        const TSheetChoices& choices = request.Choices;
        TFrameDataInfo info;
        info.Image = BaseNameOf(name);
        info.Size = request.Layout.Size;
        info.Cells = request.Layout.Cells;
        info.Flip = request.Layout.Flip;
        info.Choices = choices;
        info.Seed = D.Seed;
        info.Type = request.Type;
        if (choices.MotionVectors)
            info.MotionVectors = TFrameDataInfo::TMotionMap{BaseNameOf(MotionVectorFileName(name)), MotionMap().Scale,
                                                            choices.MotionFlipY, choices.MotionDepth};
        return FrameDataJson(info, *request.Lists, request.Textures);
    }

    // The files that go beside the sheet, as bytes, once.
    std::vector<std::pair<std::string, std::string>> CompanionBytes(const std::string& name) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const TSheetFile& companion : WantedCompanionFiles(name, D.Request.Choices))
            switch (companion.Kind) {
            case TSheetFileKind::MotionVectors:
                files.emplace_back(companion.Path, std::string(MotionMap().Png.begin(), MotionMap().Png.end()));
                break;
            case TSheetFileKind::FrameData:
                files.emplace_back(companion.Path, FrameData(name));
                break;
            }
        return files;
    }

    // After the sheet, each companion only where no file stands (or, asked
    // to overwrite, in one step over it); when one cannot be written, the
    // sheet and the companions just made go again, so no companion ever
    // stands without its sheet or beside another one. Empty when all went.
    std::string WriteCompanions(const std::string& name, bool replace) {
        std::vector<std::pair<std::string, std::string>> files;
        try {
            files = CompanionBytes(name);
        } catch (...) {
            // Out of memory making them: the sheet goes, as it would with
            // any companion that cannot be written.
            ::unlink(name.c_str());
            throw;
        }
        Made.clear();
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
                for (const std::string& m : Made)
                    ::unlink(m.c_str());
                Made.clear();
                ::unlink(name.c_str());
                return failure + " The sprite sheet was not kept.";
            }
            Made.push_back(path);
        }
        return {};
    }

    TDrawnSheet& D;
    std::future<TMotionMap> MotionJob;
    std::optional<TMotionMap> Motion;
    std::vector<std::string> Made;  // companions written beside the last sheet
};

} // namespace

TWrittenSheet WriteDrawnSheet(TDrawnSheet& ASheet, TSheetTimings* ATimings) {
    TStopwatch watch;
    TSheetWriter writer(ASheet);
    TWrittenSheet written = ASheet.ExactFile ? writer.WriteExact() : writer.WriteNumbered();
    if (written.File.empty())
        return written;
    ASheet.Timings.Write = watch.Lap();
    if (ATimings)
        *ATimings = ASheet.Timings;
    return written;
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

TWrittenSheet OutputExplosion(const TSheetRequest& ARequest, const TSheetContext& AContext,
                              const TSheetTarget& ATarget, TSheetTimings* ATimings) {
    TDrawnSheetResult draw = DrawSheet(ARequest, AContext, ATarget, ATimings);
    if (!draw.Sheet) {
        TWrittenSheet failed;
        failed.Error = std::move(draw.Error);
        return failed;
    }
    TDrawnSheet* drawn = draw.Sheet.get();
    TWrittenSheet written = WriteDrawnSheet(*drawn, ATimings);
    if (written.File.empty())
        return written;
    TStopwatch watch;
    if (ATarget.PreviewTexture) {
        AContext.Textures->DeleteTexture(kResultTexture);
        if (!AddResultTexture(*drawn->Sheet, *AContext.Textures))
            written.Error = "The sprite sheet \"" + written.File + "\" was written but cannot be shown in the preview.";
    }
    if (ATarget.Motion)
        *ATarget.Motion = std::move(drawn->Motion);
    if (ATimings)
        ATimings->Reload = watch.Lap();
    return written;
}
