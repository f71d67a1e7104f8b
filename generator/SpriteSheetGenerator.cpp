#include "generator/SpriteSheetGenerator.h"

#include "explosion/Explosion.h"
#include "explosion/Random.h"
#include "generator/FrameDrawing.h"
#include "generator/NearestMipmaps.h"
#include "generator/TextureCoverage.h"
#include "generator/VolumetricSheet.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glFloatTarget.h"
#include "gl/glPBuffer.h"
#include "lighting/LightMaps.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/exr/ExrFile.h"
#include "volumefiles/VolumeFiles.h"
#include "platform/gdiplus/Gdiplus.h"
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
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Lossless either way; ZIP makes the smaller files of these sheets, which
// are mostly empty around their cells, in less time (bench_exr).
constexpr TExrCompression SheetExrCompression = TExrCompression::Zip;
constexpr int32_t SheetExrZipLevel = 1;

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
// The smoky type's smoke is lit on the CPU and goes into the surface whole
// (FrameDrawing.h); the maps beside the sheet come from the same pass, for
// any type that asks for them. The particle textures are read back from GL
// once, into the motion's weights, for the lighting and the motion vectors
// alike.
// False when the target's progress callback cancelled the drawing.
// hdrLayer, when given, receives the first layer's values as floats (the
// surface's float buffer does not take it), or stays empty without one.
bool DrawFrames(const TSheetRequest& request, const TSheetContext& context, bool lookAhead,
                const TSheetTarget& target, TSheetMotion& motion, TSheetLighting& lighting,
                std::vector<float>* hdrLayer) {
    TFrameList& frames = motion.Frames;
    TFrameList& halfSteps = motion.HalfSteps;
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
    const TLitOutputs outputs = LitOutputsOf(request);
    const bool lit = outputs.Smoke || outputs.Lightmaps || outputs.Emission || outputs.Normals;
    if (lit || lookAhead)
        motion.Textures = CoverageOfTextures(frames, *context.Textures);
    TZeroedTexels<uint8_t> overLayer;
    if (lit) {
        std::vector<TLitTexture> textures;
        for (const TCoverageImage& image : motion.Textures)
            textures.push_back(MakeLitTexture(image));
        const TSmokeValues& smoke = context.Model->SmokyParameters().Smoke;
        lighting = LightSheet(frames, layout, textures, {smoke.LightAngle, smoke.LightElevation, smoke.Ambient},
                              outputs);
        overLayer = std::move(lighting.Smoke);
        if (hdrLayer && !overLayer.empty()) {
            ResizeLarge(*hdrLayer, overLayer.size());
            for (size_t i = 0; i < overLayer.size(); ++i)
                (*hdrLayer)[i] = overLayer[i] / 255.0f;
        }
    }
    return DrawFrameList(frames, layout, *context.Textures, target.Progress,
                         std::span<const uint8_t>(overLayer.data(), overLayer.size()));
}

// The volumetric type: the gas, simulated and ray-marched on the CPU, is
// the surface's first layer, as the smoky type's lit smoke is, and the
// model's sparks and embers are drawn over it. The maps and the motion are
// the gas' with the particles' emission, normals and motion on top. The
// simulation's steps and then the frames rendered are reported through
// the target.
// hdrLayer, when given, receives the gas as it was before it was cut to
// 8 bits, its fire past 1.
bool DrawVolumetricFrames(const TSheetRequest& request, const TSheetContext& context, bool keepMotion,
                          const TSheetTarget& target, uint64_t seed, TSheetMotion& motion, TSheetLighting& lighting,
                          std::vector<float>* hdrLayer, TVolumeAnimation* keptGas) {
    const TSheetLayout& layout = request.Layout;
    const int32_t count = layout.Cells * layout.Cells;
    // Drawn before the gas, so that the random numbers the particles take
    // do not depend on the gas' settings.
    const TSmokyParameters values = context.Model->SmokyParameters();
    motion.HalfSteps = {};
    motion.Frames = context.Model->MakeFrameList(count, ModelTimeStep(request), keepMotion ? 1 : 0);
    const TFrameList& frames = motion.Frames;
    const TNearestMipmapScope sampling(frames.Textures, true, *context.Textures);
    TLitOutputs outputs = LitOutputsOf(request);
    outputs.Smoke = false;
    if (outputs.Lightmaps || outputs.Emission || outputs.Normals || keepMotion)
        motion.Textures = CoverageOfTextures(frames, *context.Textures);
    if (outputs.Lightmaps || outputs.Emission || outputs.Normals) {
        std::vector<TLitTexture> textures;
        for (const TCoverageImage& image : motion.Textures)
            textures.push_back(MakeLitTexture(image));
        const TSmokeValues& smoke = values.Smoke;
        lighting = LightSheet(frames, layout, textures, {smoke.LightAngle, smoke.LightElevation, smoke.Ambient},
                              outputs);
    }
    TVolumeSheetProgress progress;
    progress.Steps = target.StepProgress;
    progress.Frames = target.Progress;
    TVolumeSheet gas;
    TVolumeFrameSink hdrFrame;
    if (hdrLayer) {
        hdrLayer->clear();
        ResizeLarge(*hdrLayer, static_cast<size_t>(layout.Size) * static_cast<size_t>(layout.Size) * 4);
        hdrFrame = [&layout, hdrLayer](int32_t AFrame, TVolumeFrameImages&& AImages) {
            const TPixelRect place = VolumeFramePlace(layout, AFrame, AImages.Width, AImages.Height);
            for (int32_t y = 0; y < AImages.Height; ++y)
                for (int32_t x = 0; x < AImages.Width; ++x) {
                    const int32_t sx = place.X + x, sy = place.Y + y;
                    if (sx < 0 || sy < 0 || sx >= layout.Size || sy >= layout.Size)
                        continue;
                    const size_t from = (static_cast<size_t>(y) * static_cast<size_t>(AImages.Width) + x) * 4;
                    const size_t at = (static_cast<size_t>(sy) * static_cast<size_t>(layout.Size) + sx) * 4;
                    std::copy_n(&AImages.Color[from], 4, &(*hdrLayer)[at]);
                }
        };
    }
    if (!RenderVolumeSheet(VolumeRequestOf(request, values, seed), layout, outputs, keepMotion, progress, gas,
                           lighting, hdrFrame, keptGas))
        return false;
    if (keepMotion) {
        std::vector<float> weights;
        TMotionOptions options;
        options.Weights = &weights;
        LayParticleMotion(gas, ComputeMotionField(frames, layout, motion.Textures, false, options), weights, layout);
    }
    motion.Field = std::move(gas.Motion);
    const auto particlesProgress = [&target](int32_t ADrawn, int32_t AFrames) {
        return ADrawn < AFrames || !target.Progress || target.Progress(ADrawn, AFrames);
    };
    return DrawFrameList(frames, layout, *context.Textures, particlesProgress,
                         std::span<const uint8_t>(gas.Layer.data(), gas.Layer.size()));
}

// Creates the output folder (one level) when it is missing; the message
// when it cannot, else empty.
std::string EnsureFolder(const std::string& folder) {
    if (DirectoryExists(folder))
        return {};
    if (::mkdir(folder.c_str(), 0755) == 0)
        return {};
    const int err = errno;  // before DirectoryExists sets it
    if (DirectoryExists(folder))  // made meanwhile
        return {};
    return NotGenerated(FileErrorMessage(TFileAction::faCreateFolder, folder, err));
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
    return registry.AddTextureFromPixels(ResultTextureName, sheet.Width(), sheet.Height(), GL_BGRA, sheet.Scan0()) !=
           InvalidTextureIndex;
}

bool PathTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The folder numbered sheets go to.
std::string NumberedFolder(const TSheetTarget& target) {
    return target.Folder.empty() ? JoinPath(ProgramFolder(), "output") : target.Folder;
}

// Every file a sheet at sheet is written as, opened as one set: the files
// of the plan (SheetFilesOf: the sheet first, as it takes its name last),
// then the target's extra files. Each name is checked here: two of them
// naming one file, a folder in the way, a name that is taken (unless
// replacing) or too long, a folder that is missing or cannot be written.
// Null with the message (and its error number in err) when the set cannot
// be had.
std::unique_ptr<TFileSet> OpenSheetFiles(const TSheetTarget& target, const TSheetChoices& choices, int32_t frames,
                                         const std::string& sheet, bool replace, std::string& error, int& err) {
    auto files = std::make_unique<TFileSet>(replace ? TAtomicMode::amReplace : TAtomicMode::amCreateNew,
                                            target.WriteHook);
    auto add = [&](const std::string& path, const std::string& what) {
        const size_t other = files->Find(path);
        if (other != TFileSet::npos)
            throw EFileError("Cannot write " + what + QuoteForMessage(path) + ": that is the name of " +
                                 (other == 0 ? "the sprite sheet itself" : "a file written with the sprite sheet") +
                                 ". Choose another name.",
                             EINVAL);  // not a name taken by another: no other number helps
        files->Add(path);
    };
    try {
        for (const TSheetFile& file : SheetFilesOf(sheet, choices))
            if (file.Kind == TSheetOutputKind::Sheet)
                files->Add(file.Path);
            else
                add(file.Path, "");
        // The volume files' folder is made for them (and removed again
        // unless the set is written).
        if (choices.Wants(TSheetOutputKind::VolumeFiles)) {
            files->AddFolder(VolumeFolderOf(sheet));
            for (const std::string& path : VolumeFilePaths(sheet, frames))
                add(path, "the volume file ");
        }
        for (const TSheetExtraFile& extra : target.Extra)
            add(extra.Path, extra.What.empty() ? "" : extra.What + " ");
    } catch (const EFileError& e) {
        error = e.what();
        err = e.Code;
        return nullptr;
    }
    return files;
}

// The target's files are checked before anything is drawn, so that a name
// that is taken or a folder that cannot be written costs nothing: the
// exact file's set is kept for the write; for a numbered sheet the folder
// is made and the set of the next free number tried (the number is chosen
// again when the sheet is written). The message when they cannot be had,
// else empty.
std::string OpenTargetFiles(const TSheetTarget& target, const TSheetChoices& choices, int32_t frames,
                            std::unique_ptr<TFileSet>& files) {
    std::string error;
    int err = 0;
    if (!target.ExactFile.empty()) {
        // The maps take the sheet's extension: a name of the other format
        // would give every file of the set the wrong one.
        const std::string& name = target.ExactFile;
        const auto endsIn = [&name](const char* extension) {
            const size_t length = std::strlen(extension);
            return name.size() > length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
        };
        const bool exr = choices.SheetFormat() == TFileFormat::Exr;
        if (exr != endsIn(SheetExtension(TFileFormat::Exr)))
            return NotGenerated("Cannot write the sprite sheet " + QuoteForMessage(name) + " as " +
                                (exr ? "OpenEXR: its name must end in .exr." : "PNG: its name ends in .exr.") +
                                " Choose the format that goes with the name.");
        files = OpenSheetFiles(target, choices, frames, target.ExactFile, target.Overwrite, error, err);
        return files ? std::string() : NotGenerated(error);
    }
    const std::string folder = NumberedFolder(target);
    error = EnsureFolder(folder);
    if (!error.empty())
        return error;
    // Taken meanwhile (EEXIST): another number is chosen when writing.
    if (!OpenSheetFiles(target, choices, frames, NextFreeSheetName(folder, choices.SheetFormat()), false, error,
                        err) &&
        err != EEXIST)
        return NotGenerated(error);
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

std::string NextFreeSheetName(const std::string& AFolder, TFileFormat AFormat) {
    for (int64_t n = 0;; ++n) {
        const std::string stem = JoinPath(AFolder, "explosion" + std::to_string(n));
        // A number is free only when neither the sheet nor any of its
        // companions exists, in either format (the frame data's name is
        // the same for both), so a set never mixes two sheets.
        bool free = true;
        for (TFileFormat format : {TFileFormat::Png, TFileFormat::Exr}) {
            const std::string name = stem + SheetExtension(format);
            free = free && !PathTaken(name) && !AnyOutputBeside(name, PathTaken);
        }
        if (free)
            return stem + SheetExtension(AFormat);
    }
}

// What DrawSheet hands to WriteDrawnSheet.
class TDrawnSheet {
public:
    TSheetRequest Request;
    TSheetTarget Target;
    std::unique_ptr<TFileSet> Files;         // with Target.ExactFile: opened before drawing
    std::optional<uint64_t> Seed;            // the seed that reproduces the sheet, when known
    // Frames, layout, the textures' weights (when the motion is kept) and
    // whether the last frame moves on to frame 0.
    TSheetMotion Motion;
    TSheetLighting Lighting;               // the maps beside the sheet, when asked for
    TAlphaMode Alpha = TAlphaMode::Drawn;  // of the pixels in Sheet
    std::unique_ptr<TGpBitmap> Sheet;
    // For an OpenEXR sheet: its values past 8 bits, RGBA floats, rows top
    // first, linear and premultiplied; first what the surface's float buffer
    // held, then (ComposeHdrSheet) what the file gets.
    std::vector<float> Hdr;
    std::vector<float> HdrLayer;  // the first layer's values, when the sheet has one (DrawFrames)
    TGuid PngEncoder{};
    TSheetTimings Timings;
    TVolumeAnimation Gas;  // the volumetric type's gas, when its volume files are asked for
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

// The gas' seed: the one that reproduces the sheet, or, when that is not
// known, one drawn from the random numbers.
uint64_t VolumeSeed(const std::optional<uint64_t>& seed) {
    if (seed)
        return *seed;
    const uint64_t high = static_cast<uint32_t>(Random(1 << 30)), low = static_cast<uint32_t>(Random(1 << 30));
    return high << 30 | low;
}

// Reads the surface back once (only the file is retried under a new name)
// and converts its alpha; the message when it cannot, else empty.
std::string ReadBackSheet(TDrawnSheet& d) {
    d.Sheet = ReadFramebufferToBitmap(true);
    if (!d.Sheet || FindEncoderByMimeType("image/png", d.PngEncoder) < 0)
        return NotGenerated("Could not read back the rendered sprite sheet.");
    const TSheetLayout& layout = d.Request.Layout;
    // The gas covers what lies behind it as smoke does.
    const TFramebufferKind kind =
        d.Request.Type == etVolumetric ? TFramebufferKind::Premultiplied : FramebufferKindOf(d.Motion.Frames);
    // An OpenEXR image is premultiplied, whatever was asked for.
    d.Alpha = d.Request.Choices.SheetFormat() == TFileFormat::Exr ? TAlphaMode::Premultiplied
                                                                  : WrittenAlpha(d.Request.Choices.Alpha, kind);
    ConvertAlpha(*d.Sheet, d.Alpha, kind, layout.Clip ? layout.Cells : 0);
    return {};
}

// sRGB's curve: the sheet's colours are what an engine decodes from an
// sRGB texture. Past 1 it goes on as a straight line with the curve's
// slope at 1 (2.4 / 1.055), so the fire's light keeps rising with the sum
// drawn and stays near the emission's own values; the curve's power would
// turn a sum of 20 into 1700.
float LinearOfSrgb(float AValue) {
    if (AValue <= 0.04045f)
        return std::max(AValue, 0.0f) / 12.92f;
    if (AValue > 1)
        return 1 + (AValue - 1) * (2.4f / 1.055f);
    return std::pow((AValue + 0.055f) / 1.055f, 2.4f);
}

// The OpenEXR sheet's values: where a channel of the 8-bit sheet is below
// full, that value, so the file holds exactly what the PNG would (decoded
// from sRGB); where it is full, the float buffer's sum of light with the
// first layer's own value, which may pass 1. Alpha is the 8-bit sheet's
// (premultiplied, ReadBackSheet). Turned into d.Hdr in place; the layer is
// freed.
void ComposeHdrSheet(TDrawnSheet& d) {
    const TGpBitmap& sheet = *d.Sheet;
    const size_t texels = static_cast<size_t>(sheet.Width()) * sheet.Height();
    const uint32_t* argb = sheet.Scan0();
    const bool layered = d.HdrLayer.size() == texels * 4;
    float linear[255];
    for (int32_t b = 0; b < 255; ++b)
        linear[b] = LinearOfSrgb(b / 255.0f);
    for (size_t i = 0; i < texels; ++i) {
        float* out = &d.Hdr[i * 4];
        const uint32_t pixel = argb[i];
        const uint32_t bytes[4] = {pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF, pixel >> 24};
        for (int c = 0; c < 3; ++c)
            out[c] = bytes[c] < 255
                         ? linear[bytes[c]]
                         : LinearOfSrgb(std::max(out[c] + (layered ? d.HdrLayer[i * 4 + c] : 0.0f), 1.0f));
        out[3] = bytes[3] / 255.0f;
    }
    d.HdrLayer = {};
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
    const bool keepMotion =
        request.Choices.Wants(TSheetOutputKind::MotionVectors) || d.Target.KeepMotion || d.Target.Motion;
    // An OpenEXR sheet is drawn into a surface with a float buffer beside
    // the 8-bit one, freed before the pixel buffer is let go.
    std::optional<TFloatTarget> floatTarget;
    std::vector<float>* hdrLayer = nullptr;
    if (request.Choices.SheetFormat() == TFileFormat::Exr) {
        floatTarget.emplace(size);
        if (!floatTarget->Ok()) {
            AError = NotGenerated("Could not create a floating-point surface of " + std::to_string(size) + "x" +
                                  std::to_string(size) + " pixels for the OpenEXR sheet.");
            return false;
        }
        hdrLayer = &d.HdrLayer;
    }
    if (request.Type == etVolumetric) {
        if (!DrawVolumetricFrames(request, context, keepMotion, d.Target, VolumeSeed(d.Seed), d.Motion, d.Lighting,
                                  hdrLayer,
                                  request.Choices.Wants(TSheetOutputKind::VolumeFiles) ? &d.Gas : nullptr))
            return false;
    } else if (!DrawFrames(request, context, keepMotion, d.Target, d.Motion, d.Lighting, hdrLayer)) {
        return false;
    }
    kgl::glFinish();
    d.Timings.Draw = watch.Lap();
    if (beforeReadBack) {
        beforeReadBack();
        watch.Lap();
    }

    // The weights of the motion vectors (read with the frames) are the
    // texels the drawing sampled; the field itself is computed while the
    // sheet is written.
    AError = ReadBackSheet(d);
    if (!AError.empty())
        return false;
    if (floatTarget) {
        d.Hdr = floatTarget->ReadFloat();
        if (d.Hdr.empty()) {
            AError = NotGenerated("Could not read back the rendered sprite sheet.");
            return false;
        }
        ComposeHdrSheet(d);
    }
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
    if (ARequest.Choices.Wants(TSheetOutputKind::VolumeFiles) && ARequest.Type != etVolumetric) {
        result.Error = NotGenerated("Volume files (OpenVDB) hold the gas of the \"Volumetric explosion\" type only. "
                                    "Choose that type, or leave the volume files off.");
        return result;
    }
    const int32_t frames = ARequest.Layout.Cells * ARequest.Layout.Cells;
    result.Error = OpenTargetFiles(ATarget, ARequest.Choices, frames, d.Files);
    if (!result.Error.empty())
        return result;
    // A disk that cannot hold the files is better told before a long
    // drawing than after it; the sheet's folder holds them all but the
    // extra files, which are small beside them.
    const std::string folder = ATarget.ExactFile.empty() ? NumberedFolder(ATarget) : ParentFolder(ATarget.ExactFile);
    const std::optional<uint64_t> free = ATarget.FreeDiskBytes ? ATarget.FreeDiskBytes(folder) : FreeDiskBytes(folder);
    if (free) {
        result.Error = SheetDiskSpaceProblem(ARequest, folder, *free);
        if (!result.Error.empty())
            return result;
    }

    // Before Init draws from it: the seed that reproduces this sheet.
    d.Seed = SeedForSheet(ARequest);
    TExplosion& model = *AContext.Model;
    static_cast<TParticleTextureNames&>(model) = ARequest.Textures;
    watch.Lap();
    if (!model.Init(static_cast<uint16_t>(ARequest.Type), *ARequest.Lists))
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
        if (D.Request.Choices.Wants(TSheetOutputKind::MotionVectors))
            MotionJob = std::async(std::launch::async, [&d = D] { return MakeMotionMap(d); });
    }

    // The sheet at the target's exact file, in the set opened before drawing.
    TWrittenSheet WriteExact() {
        std::string error;
        const std::string& file = D.Target.ExactFile;
        if (WriteSet(*D.Files, file, error) != TSetWrite::swWritten)
            return Failed(error);
        return Written(file);
    }

    // The sheet under the next free number of the target's folder. Another
    // program may take one of the set's names between the look-up and the
    // write; the set then takes none, and the next number is tried.
    TWrittenSheet WriteNumbered() {
        const std::string folder = NumberedFolder(D.Target);
        TWrittenSheet written;
        written.Error = EnsureFolder(folder);
        if (!written.Error.empty())
            return written;
        std::string file, error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            file = NextFreeSheetName(folder, D.Request.Choices.SheetFormat());
            int err = 0;
            std::unique_ptr<TFileSet> files =
                OpenSheetFiles(D.Target, D.Request.Choices, FrameCount(), file, false, error, err);
            const TSetWrite result = files ? WriteSet(*files, file, error) : err == EEXIST ? TSetWrite::swTaken
                                                                                          : TSetWrite::swFailed;
            if (result == TSetWrite::swWritten)
                return Written(file);
            if (result == TSetWrite::swFailed)
                break;
        }
        return Failed(error);
    }

private:
    enum class TSetWrite { swWritten, swTaken, swFailed };

    // The sheet, its companions and the extra files into the set opened
    // for them (OpenSheetFiles), then committed. Taken: in CreateNew mode a
    // file took one of the names meanwhile (error says which); nothing was
    // written either way but Written.
    TSetWrite WriteSet(TFileSet& files, const std::string& name, std::string& error) {
        try {
            if (SheetPng.empty() && D.Request.Choices.SheetFormat() == TFileFormat::Exr)
                SheetPng = Exr(std::move(D.Hdr), {"R", "G", "B", "A"});
            else if (SheetPng.empty() &&
                     EncodeImage(*D.Sheet, D.PngEncoder, name, SheetPng, &error) != TGpStatus::gsOk)
                return TSetWrite::swFailed;
            // Each member is found by its path, its bytes by its kind.
            for (const TSheetFile& file : SheetFilesOf(name, D.Request.Choices)) {
                std::vector<uint8_t> made;
                const std::span<const uint8_t> bytes = Bytes(file, name, made);
                files.Write(files.Find(file.Path), bytes.data(), bytes.size());
            }
            if (D.Request.Choices.Wants(TSheetOutputKind::VolumeFiles)) {
                const std::vector<std::string> paths = VolumeFilePaths(name, FrameCount());
                if (D.Gas.FrameCount() != FrameCount())
                    throw EKerbloomError("The gas was not kept for the volume files.");
                TVolumeFrameGrids grids;
                for (int32_t frame = 0; frame < FrameCount(); ++frame) {
                    D.Gas.Frame(frame, grids);
                    const std::vector<uint8_t> bytes = EncodeVolumeFile(grids);
                    files.Write(files.Find(paths[static_cast<size_t>(frame)]), bytes.data(), bytes.size());
                }
            }
            const std::vector<std::vector<uint8_t>>& extra = ExtraBytes();
            for (size_t i = 0; i < extra.size(); ++i)
                files.Write(files.Find(D.Target.Extra[i].Path), extra[i].data(), extra[i].size());
            if (files.Commit())
                return TSetWrite::swWritten;
            error = FileErrorMessage(TFileAction::faWrite, files.Path(files.TakenMember()), EEXIST);
            return TSetWrite::swTaken;
        } catch (const EKerbloomError& e) {
            error = e.what() + std::string(" Nothing was written or replaced.");
            return TSetWrite::swFailed;
        }
    }

    int32_t FrameCount() const { return D.Request.Layout.Cells * D.Request.Layout.Cells; }

    static TWrittenSheet Failed(const std::string& firstLine) {
        TWrittenSheet failed;
        failed.Error = NotGenerated(firstLine);
        return failed;
    }

    TWrittenSheet Written(const std::string& file) const {
        TWrittenSheet written;
        written.File = file;
        for (const TSheetFile& companion : SheetFilesOf(file, D.Request.Choices))
            if (companion.Kind != TSheetOutputKind::Sheet)
                written.Companions.push_back(companion.Path);
        if (D.Request.Choices.Wants(TSheetOutputKind::VolumeFiles))
            written.Companions.push_back(VolumeFolderOf(file));
        written.Layout = D.Request.Layout;
        written.Alpha = D.Alpha;
        return written;
    }

    // The extra files' bytes, made once: after the companions', so that a
    // maker reading the sheet's motion finds it computed.
    const std::vector<std::vector<uint8_t>>& ExtraBytes() {
        if (Extra.size() != D.Target.Extra.size())
            for (const TSheetExtraFile& extra : D.Target.Extra)
                Extra.push_back(extra.Bytes(D));
        return Extra;
    }

    struct TMotionMap {
        std::vector<uint8_t> Png;
        float Scale = 1;
    };

    static TMotionMap MakeMotionMap(TDrawnSheet& d) {
        const TSheetChoices& choices = d.Request.Choices;
        const TMotionField& field = SheetMotionField(d.Motion);
        TMotionMap map;
        if (choices.Planned(TSheetOutputKind::MotionVectors)->Format == TFileFormat::Exr) {
            // The offsets themselves, in cell widths: no scale to state.
            const size_t texels = field.U.size();
            std::vector<float> values;
            ResizeLarge(values, texels * 4);
            for (size_t i = 0; i < texels && i < field.V.size(); ++i) {
                values[i * 4] = field.U[i];
                values[i * 4 + 1] = choices.MotionFlipY ? -field.V[i] : field.V[i];
                values[i * 4 + 3] = 1;
            }
            map.Png = ExrOf(std::move(values), {"R", "G", "B", "A"}, field.Size);
            return map;
        }
        map.Scale = MotionScale(field);
        const int32_t depth = choices.DepthOf(TSheetOutputKind::MotionVectors);
        map.Png = EncodeMotionPng(EncodeMotionField(field, map.Scale, choices.MotionFlipY, depth),
                                  d.Request.Layout.Size, depth);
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
        // What the pixels hold, which for a sheet with smoke on it is not
        // always what was asked for (WrittenAlpha).
        info.Choices.Alpha = D.Alpha;
        info.Seed = D.Seed;
        info.Type = request.Type;
        const bool exr = choices.SheetFormat() == TFileFormat::Exr;
        if (exr)
            info.PixelFormat = "RGBA16F";
        for (const TSheetFile& file : SheetFilesOf(name, choices)) {
            if (file.Kind == TSheetOutputKind::MotionVectors)
                info.MotionVectors = TFrameDataInfo::TMotionMap{BaseNameOf(file.Path), MotionMap().Scale,
                                                                choices.MotionFlipY, file.Depth,
                                                                file.Format == TFileFormat::Exr};
            if (exr)
                info.Files.push_back(FileEntry(file));
            const std::optional<TLightMapKind> kind = LightMapKindOf(file.Kind);
            const char* entry = SheetOutput(file.Kind).FrameDataMap;
            if (!kind || !entry)
                continue;
            const TLightMapChannels channels = LightMapChannels(*kind, choices.NormalYDown);
            TFrameDataInfo::TLightMap map;
            map.Image = BaseNameOf(file.Path);
            map.Kind = entry;
            map.Channels[0] = channels.R;
            map.Channels[1] = channels.G;
            map.Channels[2] = channels.B;
            map.Channels[3] = channels.A;
            map.Depth = file.Depth;
            map.Premultiplied = LightMapPremultiplied(*kind);
            if (*kind == TLightMapKind::Normal)
                map.Y = choices.NormalYDown ? "down" : "up";
            info.Maps.push_back(map);
        }
        if (choices.Wants(TSheetOutputKind::VolumeFiles)) {
            TFrameDataInfo::TVolumeFiles volume;
            volume.Folder = BaseNameOf(VolumeFolderOf(name));
            for (const std::string& path : VolumeFilePaths(name, FrameCount()))
                volume.Names.push_back(BaseNameOf(path));
            volume.VoxelSize = D.Gas.GridVoxelSize();
            volume.Grids.assign(std::begin(VolumeFileGridNames), std::end(VolumeFileGridNames));
            info.Volume = std::move(volume);
        }
        return FrameDataJson(info, *request.Lists, request.Textures);
    }

    std::vector<uint8_t> MapPng(TLightMapKind kind, int32_t depth, TFileFormat format) const {
        const TGpBitmap& sheet = *D.Sheet;
        const std::span<const uint32_t> argb(sheet.Scan0(), static_cast<size_t>(sheet.Width()) * sheet.Height());
        if (format == TFileFormat::Exr)
            return Exr(LightMapValues(D.Lighting, kind, argb, D.Request.Choices.NormalYDown), {"R", "G", "B", "A"});
        return LightMapPng(D.Lighting, kind, argb, depth, D.Request.Choices.NormalYDown);
    }

    // An OpenEXR file of the sheet's size (or ASize) with the channels
    // named, compressed on both cores.
    std::vector<uint8_t> Exr(std::vector<float>&& values, std::vector<std::string> names, int32_t size = 0) const {
        return ExrOf(std::move(values), std::move(names), size ? size : D.Request.Layout.Size);
    }
    static std::vector<uint8_t> ExrOf(std::vector<float>&& values, std::vector<std::string> names, int32_t size) {
        TExrImage image;
        image.Width = image.Height = size;
        image.Names = std::move(names);
        image.Values = std::move(values);
        return EncodeExr(image, SheetExrCompression, 2, SheetExrZipLevel);
    }

    // The frame data's entry of a file of the set.
    static TFrameDataInfo::TFile FileEntry(const TSheetFile& file) {
        TFrameDataInfo::TFile entry;
        entry.Image = BaseNameOf(file.Path);
        entry.Format = FileFormatName(file.Format);
        const bool exr = file.Format == TFileFormat::Exr;
        switch (file.Kind) {
        case TSheetOutputKind::Sheet:
            entry.ColorSpace = exr ? "linear" : "sRGB";
            entry.Range = exr ? "0..inf" : "0..1";
            entry.Holds = "the sheet: RGBA, premultiplied colour, fire past 1";
            break;
        case TSheetOutputKind::FrameData:
            entry.Holds = "this frame data";
            break;
        case TSheetOutputKind::MotionVectors:
            entry.ColorSpace = "linear";
            entry.Range = exr ? "-inf..inf" : "0..1";
            entry.Holds = "motion vectors: rg the offset to the next frame in cell widths";
            break;
        case TSheetOutputKind::LightmapRtb:
        case TSheetOutputKind::LightmapLbf:
            entry.ColorSpace = "linear";
            entry.Range = exr ? "0..inf" : "0..1";
            entry.Holds = "six-way lightmap, premultiplied (lbf: alpha holds the emission)";
            break;
        case TSheetOutputKind::EmissiveMap:
            entry.ColorSpace = "linear";
            entry.Range = exr ? "0..inf" : "0..1";
            entry.Holds = "emission, grey";
            break;
        case TSheetOutputKind::NormalMap:
            entry.ColorSpace = "linear";
            entry.Range = "0..1";
            entry.Holds = "tangent-space normals * 0.5 + 0.5";
            break;
        case TSheetOutputKind::Animation:
            entry.Holds = "the animation";
            break;
        case TSheetOutputKind::VolumeFiles:
            entry.Holds = "the gas, one volume file a frame";
            break;
        }
        return entry;
    }

    // The bytes of one file of the plan, by its kind: those made once and
    // kept (the sheet, the motion map), or made now into made.
    std::span<const uint8_t> Bytes(const TSheetFile& file, const std::string& name, std::vector<uint8_t>& made) {
        switch (file.Kind) {
        case TSheetOutputKind::Sheet:
            return SheetPng;
        case TSheetOutputKind::FrameData: {
            const std::string json = FrameData(name);
            made.assign(json.begin(), json.end());
            return made;
        }
        case TSheetOutputKind::MotionVectors:
            return MotionMap().Png;
        case TSheetOutputKind::LightmapRtb:
        case TSheetOutputKind::LightmapLbf:
        case TSheetOutputKind::EmissiveMap:
        case TSheetOutputKind::NormalMap:
            made = MapPng(*LightMapKindOf(file.Kind), file.Depth, file.Format);
            return made;
        case TSheetOutputKind::Animation:
        case TSheetOutputKind::VolumeFiles:
            break;  // made by the target's extra file that names it; the volume files by WriteSet
        }
        throw EKerbloomError("No maker for " + QuoteForMessage(file.Path) + ".");
    }

    TDrawnSheet& D;
    std::future<TMotionMap> MotionJob;
    std::optional<TMotionMap> Motion;
    std::vector<uint8_t> SheetPng;               // the sheet's file (PNG or OpenEXR), encoded once
    std::vector<std::vector<uint8_t>> Extra;     // the extra files' bytes, made once
};

} // namespace

TWrittenSheet WriteDrawnSheet(TDrawnSheet& ASheet, TSheetTimings* ATimings) {
    TStopwatch watch;
    TSheetWriter writer(ASheet);
    TWrittenSheet written = ASheet.Files ? writer.WriteExact() : writer.WriteNumbered();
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
        AContext.Textures->DeleteTexture(ResultTextureName);
        if (!AddResultTexture(*drawn->Sheet, *AContext.Textures))
            written.Error = "The sprite sheet " + QuoteForMessage(written.File) + " was written but cannot be shown in the preview.";
    }
    if (ATarget.Motion)
        *ATarget.Motion = std::move(drawn->Motion);
    if (ATarget.Lighting)
        *ATarget.Lighting = std::move(drawn->Lighting);
    if (ATimings)
        ATimings->Reload = watch.Lap();
    return written;
}
