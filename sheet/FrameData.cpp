/*
 * Builds the text of a sheet's frame data as one JSON document, without writing a file.
 * FrameDataJson owns the only TJsonWriter and hands it to the helpers in turn; each appends to
 * whatever object is open at that moment, so the order of the calls fixes both the order of the
 * keys and their nesting. Every object or array a helper begins it must also end, or all that
 * follows lands at the wrong level. Frame rectangles come from the sheet layout, and the settings
 * from the parameter lists and sheet options.
 */
#include "sheet/FrameData.h"

#include "sheet/SheetLayout.h"
#include "sheet/JsonWriter.h"
#include "settings/GridSizes.h"
#include "settings/SettingsFile.h"

#include "KerbloomVersion.h"

#include <cstdio>


namespace {

const char* const kApp = "Kerbloom";

// Cuts at the last dot only: "a.b.png" gives "a.b". A name without a dot, or whose only dot is its
// first character, stays whole, so the result is empty only for an empty name.
std::string Stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Without the position only w and h are written, for entries that state a size and not a place.
void Rect(TJsonWriter& json, const char* key, const TPixelRect& r, bool withPosition) {
    json.Key(key);
    json.BeginObject();
    if (withPosition) {
        json.Key("x");
        json.Integer(r.X);
        json.Key("y");
        json.Integer(r.Y);
    }
    json.Key("w");
    json.Integer(r.W);
    json.Key("h");
    json.Integer(r.H);
    json.EndObject();
}

void Pair(TJsonWriter& json, const char* key, const char* first, int32_t a, const char* second, int32_t b) {
    json.Key(key);
    json.BeginObject();
    json.Key(first);
    json.Integer(a);
    json.Key(second);
    json.Integer(b);
    json.EndObject();
}

// One parameter list as the settings file stores it, with its texture name.
void ListSettings(TJsonWriter& json, const char* key, const TParameterLists& params, TParameterList list,
                  const std::string* texture) {
    json.Key(key);
    json.BeginObject();
    // Null for the global list, which has no texture; the key is then left out.
    if (texture) {
        json.Key("Texture");
        json.String(*texture);
    }
    // Rows count from 1, so the last one is RowCount itself. Values go out as the strings the list
    // holds, not as numbers, so no digits are lost or reformatted.
    for (int32_t row = 1; row <= params.RowCount(list); ++row) {
        json.Key(params.Key(list, row));
        json.String(params.Value(list, row));
    }
    json.EndObject();
}

} // namespace

// A grid size missing from the table gives 0 frames per second. Types other than etExplosion play
// at the share SlowTypePreviewShare of the grid's speed.
double PreviewFramesPerSecond(int32_t ACells, int32_t AType) {
    // The preview plays its grid's cells per second of frame time.
    const TGridSize* grid = GridSizeOfCells(ACells);
    const double speed = grid ? grid->PreviewSpeed : 0;
    return AType == etExplosion ? speed : speed * SlowTypePreviewShare;
}

namespace {

// "frames": one entry per cell in frame order, named after the image.
void WriteFrames(TJsonWriter& json, const TFrameDataInfo& info) {
    // Size, Cells and Flip must be those the sheet was drawn with, since the rectangles are
    // computed from them and not read from the image.
    TSheetLayout layout;
    layout.Cells = info.Cells;
    layout.Size = info.Size;
    layout.Flip = info.Flip;
    const std::string stem = Stem(info.Image);
    json.Key("frames");
    json.BeginObject();
    // With 4 cells a side k runs from 0 to 15, and explosion1.png gets the frames explosion1_000
    // to explosion1_015.
    for (int32_t k = 0; k < info.Cells * info.Cells; ++k) {
        const TPixelRect cell = FrameCellRect(layout, k);
        // Room for the underscore, the longest 32-bit number and the closing zero. The width of 3
        // is a minimum: frame 1000 would become _1000.
        char number[16];
        std::snprintf(number, sizeof number, "_%03d", k);
        json.Key(stem + number);
        json.BeginObject();
        Rect(json, "frame", cell, true);
        json.Key("rotated");
        json.Bool(false);
        json.Key("trimmed");
        json.Bool(false);
        // Every frame fills its whole cell, so its place within the source starts at 0, 0 and the
        // source size equals the cell, in keeping with "trimmed" being false.
        Rect(json, "spriteSourceSize", {0, 0, cell.W, cell.H}, true);
        Rect(json, "sourceSize", cell, false);
        json.EndObject();
    }
    json.EndObject();
}

// The sheet's description that sprite-sheet loaders read.
void WriteSheetDescription(TJsonWriter& json, const TFrameDataInfo& info) {
    json.Key("app");
    json.String(kApp);
    json.Key("version");
    json.String(KerbloomVersionString);
    json.Key("image");
    json.String(info.Image);
    json.Key("format");
    json.String(info.PixelFormat);
    Rect(json, "size", {0, 0, info.Size, info.Size}, false);
    json.Key("scale");
    json.String("1");
}

// Grid, frame order, rate and the choices that shaped the pixels.
void WriteFlipbookGrid(TJsonWriter& json, const TFrameDataInfo& info) {
    json.Key("columns");
    json.Integer(info.Cells);
    json.Key("rows");
    json.Integer(info.Cells);
    json.Key("frameCount");
    json.Integer(info.Cells * info.Cells);
    json.Key("order");
    json.BeginObject();
    json.Key("firstFrame");
    // Depends on the same Flip that WriteFrames gives the layout, so the described order and the
    // rectangles agree; "rows" below must change with it.
    json.String(info.Flip ? "bottom-left" : "top-left");
    json.Key("withinRow");
    json.String("left-to-right");
    json.Key("rows");
    json.String(info.Flip ? "bottom-to-top" : "top-to-bottom");
    json.EndObject();
    json.Key("fps");
    json.Real(PreviewFramesPerSecond(info.Cells, info.Type));
    json.Key("alpha");
    json.String(AlphaModeName(info.Choices.Alpha));
    json.Key("clipped");
    // A margin counts as clipping too: with ClipCells off and a margin of 2 this is still true.
    json.Bool(info.Choices.ClipCells || info.Choices.CellMargin > 0);
    json.Key("margin");
    json.Integer(info.Choices.CellMargin);
    json.Key("seed");
    if (info.Seed)
        json.String(std::to_string(*info.Seed));  // 64 bits: more than a JSON number keeps exactly
    else
        json.Null();
    json.Key("type");
    // The range check guards the lookup in the name table. A type outside it is written as its
    // number, so readers may meet a string or an integer here.
    if (info.Type >= 0 && info.Type < static_cast<int32_t>(std::size(ExplosionTypeNames)))
        json.String(ExplosionTypeNames[info.Type]);
    else
        json.Integer(info.Type);
}

// Every setting as the settings file stores it.
void WriteSettings(TJsonWriter& json, const TParameterLists& params, const TParticleTextureNames& textures) {
    json.Key("settings");
    json.BeginObject();
    ListSettings(json, "global", params, plGlobal, nullptr);
    ListSettings(json, "base", params, plBase, &textures.BaseTexture);
    ListSettings(json, "spark", params, plSpark, &textures.SparkTexture);
    const std::vector<std::string> lines = SettingsLines(params, textures);
    json.Key("type");
    // 17 and 18 are positions, counted from 0, in what SettingsLines returns. A line added or
    // removed before them there has to be followed here.
    json.String(lines[17]);
    json.Key("flip");
    json.String(lines[18]);
    json.Key("options");
    json.BeginObject();
    // Walks the table of options, so an option added to SheetOptionSpecs shows up here by itself,
    // in that table's order.
    for (const TSheetOptionSpec& spec : SheetOptionSpecs) {
        json.Key(spec.Key);
        json.String(params.Options.Value(spec.Key));
    }
    json.EndObject();
    json.EndObject();
}

void WriteMotionVectors(TJsonWriter& json, const TFrameDataInfo& info) {
    json.Key("motionVectors");
    // The key is written even without motion vectors, as null, unlike the maps, files and volume
    // files, whose keys are left out.
    if (!info.MotionVectors) {
        json.Null();
        return;
    }
    const auto& mv = *info.MotionVectors;
    json.BeginObject();
    json.Key("image");
    json.String(mv.Image);
    json.Key("scale");
    json.Real(mv.Scale);
    json.Key("encoding");
    // Biased example: with scale 0.5 a motion of 0.25 is stored as 0.5 + 0.5 * 0.5 = 0.75, and a
    // reader gets it back as (0.75 * 2 - 1) * 0.5. Motion beyond the scale is clamped. With
    // Offsets set the motion is stored as it is, and the scale above is not to be applied.
    json.String(mv.Offsets ? "rg = motion, in cell widths per frame, to the next frame (no bias, no scale; b 0, a 1)"
                           : "rg = 0.5 + 0.5 * clamp(motion / scale, -1, 1), in cell widths per frame, to the next frame");
    json.Key("v");
    json.String(mv.FlipY ? "down" : "up");
    json.Key("bitDepth");
    json.Integer(mv.Depth);
    json.Key("colorSpace");
    json.String("linear");
    json.EndObject();
}

// The lighting maps, only when there are any, so a sheet without them
// keeps its frame data as it was.
void WriteMaps(TJsonWriter& json, const TFrameDataInfo& info) {
    if (info.Maps.empty())
        return;
    json.Key("maps");
    json.BeginArray();
    for (const TFrameDataInfo::TLightMap& map : info.Maps) {
        json.BeginObject();
        json.Key("image");
        json.String(map.Image);
        json.Key("kind");
        json.String(map.Kind);
        json.Key("channels");
        json.BeginObject();
        const char* names[4] = {"r", "g", "b", "a"};
        for (int c = 0; c < 4; ++c) {
            json.Key(names[c]);
            // An unused channel is a null pointer and becomes an empty string, so r, g, b and a
            // are all present for each map.
            json.String(map.Channels[c] ? map.Channels[c] : "");
        }
        json.EndObject();
        json.Key("colorSpace");
        json.String("linear");
        json.Key("bitDepth");
        json.Integer(map.Depth);
        json.Key("premultiplied");
        json.Bool(map.Premultiplied);
        if (map.Y) {
            json.Key("y");
            json.String(map.Y);
        }
        json.Key("import");
        // Chosen by the exact text "normal", the same word the normal map's row in
        // SheetOutputs.cpp has as its FrameDataMap; a change to one needs the other.
        json.String(map.Kind == "normal" ? "sRGB off; a normal map (flip green if your engine reads the other y)"
                                         : "sRGB off (linear data); same flipbook grid and UVs as the sheet");
        json.EndObject();
    }
    json.EndArray();
}

// Every file of the set with its format, only when some file is not a
// PNG, so a sheet of PNGs keeps its frame data as it was.
void WriteFiles(TJsonWriter& json, const TFrameDataInfo& info) {
    if (info.Files.empty())
        return;
    json.Key("files");
    json.BeginArray();
    for (const TFrameDataInfo::TFile& file : info.Files) {
        json.BeginObject();
        json.Key("image");
        json.String(file.Image);
        json.Key("format");
        json.String(file.Format);
        // Looks at the first character, so ColorSpace and Range must never be null; an empty text
        // is what leaves the key out.
        if (*file.ColorSpace) {
            json.Key("colorSpace");
            json.String(file.ColorSpace);
        }
        if (*file.Range) {
            json.Key("range");
            json.String(file.Range);
        }
        json.Key("holds");
        json.String(file.Holds);
        json.EndObject();
    }
    json.EndArray();
}

// The gas' volume files, their grids and the units their space and
// velocity are in.
void WriteVolumeFiles(TJsonWriter& json, const TFrameDataInfo& info) {
    if (!info.Volume)
        return;
    const TFrameDataInfo::TVolumeFiles& volume = *info.Volume;
    json.Key("volumeFiles");
    json.BeginObject();
    json.Key("folder");
    json.String(volume.Folder);
    json.Key("format");
    json.String("vdb");
    json.Key("files");
    json.BeginArray();
    for (const std::string& name : volume.Names)
        json.String(name);
    json.EndArray();
    json.Key("grids");
    json.BeginArray();
    for (const std::string& grid : volume.Grids)
        json.String(grid);
    json.EndArray();
    json.Key("units");
    // This and the axes and velocity texts are fixed here, not derived from the files, so they
    // must be kept in step with the code that writes the grids.
    json.String("sheet units (those of the base list's spread and size)");
    json.Key("voxelSize");
    json.Real(volume.VoxelSize);
    json.Key("axes");
    json.String("x right, y up, z towards the viewer; the grid centred on the origin");
    json.Key("velocity");
    // Gas moving at a steady speed that covers 4 sheet units over the whole explosion has a
    // velocity of 4, whatever the number of frames.
    json.String("vel: sheet units per unit of explosion time (the whole explosion lasts 1)");
    json.EndObject();
}

// The grid in the words of the common engines' import settings.
void WriteEngines(TJsonWriter& json, int32_t cells) {
    // The grid is square, so one count serves both directions for each engine.
    json.Key("engines");
    json.BeginObject();
    Pair(json, "unity", "tilesX", cells, "tilesY", cells);
    Pair(json, "unreal", "subImagesX", cells, "subImagesY", cells);
    Pair(json, "godot", "h_frames", cells, "v_frames", cells);
    json.EndObject();
}

} // namespace

// The sections from the grid to the engines all sit inside "flipbook", itself inside "meta", while
// "frames" stands beside "meta" at the top level.
std::string FrameDataJson(const TFrameDataInfo& AInfo, const TParameterLists& AParams,
                          const TParticleTextureNames& ATextures) {
    TJsonWriter json;
    json.BeginObject();
    WriteFrames(json, AInfo);
    json.Key("meta");
    json.BeginObject();
    WriteSheetDescription(json, AInfo);
    json.Key("flipbook");
    json.BeginObject();
    WriteFlipbookGrid(json, AInfo);
    WriteSettings(json, AParams, ATextures);
    WriteMotionVectors(json, AInfo);
    WriteMaps(json, AInfo);
    WriteFiles(json, AInfo);
    WriteVolumeFiles(json, AInfo);
    WriteEngines(json, AInfo.Cells);
    json.EndObject();  // flipbook
    json.EndObject();  // meta
    json.EndObject();
    // Taken only after the last object is closed, when the document is complete.
    return json.Text();
}
