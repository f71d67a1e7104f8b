#include "explosion/SpriteSheetGenerator.h"

#include "explosion/AlphaModes.h"
#include "explosion/Explosion.h"
#include "explosion/FrameData.h"
#include "explosion/FrameDrawing.h"
#include "explosion/KerbloomState.h"
#include "explosion/Random.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <memory>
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
        throw EConvertError("'" + text + "' is not a valid integer value for \"Texturesize\".");
    return value;
}

// Puts the window context back and releases the pixel buffer, on every path
// out of a generation once the buffer exists, so the preview keeps working.
class TPixelBufferScope {
public:
    explicit TPixelBufferScope(TPixelBuffer* buffer) { PixelBuffer = buffer; }
    ~TPixelBufferScope() {
        if (PixelBuffer) {
            PixelBuffer->Disable();
            // The buffer's texture name lives in the window context.
            if (PixelBuffer->TextureID)
                kgl::glDeleteTextures(1, &PixelBuffer->TextureID);
            delete PixelBuffer;
            PixelBuffer = nullptr;
        }
    }
    TPixelBufferScope(const TPixelBufferScope&) = delete;
    TPixelBufferScope& operator=(const TPixelBufferScope&) = delete;
};

// Simulates the whole animation first, then draws it: the frame list is
// what every output of the sheet is made from.
TFrameList DrawFrames(const TSheetLayout& layout) {
    const int32_t numFrames = layout.Cells * layout.Cells;
    const float timeStep = Explosion->_Type == etExplosion ? TimeFactor : 1.0f;
    TFrameList frames = Explosion->MakeFrameList(numFrames, timeStep);
    DrawFrameList(frames, layout);
    return frames;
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
    ShowNotGenerated("Cannot create the folder \"" + folder + "\": " + std::strerror(errno));
    return false;
}

} // namespace

std::string NextFreeSheetName(const std::string& AFolder) {
    for (int64_t n = 0;; ++n) {
        std::string name = JoinPath(AFolder, "explosion" + std::to_string(n) + ".png");
        // A number is free only when neither the sheet nor its frame data
        // exists, so a pair never mixes two sheets.
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && ::lstat(FrameDataFileName(name).c_str(), &st) != 0)
            return name;
    }
}

std::string OutputExplosion(TParameterLists& AParams, const TSheetTarget& ATarget, TSheetTimings* ATimings) {
    TSheetTimings timings;
    TStopwatch watch;
    if (!Explosion || !TextureManager)
        return {};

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
        return {};
    }

    const int32_t size = ParseTextureSize(ValueByKey(AParams, plGlobal, "Texturesize"));
    if (size > MaxTextureSize) {
        const std::string t = std::to_string(size);
        ShowErrorMessage(JoinMessageLines(
            {"Your OpenGL implementation (i.e. graphics card) does not support a texture resolution of \"" + t + "x" +
                 t + "\"!",
             "Please select a lower resolution."}));
        return {};
    }
    if (size <= 0) {
        ShowNotGenerated("Please enter a texture size of at least 1 pixel for \"Texturesize\"!");
        return {};
    }

    TSheetChoices choices;
    TSheetLayout layout;
    if (!ReadSheetChoices(AParams.Options, choices) || !MakeLayout(AParams, choices, grid->Cells, size, layout))
        return {};

    // Before Init draws from it: the seed that reproduces this sheet.
    uint64_t seedValue = 0;
    const bool seedKnown = FreshRandomSeed(seedValue);

    watch.Lap();
    if (!Explosion->Init(static_cast<uint16_t>(AParams.TypeIndex())))
        return {};
    timings.Init = watch.Lap();

    auto* buffer = new TPixelBuffer(size, size, WindowDC, WindowRC, false, false);
    TPixelBufferScope scope(buffer);
    if (!buffer->Handle) {
        ShowNotGenerated("Could not create an offscreen surface of " + std::to_string(size) + "x" + std::to_string(size) +
                         " pixels.");
        return {};
    }
    buffer->Enable();
    const TFrameList frames = DrawFrames(layout);
    kgl::glFinish();
    timings.Draw = watch.Lap();

    // The surface is read once; only the file is retried under a new name.
    const std::unique_ptr<TGpBitmap> sheet = ReadFramebufferToBitmap(true);
    TGuid pngEncoder{};
    if (!sheet || FindEncoderByMimeType("image/png", pngEncoder) < 0) {
        ShowNotGenerated("Could not read back the rendered sprite sheet.");
        return {};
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
    // The sheet first, then its frame data, each only where no file stands;
    // when the frame data cannot be written the new sheet goes again, so no
    // frame data ever stands without its sheet or beside another one.
    std::string dataError;
    auto writeNew = [&](const std::string& name) {
        if (SaveImageToFile(*sheet, name, pngEncoder, TSaveMode::smCreateNew) != TGpStatus::gsOk)
            return false;
        if (!choices.FrameData)
            return true;
        const std::string dataFile = FrameDataFileName(name);
        TFrameDataInfo info;
        info.Image = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        info.Size = size;
        info.Cells = grid->Cells;
        info.Flip = layout.Flip;
        info.Choices = choices;
        if (seedKnown)
            info.Seed = seedValue;
        info.Type = AParams.TypeIndex();
        const std::string json = FrameDataJson(info, AParams, *Explosion);
        bool written = false;
        try {
            written = dataFile != name && WriteNewFileAtomically(dataFile, json.data(), json.size());
            dataError = "it exists already";
        } catch (const EKerbloomError& e) {
            dataError = e.what();
        }
        if (!written)
            ::unlink(name.c_str());
        return written;
    };

    std::string file;
    if (!ATarget.ExactFile.empty()) {
        file = ATarget.ExactFile;
        if (choices.FrameData && (FrameDataFileName(file) == file || FileExists(FrameDataFileName(file)))) {
            ShowNotGenerated("Could not write the frame data \"" + FrameDataFileName(file) +
                             "\" beside the sprite sheet: a file of that name exists already.");
            return {};
        }
        if (!writeNew(file)) {
            if (!dataError.empty())
                ShowNotGenerated("Could not write the frame data \"" + FrameDataFileName(file) + "\" (" + dataError +
                                 "); the sprite sheet was not kept.");
            else
                ShowNotGenerated("Could not write the sprite sheet \"" + file + "\" (it exists already, or the folder cannot be written).");
            return {};
        }
    } else {
        const std::string folder = ATarget.Folder.empty() ? JoinPath(ProgramFolder(), "output") : ATarget.Folder;
        if (!EnsureFolder(folder))
            return {};
        // Another program may take a name between the look-up and the
        // write; the exclusive write then fails and the next name is tried.
        bool written = false;
        for (int attempt = 0; attempt < 100 && !written; ++attempt) {
            file = NextFreeSheetName(folder);
            dataError.clear();
            written = writeNew(file);
            if (!written && !FileExists(file) && !FileExists(FrameDataFileName(file)))
                break;
        }
        if (!written) {
            if (!dataError.empty())
                ShowNotGenerated("Could not write the frame data \"" + FrameDataFileName(file) + "\" (" + dataError +
                                 "); the sprite sheet was not kept.");
            else
                ShowNotGenerated("Could not write the sprite sheet \"" + file + "\".");
            return {};
        }
    }

    timings.Write = watch.Lap();

    TextureManager->DeleteTexture(kResultTexture);
    if (TextureManager->AddTexture(file, kResultTexture, true) == InvalidTextureIndex)
        ShowErrorMessage("The sprite sheet \"" + file + "\" was written but cannot be shown in the preview.");
    timings.Reload = watch.Lap();
    if (ATimings)
        *ATimings = timings;
    return file;
}
