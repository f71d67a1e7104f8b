// Reading a sheet's request: every check that needs no drawing, in the
// order the user learns of problems.
#include "generator/SheetRequest.h"

#include "generator/SpriteSheetGenerator.h"
#include "lighting/SmokeLighting.h"
#include "platform/Errors.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "settings/Parameters.h"
#include "settings/SmokeList.h"
#include "textures/glTextureManager.h"
#include "volume/Volumetric.h"

#include <algorithm>
#include <charconv>

namespace {

void ShowNotGenerated(const std::string& firstLine) {
    ShowErrorMessage(JoinMessageLines({firstLine, NoTextureGeneratedLine}));
}

// Both particle textures must be there before anything is drawn: binding
// an unknown name does nothing, and the sheet would show whatever texture
// was bound last. A texture named by its path is loaded here.
bool ParticleTexturesReady(const TParticleTextureNames& names, TTextureManager& registry) {
    std::string error;
    for (const std::string* name : {&names.BaseTexture, &names.SparkTexture})
        if (!registry.EnsureTexture(*name, error)) {
            ShowErrorMessage(error);
            return false;
        }
    return true;
}

bool ReadGrid(const TParameterLists& lists, TSheetRequest& request) {
    request.GridChecked = true;
    request.Grid = FindGridSize(ValueByKey(lists, plGlobal, "Gridsize"));
    if (!request.Grid) {
        ShowNotGenerated("Please select a grid size of " + GridSizeChoices() + " for \"Gridsize\"!");
        return false;
    }
    return true;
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

// Megabytes (10^6 bytes) rounded up, as the message gives them.
std::string Megabytes(uint64_t bytes) {
    return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// Address space a run reserves beyond the memory it uses, which a limit
// on it (ulimit -v) counts: its threads' stacks and the C library's heaps
// for them (64 MiB each). Measured at 130 to 180 MiB more than the memory
// used; part of it is reserved before the check already.
constexpr uint64_t kAddressSpaceReserve = uint64_t(96) << 20;

// The cells along a side of the volumetric type's gas grid, as the model
// will read them; a value it will refuse counts as the default.
int32_t RequestVoxels(const TSheetRequest& ARequest) {
    const TSmokeRow& row = SmokeParameterRows[srVoxels - 1];
    float value = 0;
    if (!ARequest.Lists || !ReadSmokeRowValue(row, ARequest.Lists->Options.Value(row.SettingsKey), value, false))
        return DefaultVolumeVoxels;
    return std::clamp(static_cast<int32_t>(value), MinVolumeVoxels, MaxVolumeVoxels);
}

int32_t RequestFrames(const TSheetRequest& ARequest) {
    const int32_t cells = ARequest.Grid ? ARequest.Grid->Cells : ARequest.Layout.Cells;
    return std::max(cells, 0) * std::max(cells, 0);
}

// Whether ANeed bytes are available for a sheet of ASize; a message when not.
// The volumetric type's gas, when it alone is what does not fit, is named
// with what makes it smaller: a lower resolution would not help.
bool FitsInMemory(const TSheetRequest& request, int32_t size, uint64_t need) {
    const uint64_t available = AvailableMemoryBytes(kAddressSpaceReserve);
    if (need <= available)
        return true;
    if (request.Type == etVolumetric) {
        const int32_t voxels = RequestVoxels(request), frames = RequestFrames(request);
        const uint64_t gas = VolumeMemoryNeed(voxels, frames);
        if (need - gas <= available) {
            ShowErrorMessage(JoinMessageLines(
                {"A volumetric gas of " + std::to_string(voxels) + " voxels and " + std::to_string(frames) +
                     " frames needs about " + Megabytes(need) + " of memory, but only " + Megabytes(available) +
                     " are available!",
                 "Please select fewer voxels or a smaller grid, or close other programs."}));
            return false;
        }
    }
    const std::string t = std::to_string(size);
    ShowErrorMessage(JoinMessageLines({"A texture resolution of \"" + t + "x" + t + "\" needs about " + Megabytes(need) +
                                           " of memory, but only " + Megabytes(available) + " are available!",
                                       "Please select a lower resolution or close other programs."}));
    return false;
}

bool ReadSheetSize(const TParameterLists& lists, int32_t maxTextureSize, int32_t& size) {
    size = ParseTextureSize(ValueByKey(lists, plGlobal, "Texturesize"));
    const std::string t = std::to_string(size);
    if (size > maxTextureSize) {
        ShowErrorMessage(JoinMessageLines(
            {"Your OpenGL implementation (i.e. graphics card) does not support a texture resolution of \"" + t + "x" +
                 t + "\"!",
             "Please select a lower resolution."}));
        return false;
    }
    if (size <= 0) {
        ShowNotGenerated("Please enter a texture size of at least 1 pixel for \"Texturesize\"!");
        return false;
    }
    if (size > MaxSheetSize) {
        ShowNotGenerated("Please enter a texture size from 1 to " + std::to_string(MaxSheetSize) +
                         " pixels for \"Texturesize\"!");
        return false;
    }
    return true;
}

// Checked once the choices are read, with everything they ask for, so that
// a request has one figure whatever the limit it meets.
bool SheetFits(const TSheetRequest& request, int32_t size) {
    TSheetRequest sized = request;
    sized.Layout.Size = size;
    return FitsInMemory(sized, size, SheetMemoryNeed(sized));
}

// The layout of the sheet from the checked choices, or false after a
// message when its cells, less the margin, leave too little to draw into.
bool MakeLayout(const TSheetRequest& request, int32_t size, TSheetLayout& layout) {
    const TSheetChoices& choices = request.Choices;
    layout.Cells = request.Grid->Cells;
    layout.Size = size;
    layout.Flip = request.Lists->Flip();
    layout.Clip = choices.ClipCells || choices.CellMargin > 0;
    layout.Margin = choices.CellMargin;
    const std::string problem = CellSizeProblem(size, layout.Cells, choices.CellMargin);
    if (!problem.empty()) {
        ShowNotGenerated(problem);
        return false;
    }
    return true;
}

} // namespace

bool ReadSheetRequest(const TParameterLists& ALists, const TParticleTextureNames& ATextures,
                      const TSheetContext& AContext, TSheetRequest& ARequest) {
    ARequest = TSheetRequest{};
    ARequest.Lists = &ALists;
    ARequest.Type = ALists.TypeIndex();
    ARequest.Textures = ATextures;
    if (!AContext.Textures || !ParticleTexturesReady(ATextures, *AContext.Textures))
        return false;
    int32_t size = 0;
    return ReadGrid(ALists, ARequest) && ReadSheetSize(ALists, AContext.MaxTextureSize, size) &&
           ReadSheetChoices(ALists.Options, ARequest.Choices) && SheetFits(ARequest, size) &&
           MakeLayout(ARequest, size, ARequest.Layout);
}

float ModelTimeStep(const TSheetRequest& ARequest) {
    return ARequest.Type == etExplosion && ARequest.Grid ? ARequest.Grid->TimeStep : 1.0f;
}

TLitOutputs LitOutputsOf(const TSheetRequest& ARequest) {
    const TSheetChoices& c = ARequest.Choices;
    const bool lightmaps = c.Wants(TSheetOutputKind::LightmapRtb) || c.Wants(TSheetOutputKind::LightmapLbf);
    // The lbf map's alpha is the emission.
    const bool emission = c.Wants(TSheetOutputKind::LightmapLbf) || c.Wants(TSheetOutputKind::EmissiveMap);
    // The volumetric type's gas takes the place of the lit smoke's layer.
    return {ARequest.Type == etSmokyExplosion || ARequest.Type == etVolumetric, lightmaps, emission,
            c.Wants(TSheetOutputKind::NormalMap)};
}

uint64_t SheetDiskNeed(const TSheetRequest& ARequest) {
    const int32_t size = std::max(ARequest.Layout.Size, 0);
    const uint64_t pixels = static_cast<uint64_t>(size) * static_cast<uint64_t>(size);
    uint64_t raw = 0;
    for (const TPlannedOutput& output : ARequest.Choices.Outputs) {
        switch (output.Kind) {
        case TSheetOutputKind::Sheet:
        case TSheetOutputKind::MotionVectors:
        case TSheetOutputKind::LightmapRtb:
        case TSheetOutputKind::LightmapLbf:
        case TSheetOutputKind::EmissiveMap:
        case TSheetOutputKind::NormalMap:
            raw += pixels * 4 * static_cast<uint64_t>(std::max(output.Depth, 0)) / 8;
            break;
        case TSheetOutputKind::FrameData:
        case TSheetOutputKind::Animation:
        case TSheetOutputKind::VolumeFiles:
            break;
        }
    }
    // Deflate, which both formats' compression is, makes no less than
    // 1/1032 of its input (258 bytes in two bits at best); a volume
    // file with every cell inactive still holds its grids' headers (about
    // 2.5 KB). Anything less is a disk that cannot hold the set at all.
    uint64_t need = raw / 1032;
    if (ARequest.Choices.Wants(TSheetOutputKind::VolumeFiles))
        need += static_cast<uint64_t>(RequestFrames(ARequest)) * 2048;
    return need;
}

std::string SheetDiskSpaceProblem(const TSheetRequest& ARequest, const std::string& AFolder, uint64_t AFreeBytes) {
    const uint64_t need = SheetDiskNeed(ARequest);
    if (need <= AFreeBytes)
        return {};
    // Small figures in kB, so that the two never read the same; the need
    // rounded up, the free space down.
    const uint64_t unit = need < 10000000 ? 1000 : 1000000;
    const char* name = unit == 1000 ? " kB" : " MB";
    return JoinMessageLines({"The files of this sheet need at least " + std::to_string((need + unit - 1) / unit) +
                                 name + " of disk space in " + QuoteForMessage(AFolder) + ", but only " +
                                 std::to_string(AFreeBytes / unit) + name + " are free!",
                             "Please free some space or choose another folder.", NoTextureGeneratedLine});
}

uint64_t SheetMemoryNeed(const TSheetRequest& ARequest) {
    const int32_t size = std::max(ARequest.Layout.Size, 0);
    const uint64_t pixels = static_cast<uint64_t>(size) * static_cast<uint64_t>(size);
    const TSheetChoices& c = ARequest.Choices;
    // Bytes a pixel, as the peak resident size of whole kerbloom-cli runs
    // grows with the sheet (1024² to 4096²): 13 for the surface and its
    // depth, the read-back and the PNG; 36 for the motion field, its map
    // and its file; 19 more for 16-bit maps while they are encoded. A fixed
    // 16 MiB for the particles, the frame list and the driver's own.
    uint64_t perPixel = 13;
    perPixel += c.Wants(TSheetOutputKind::MotionVectors) ? 36 : 0;
    const bool lightmaps = c.Wants(TSheetOutputKind::LightmapRtb) || c.Wants(TSheetOutputKind::LightmapLbf);
    perPixel += lightmaps && c.DepthOf(TSheetOutputKind::LightmapRtb) == 16 ? 19 : 0;
    // OpenEXR: the surface's float buffer (16), its read-back and the first
    // layer as floats (32), and one image of floats, its halves and its
    // file at a time while the set is encoded (28).
    perPixel += c.SheetFormat() == TFileFormat::Exr ? 76 : 0;
    const uint64_t gas =
        ARequest.Type == etVolumetric ? VolumeMemoryNeed(RequestVoxels(ARequest), RequestFrames(ARequest)) : 0;
    return pixels * perPixel + LightingMemoryNeed(size, LitOutputsOf(ARequest)) + gas + (uint64_t(16) << 20);
}
