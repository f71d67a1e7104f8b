#include "sheet/FrameData.h"

#include "sheet/SheetLayout.h"
#include "sheet/JsonWriter.h"
#include "settings/SettingsFile.h"

#include <cstdio>

#ifndef KERBLOOM_PROJECT_VERSION
#define KERBLOOM_PROJECT_VERSION "unknown"
#endif

namespace {

const char* const kApp = "Kerbloom";

std::string Stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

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
    if (texture) {
        json.Key("Texture");
        json.String(*texture);
    }
    for (int32_t row = 1; row <= params.RowCount(list); ++row) {
        json.Key(params.Key(list, row));
        json.String(params.Value(list, row));
    }
    json.EndObject();
}

} // namespace

double PreviewFramesPerSecond(int32_t ACells, int32_t AType) {
    // The preview's cells per second by grid, slowed for types other than
    // "Explosion" (app/PreviewMath.h: PreviewSpeed, SlowTypeTimeFactor).
    double speed = ACells == 4 ? 10 : ACells == 8 ? 40 : ACells == 16 ? 140 : 0;
    return AType == etExplosion ? speed : speed * 0.35;
}


std::string FrameDataJson(const TFrameDataInfo& AInfo, const TParameterLists& AParams, const TParticleTextureNames& ATextures) {
    TSheetLayout layout;
    layout.Cells = AInfo.Cells;
    layout.Size = AInfo.Size;
    layout.Flip = AInfo.Flip;
    const int32_t frames = AInfo.Cells * AInfo.Cells;
    const std::string stem = Stem(AInfo.Image);

    TJsonWriter json;
    json.BeginObject();
    json.Key("frames");
    json.BeginObject();
    for (int32_t k = 0; k < frames; ++k) {
        int32_t column = 0, row = 0;
        FrameCell(layout, k, column, row);
        const TPixelRect cell = CellRect(AInfo.Size, AInfo.Cells, column, row);
        char number[16];
        std::snprintf(number, sizeof number, "_%03d", k);
        json.Key(stem + number);
        json.BeginObject();
        Rect(json, "frame", cell, true);
        json.Key("rotated");
        json.Bool(false);
        json.Key("trimmed");
        json.Bool(false);
        Rect(json, "spriteSourceSize", {0, 0, cell.W, cell.H}, true);
        Rect(json, "sourceSize", cell, false);
        json.EndObject();
    }
    json.EndObject();

    json.Key("meta");
    json.BeginObject();
    json.Key("app");
    json.String(kApp);
    json.Key("version");
    json.String(KERBLOOM_PROJECT_VERSION);
    json.Key("image");
    json.String(AInfo.Image);
    json.Key("format");
    json.String("RGBA8888");
    Rect(json, "size", {0, 0, AInfo.Size, AInfo.Size}, false);
    json.Key("scale");
    json.String("1");

    json.Key("flipbook");
    json.BeginObject();
    json.Key("columns");
    json.Integer(AInfo.Cells);
    json.Key("rows");
    json.Integer(AInfo.Cells);
    json.Key("frameCount");
    json.Integer(frames);
    json.Key("order");
    json.BeginObject();
    json.Key("firstFrame");
    json.String(AInfo.Flip ? "bottom-left" : "top-left");
    json.Key("withinRow");
    json.String("left-to-right");
    json.Key("rows");
    json.String(AInfo.Flip ? "bottom-to-top" : "top-to-bottom");
    json.EndObject();
    json.Key("fps");
    json.Real(PreviewFramesPerSecond(AInfo.Cells, AInfo.Type));
    json.Key("alpha");
    json.String(AlphaModeName(AInfo.Choices.Alpha));
    json.Key("clipped");
    json.Bool(AInfo.Choices.ClipCells || AInfo.Choices.CellMargin > 0);
    json.Key("margin");
    json.Integer(AInfo.Choices.CellMargin);
    json.Key("seed");
    if (AInfo.Seed)
        json.String(std::to_string(*AInfo.Seed));  // 64 bits: more than a JSON number keeps exactly
    else
        json.Null();
    json.Key("type");
    if (AInfo.Type >= 0 && AInfo.Type < static_cast<int32_t>(std::size(ExplosionTypeNames)))
        json.String(ExplosionTypeNames[AInfo.Type]);
    else
        json.Integer(AInfo.Type);

    json.Key("settings");
    json.BeginObject();
    ListSettings(json, "global", AParams, plGlobal, nullptr);
    ListSettings(json, "base", AParams, plBase, &ATextures.BaseTexture);
    ListSettings(json, "spark", AParams, plSpark, &ATextures.SparkTexture);
    const std::vector<std::string> lines = SettingsLines(AParams, ATextures);
    json.Key("type");
    json.String(lines[17]);
    json.Key("flip");
    json.String(lines[18]);
    json.Key("options");
    json.BeginObject();
    for (const TSheetOptionSpec& spec : SheetOptionSpecs) {
        json.Key(spec.Key);
        json.String(AParams.Options.Value(spec.Key));
    }
    json.EndObject();
    json.EndObject();

    json.Key("motionVectors");
    if (AInfo.MotionVectors) {
        const auto& mv = *AInfo.MotionVectors;
        json.BeginObject();
        json.Key("image");
        json.String(mv.Image);
        json.Key("scale");
        json.Real(mv.Scale);
        json.Key("encoding");
        json.String("rg = 0.5 + 0.5 * clamp(motion / scale, -1, 1), in cell widths per frame, to the next frame");
        json.Key("v");
        json.String(mv.FlipY ? "down" : "up");
        json.Key("bitDepth");
        json.Integer(mv.Depth);
        json.Key("colorSpace");
        json.String("linear");
        json.EndObject();
    } else {
        json.Null();
    }

    json.Key("engines");
    json.BeginObject();
    Pair(json, "unity", "tilesX", AInfo.Cells, "tilesY", AInfo.Cells);
    Pair(json, "unreal", "subImagesX", AInfo.Cells, "subImagesY", AInfo.Cells);
    Pair(json, "godot", "h_frames", AInfo.Cells, "v_frames", AInfo.Cells);
    json.EndObject();

    json.EndObject();  // flipbook
    json.EndObject();  // meta
    json.EndObject();
    return json.Text();
}
