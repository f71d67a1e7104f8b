// The work behind "Generate": renders every frame of a requested sheet
// (SheetRequest.h) into one square offscreen surface laid out as a grid of
// cells, writes it as a PNG sprite sheet with the files that go beside it
// (sheet/SheetFiles.h) and, for the window, hands it to the preview as the
// texture "explosion_result". The window calls OutputExplosion; the command
// line calls its two halves, DrawSheet and WriteDrawnSheet, so that one
// sheet is written while the next is drawn. They draw with the context,
// model and registry of the TSheetContext they are given and return what
// went wrong as the message for their caller to show (the model's checks of
// its values show their own). The drawing expects that context to be
// current and leaves it current, whatever happens.
#pragma once

#include "generator/SheetContext.h"
#include "generator/SheetRequest.h"
#include "lighting/SmokeLighting.h"
#include "platform/FileSet.h"
#include "sheet/MotionVectors.h"
#include "settings/ParameterLists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TGpBitmap;
class TPixelBuffer;

// The largest "Texturesize" accepted, whatever the driver allows: a sheet of
// 4096 x 4096 pixels already needs about half a gigabyte while it is made,
// and the largest size engines take for one animated texture is about this.
inline constexpr int32_t MaxSheetSize = 4096;

// The registry's name of the texture the window's preview shows: the last
// sheet generated.
inline constexpr const char* ResultTextureName = "explosion_result";

// What a sheet's motion vectors are computed from, kept so they can be made
// after the generation (and without GL): the simulated frames (one step past
// the sheet), the layout, the particle textures' weights, and whether the
// last frame moves on to frame 0. Field is computed once, by
// SheetMotionField, unless the generation made it already.
struct TSheetMotion {
    TFrameList Frames;
    TFrameList HalfSteps;  // the smoky type's states half a frame apart, else empty
    TSheetLayout Layout;
    std::vector<TCoverageImage> Textures;
    bool Loop = false;
    float Smoothing = 0;   // TMotionOptions::Smoothing
    TMotionField Field;
};

// The smoky type's puffs are about a cell wide and lie in many soft layers
// that move different ways; its field is smoothed over this share of a
// cell. The Explosion and Fireball types, of small particles, keep theirs
// as computed.
inline constexpr float SmokyMotionSmoothing = 0.03f;

// The motion field of the sheet, computed on first use.
const TMotionField& SheetMotionField(TSheetMotion& AMotion);

class TDrawnSheet;

// A file written in the same one write as the sheet and its companions (the
// command line's animation): its name, checked with theirs before anything
// is drawn, and its bytes, made from the drawn sheet after the companions'
// (EKerbloomError with the message when they cannot be).
struct TSheetExtraFile {
    std::string Path;
    std::string What;  // how a message names it: "the animation"
    std::function<std::vector<uint8_t>(TDrawnSheet& ASheet)> Bytes;
};

// Where the sheet goes. The sheet, its companions and the extra files are
// one write (FileSet.h): every name is checked before anything is drawn,
// and they appear together or not at all; replaced, the earlier ones stay
// as they were until the new ones are complete.
struct TSheetTarget {
    // Folder for the next free explosion<n>.png; created (one level) when
    // missing. Empty: the folder "output" in the program folder.
    std::string Folder;
    // When set, the sheet is written exactly here instead, and only if no
    // file of that name exists. The name and its folder are checked before
    // anything is drawn. Its frame data and motion vectors go beside it, under
    // the same condition.
    std::string ExactFile;
    // Whether the sheet becomes the texture "explosion_result" for the
    // preview. The command line, which has no preview, turns it off.
    bool PreviewTexture = true;
    // With ExactFile: replace existing files of the set (each name holds its
    // old file or its new one at every moment; a replaced file's
    // permission bits carry over).
    bool Overwrite = false;
    // When set, a successful generation leaves its motion here, whether or
    // not the choices write the motion-vector file: smooth animations and
    // the smooth preview blend along it.
    TSheetMotion* Motion = nullptr;
    // When set, a successful generation leaves the lighting maps it made
    // here (empty when the choices asked for none): the preview shows them.
    TSheetLighting* Lighting = nullptr;
    // Keep the motion with a drawn sheet (DrawnSheetMotion) even when the
    // choices write no motion-vector file.
    bool KeepMotion = false;
    // Written with the sheet, in this order after its companions.
    std::vector<TSheetExtraFile> Extra;
    // Tests: called at each step of the write, to make it fail there.
    TFileSetHook WriteHook;
    // Tests: the bytes free in a folder, in place of its file system's.
    std::function<std::optional<uint64_t>(const std::string& AFolder)> FreeDiskBytes;
    // When set, called on the drawing thread after every frame drawn, with
    // the frames drawn and the frames of the sheet (equal once the drawing
    // is done and the sheet goes on to be read back and written). Returning
    // false cancels: the drawing stops, nothing is written, no message is
    // shown, and "explosion_result" stays as it was.
    std::function<bool(int32_t AFramesDrawn, int32_t AFrames)> Progress;
    // The same for the simulation that comes before the frames (the
    // volumetric type's gas): its steps done of all, also called with the
    // count unchanged within a step, a few tenths of a second apart.
    std::function<bool(int32_t ASteps, int32_t AOfSteps)> StepProgress;
};

// How long each phase of the last generation took, in seconds; filled when
// the caller passes one (the benchmark does).
struct TSheetTimings {
    double Init = 0;      // reading the values and building the particles
    double Draw = 0;      // drawing every frame, until the GL has finished
    double ReadBack = 0;  // reading the surface back
    double Write = 0;     // encoding and writing the PNG file
    double Reload = 0;    // making the texture "explosion_result" of the written pixels
};

// The next name explosion<n>.png (or .exr) in AFolder for which neither that file nor
// any of its companions (sheet/SheetFiles.h) exists, n counting from 0.
// The extension is the format's; a number is taken by a set of either
// format.
std::string NextFreeSheetName(const std::string& AFolder, TFileFormat AFormat = TFileFormat::Png);

// The offscreen surface, with its GL context, that a run keeps from one
// sheet to the next of the same size: a batch then creates it once, and the
// driver builds its shaders once instead of for every sheet. The window,
// which should not hold a large surface between generations, passes none.
// Free it (Release or destruction) while the window context is current.
class TSheetSurface {
public:
    TSheetSurface() = default;
    ~TSheetSurface() { Release(); }
    TSheetSurface(const TSheetSurface&) = delete;
    TSheetSurface& operator=(const TSheetSurface&) = delete;
    void Release();

private:
    friend class TSheetSurfaceUse;
    TPixelBuffer* Buffer = nullptr;
    int32_t Size = 0;
};

// A sheet drawn and read back, and what the files beside it are made of,
// waiting to be written.
struct TDrawnSheetDeleter {
    void operator()(TDrawnSheet* ASheet) const;
};
using TDrawnSheetPtr = std::unique_ptr<TDrawnSheet, TDrawnSheetDeleter>;

// What was written: the sheet, the files beside it, and what the preview
// and the animations need to know of it; or why nothing was.
struct TWrittenSheet {
    std::string File;                     // empty when nothing of it was kept
    std::vector<std::string> Companions;  // in the order written
    TSheetLayout Layout;
    TAlphaMode Alpha = TAlphaMode::Drawn;  // of the pixels in File
    // The message for the caller to show, empty when there is none: why
    // nothing was written when File is empty, else what failed after the
    // sheet was written (its preview texture).
    std::string Error;
};

// What drawing came to: the sheet, or the message for the caller to show
// (empty when the model has shown its own, or the context has no model).
struct TDrawnSheetResult {
    TDrawnSheetPtr Sheet;
    std::string Error;
};

// The GL half of OutputExplosion, on the thread whose context (AContext's)
// is current: the checks of the target, the model built for the request,
// the drawing and the read-back, with ASurface (when given) as the
// surface. ABeforeReadBack, when given, is called between the drawing and
// the read-back: a batch waits there for the previous sheet's write, so
// that the pixels of two sheets are never held at once. No sheet: nothing
// written.
TDrawnSheetResult DrawSheet(const TSheetRequest& ARequest, const TSheetContext& AContext,
                            const TSheetTarget& ATarget, TSheetTimings* ATimings = nullptr,
                            TSheetSurface* ASurface = nullptr, const std::function<void()>& ABeforeReadBack = {});

// The pixels the sheet's file holds, rows top first.
const TGpBitmap& DrawnSheetPixels(const TDrawnSheet& ASheet);

// Whether those pixels hold colour multiplied by alpha.
bool DrawnSheetPremultiplied(const TDrawnSheet& ASheet);

// Its motion: the frames are there only when the motion was kept (motion
// vectors asked for, or the target's KeepMotion or Motion set).
TSheetMotion& DrawnSheetMotion(TDrawnSheet& ASheet);

// The other half, without GL, so that it may run on another thread while
// the next sheet is drawn: the sheet's file, then the files beside it (the
// motion vectors are computed while the sheet is encoded). The frame data
// reads the request's lists: they must not change until this returns. The
// File of the result is empty when its Error says why (nothing of it kept).
TWrittenSheet WriteDrawnSheet(TDrawnSheet& ASheet, TSheetTimings* ATimings = nullptr);

// Generates one sheet: DrawSheet, WriteDrawnSheet and, when the target
// asks, the texture "explosion_result" in AContext's registry. The File of
// the result is empty when nothing was written ("explosion_result"
// unchanged); its Error is the message to show either way. A companion that cannot be written takes
// the sheet with it (nothing of the set is written), and the generation
// reports the failure.
TWrittenSheet OutputExplosion(const TSheetRequest& ARequest, const TSheetContext& AContext,
                              const TSheetTarget& ATarget = {}, TSheetTimings* ATimings = nullptr);
