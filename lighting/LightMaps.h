// The maps beside a sheet as the files engines read: two six-way lightmaps,
// the emission and the normals, each the sheet's size with its cells.
#pragma once

#include "lighting/SmokeLighting.h"
#include "settings/SheetOutputs.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class TLightMapKind : uint8_t {
    Rtb,       // R lit from the right, G from the top, B from behind, A the sheet's alpha
    Lbf,       // R lit from the left, G from the bottom, B from the front, A the emission
    Emissive,  // grey: the emission; A full
    Normal,    // tangent-space normal * 0.5 + 0.5, flat where the sheet is empty; A full
};

// The map an output of the sheet is, or none for an output that is no map.
std::optional<TLightMapKind> LightMapKindOf(TSheetOutputKind AKind);

// Whether the map's colour is premultiplied by the smoke's alpha.
bool LightMapPremultiplied(TLightMapKind AKind);

// What each channel of a map holds, for the frame data.
struct TLightMapChannels {
    const char* R;
    const char* G;
    const char* B;
    const char* A;
};
TLightMapChannels LightMapChannels(TLightMapKind AKind, bool ANormalYDown);

// The texels of one map, RGBA, rows top first: 16-bit values when ABits is
// 16, else 8-bit values in the low byte. ASheetArgb is the written sheet
// (ARGB values, as TGpBitmap holds them), whose alpha the rtb map repeats
// and where the normal map turns flat. Linear values, clamped to 0..1.
std::vector<uint16_t> LightMapTexels(const TSheetLighting& ALighting, TLightMapKind AKind,
                                     std::span<const uint32_t> ASheetArgb, int32_t ABits, bool ANormalYDown);

// The map as the bytes of an RGBA PNG of ABits per channel: the same texels as
// LightMapTexels, without holding them in a second whole-sheet buffer of
// 16-bit values first. EKerbloomError when it cannot be encoded.
std::vector<uint8_t> LightMapPng(const TSheetLighting& ALighting, TLightMapKind AKind,
                                 std::span<const uint32_t> ASheetArgb, int32_t ABits, bool ANormalYDown);

// The map's texels as LightMapTexels, as floats without the clamp: the
// emission keeps its values past 1 (OpenEXR). EKerbloomError when the map
// is empty.
std::vector<float> LightMapValues(const TSheetLighting& ALighting, TLightMapKind AKind,
                                  std::span<const uint32_t> ASheetArgb, bool ANormalYDown);
