// The table of a sheet's outputs and the plan its choices make of it.
#include "settings/SheetOutputs.h"

#include "settings/SheetOptions.h"

#include <algorithm>
#include <charconv>

namespace {

// Png stands first because PlanSheetOutputs takes Formats[0] unless OpenEXR is both asked for and
// listed. A row with this list therefore follows the format choice, while rows with other lists
// keep their own first format.
constexpr TFileFormat kImage[] = {TFileFormat::Png, TFileFormat::Exr};
constexpr TFileFormat kJson[] = {TFileFormat::Json};
constexpr TFileFormat kAnimationFormats[] = {TFileFormat::WebP, TFileFormat::Gif, TFileFormat::Apng};
constexpr TFileFormat kVolumeFormats[] = {TFileFormat::Vdb};

// For rows without a depth key, where DepthOf returns the first entry.
constexpr int32_t k8Bits[] = {8};
// The first entry is DepthOf's fallback, so the order sets the default: "8" gives 8, but "12",
// which is not listed, gives 16.
constexpr int32_t kMotionDepths[] = {16, 8};
// The same two depths the other way round, so text that names neither gives 8.
constexpr int32_t kLightmapDepths[] = {8, 16};

// One key, two items, one checked: leaving either takes the other format.
// The command line has the one option with its value.
constexpr TOutputChoice kSheetChoices[] = {
    {OptFormat, "--format", "png|exr",  nullptr,
     "png (default) or exr: the sheet and every map as OpenEXR, half\n"
     "floats, linear, premultiplied, ZIP-compressed, the fire's emission kept\n"
     "past 1 (the motion vectors as the offsets themselves); implied by\n"
     "--output NAME.exr",
     "Format: PNG", "png", "exr"},
    {OptFormat, nullptr, nullptr, nullptr, nullptr, "Format: OpenEXR", "exr", "png"},
};

// The switch stores "0" where the other switches in these tables store "1", because it takes an
// output away instead of adding one.
constexpr TOutputChoice kFrameDataChoices[] = {
    {OptFrameData, "--no-frame-data", nullptr, "0",
     "do not write the frame-data file explosion<n>.json beside the sheet",
     "Frame data", "1", "0"},
};

// The first key decides whether the map is planned and the third its depth; the v direction does
// not reach the plan. The depth item stores "8" when checked and "16" when not, both entries of
// kMotionDepths, so DepthOf finds either.
constexpr TOutputChoice kMotionChoices[] = {
    {OptMotionVectors, "--motion-vectors", nullptr, "1",
     "also write explosion<n>_mv.png: the exact motion of every texel to the\n"
     "next frame, in cell widths, for flipbook blending in engines (R = u,\n"
     "G = v, 0.5 = still, scaled by the frame data's motionVectors.scale)",
     "Motion vectors", "1", "0"},
    {OptMotionFlipY, "--mv-flip-y", nullptr, "1",
     "motion-vector v pointing down instead of up",
     "Motion vectors: v down", "1", "0"},
    {OptMotionDepth, "--mv-depth", "N",  nullptr,
     "16 (default) or 8 bits per channel of the motion-vector map",
     "Motion vectors: 8 bits", "8", "16"},
};

// The depth item works the other way round from the motion vectors' one: checked stores "16",
// unchecked "8", the first entry of kLightmapDepths.
constexpr TOutputChoice kLightmapChoices[] = {
    {OptLightmaps, "--lightmaps", nullptr, "1",
     "also write explosion<n>_rtb.png (R lit from the right, G from\n"
     "the top, B from behind, A the sheet's alpha) and explosion<n>_lbf.png\n"
     "(R left, G bottom, B front, A emission): six-way lightmaps, linear,\n"
     "premultiplied by alpha (the additive types: alpha and emission only)",
     "Six-&way lightmaps", "1", "0"},
    {OptLightmapDepth, "--lightmap-depth", "N", nullptr,
     "8 (default) or 16 bits per channel of the lightmaps",
     "Lightmaps: 1&6 bits", "16", "8"},
};

constexpr TOutputChoice kEmissiveChoices[] = {
    {OptEmissiveMap, "--emissive-map", nullptr, "1",
     "also write explosion<n>_emissive.png: the fire's brightness\n"
     "times its coverage, grey, linear, for recolouring by a gradient",
     "Emiss&ive map", "1", "0"},
};

// The y choice alters neither format nor depth, so a planned output carries no trace of it; code
// that needs the direction has to read OptNormalY itself.
constexpr TOutputChoice kNormalChoices[] = {
    {OptNormalMap, "--normal-map", nullptr, "1",
     "also write explosion<n>_normal.png: tangent-space normals of\n"
     "the smoke and fire, flat (0.5, 0.5, 1) where the sheet is empty",
     "&Normal map", "1", "0"},
    {OptNormalY, "--normal-y", "up|down", nullptr,
     "the normal map's green channel: up (default; +Y up the image) or down",
     "Normal map: &y down", "down", "up"},
};

// The row of this choice lists Vdb alone and no depths, so it is planned as Vdb with depth 0 even
// when the sheet is asked for as exr.
constexpr TOutputChoice kVolumeChoices[] = {
    {OptVolumeFiles, "--volume-files", nullptr, "1",
     "with --type volumetric: also write the gas of every frame as\n"
     "explosion<n>_vdb/explosion<n>_0000.vdb, ... (OpenVDB grids \"density\",\n"
     "\"temperature\", \"flame\" and \"vel\"; sheet units, y up)",
     "Volume files (OpenVDB)", "1", "0"},
};

// Kind, what, wanted by, suffix, extension, formats, depth key, depths,
// frame-data map, "Show" item and place, names the others, choices.
const TSheetOutput kOutputs[] = {
    {TSheetOutputKind::Sheet, nullptr, nullptr, nullptr, nullptr, kImage, nullptr, k8Bits, nullptr,
     "&Sheet", 0, false, kSheetChoices},
    {TSheetOutputKind::FrameData, nullptr, OptFrameData, nullptr, ".json", kJson, nullptr, {}, nullptr,
     nullptr, -1, true, kFrameDataChoices},
    {TSheetOutputKind::MotionVectors, nullptr, OptMotionVectors, "_mv", nullptr, kImage,
     OptMotionDepth, kMotionDepths, nullptr, "&Motion vectors", 5, false, kMotionChoices},
    // Both lightmaps come with one choice: the rtb row carries it.
    {TSheetOutputKind::LightmapRtb, nullptr, OptLightmaps, "_rtb", nullptr, kImage, OptLightmapDepth,
     kLightmapDepths, "lightmap", "Lightmap &RTB", 1, false, kLightmapChoices},
    {TSheetOutputKind::LightmapLbf, nullptr, OptLightmaps, "_lbf", nullptr, kImage, OptLightmapDepth,
     kLightmapDepths, "lightmap", "Lightmap &LBF", 2, false, {}},
    // The emission follows the lightmaps' depth.
    {TSheetOutputKind::EmissiveMap, nullptr, OptEmissiveMap, "_emissive", nullptr, kImage,
     OptLightmapDepth, kLightmapDepths, "emissive", "&Emissive", 3, false, kEmissiveChoices},
    // Normal maps keep 8 bits, as engines take them.
    {TSheetOutputKind::NormalMap, nullptr, OptNormalMap, "_normal", nullptr, kImage, nullptr, k8Bits,
     "normal", "&Normals", 4, false, kNormalChoices},
    {TSheetOutputKind::Animation, "the animation", nullptr, nullptr, nullptr, kAnimationFormats, nullptr, k8Bits,
     nullptr, nullptr, -1, false, {}},
    {TSheetOutputKind::VolumeFiles, "the volume file", OptVolumeFiles, "_vdb", nullptr, kVolumeFormats, nullptr,
     {}, nullptr, nullptr, -1, false, kVolumeChoices},
};

// Compares numbers only, so the rows must also name different kinds. The count comes from the
// enum's last value: a kind added after VolumeFiles has to take its place in SheetOutputKindCount
// too.
static_assert(std::size(kOutputs) == SheetOutputKindCount, "one row per kind");

// The result is 0 or one of the row's own depths, whatever the option's text says.
int32_t DepthOf(const TSheetOutput& output, const TSheetOptions& options) {
    // Has to come first: the frame data and the volume files have no entry that Depths[0] could
    // read.
    if (output.Depths.empty())
        return 0;
    if (!output.DepthKey)
        return output.Depths[0];
    const std::string& text = options.Value(output.DepthKey);
    int32_t depth = 0;
    // On text without a leading number, or one too large for 32 bits, from_chars throws nothing
    // and leaves depth at 0, which no row lists, so the fallback below applies.
    std::from_chars(text.data(), text.data() + text.size(), depth);
    return std::find(output.Depths.begin(), output.Depths.end(), depth) != output.Depths.end() ? depth
                                                                                             : output.Depths[0];
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enum values can point to a
// format added without a name. The empty text is left for values outside the enum.
const char* FileFormatName(TFileFormat AFormat) {
    switch (AFormat) {
    case TFileFormat::Png: return "png";
    case TFileFormat::Json: return "json";
    case TFileFormat::WebP: return "webp";
    case TFileFormat::Gif: return "gif";
    case TFileFormat::Apng: return "apng";
    case TFileFormat::Exr: return "exr";
    case TFileFormat::Vdb: return "vdb";
    }
    return "";
}

// The span views a constant table that lives as long as the program, so callers may keep it and
// pointers into its rows.
std::span<const TSheetOutput> SheetOutputs() {
    return kOutputs;
}

const TSheetOutput& SheetOutput(TSheetOutputKind AKind) {
    for (const TSheetOutput& output : kOutputs)
        if (output.Kind == AKind)
            return output;
    return kOutputs[0];  // not reached: every kind has its row (static_assert above)
}

// The comparison is exact: "exr" gives Exr, while "EXR" or an empty text gives Png.
TFileFormat SheetFormatOf(const std::string& AText) {
    return AText == "exr" ? TFileFormat::Exr : TFileFormat::Png;
}

// Meant for image formats only, since anything but Exr, Json included, yields ".png".
const char* SheetExtension(TFileFormat AFormat) {
    return AFormat == TFileFormat::Exr ? ".exr" : ".png";
}

// With format "exr", motion vectors at depth "8" and frame data on, the plan is Sheet Exr 16,
// MotionVectors Exr 16, FrameData Json 0.
std::vector<TPlannedOutput> PlanSheetOutputs(const TSheetOptions& AOptions) {
    std::vector<TPlannedOutput> plan;
    const TFileFormat asked = SheetFormatOf(AOptions.Value(OptFormat));
    auto add = [&](const TSheetOutput& output) {
        // False for the frame data and the volume files under "exr", which sends them to their own
        // first format.
        const bool takes = std::find(output.Formats.begin(), output.Formats.end(), asked) != output.Formats.end();
        // For "png" an image row also passes the search, but has to reach the other branch, where
        // its depth option counts.
        if (takes && asked == TFileFormat::Exr)
            plan.push_back({output.Kind, asked, 16});  // half floats, whatever depth the PNG would have
        else
            plan.push_back({output.Kind, output.Formats[0], DepthOf(output, AOptions)});
    };
    // Added by hand because its WantKey is null and the loop below skips such rows. The
    // animation's is null as well, which keeps it out of the plan.
    add(SheetOutput(TSheetOutputKind::Sheet));
    // Two passes over the table: first the rows that name no other file, then those that do. The
    // frame data, second in the table, so ends up last, and the others keep their table order.
    for (bool last : {false, true})
        for (const TSheetOutput& output : kOutputs)
            if (output.WantKey && output.NamesOthers == last && IsSwitchOnText(AOptions.Value(output.WantKey)))
                add(output);
    return plan;
}
