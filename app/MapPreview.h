// What the preview shows besides the sheet: the maps the last generation
// wrote, as images of their own, and the six-way lightmaps relit by a light
// the user turns by dragging over the preview. Everything here is CPU work
// on plain images; the window uploads the image of the chosen view into a
// texture and draws it where the sheet goes.
//
// The maps are kept as the 8-bit colour a texture viewer would show of the
// files (whatever their depth), so a 4096-pixel sheet's maps take a quarter
// of what the lighting's float images took. The relit view works on a copy
// of the six channels brought down to at most RelitMaxSide a side: the
// preview never shows more, and a turn of the light recomputes every texel.
#pragma once

#include "lighting/SmokeLighting.h"
#include "settings/SheetOptions.h"
#include "settings/SheetOutputs.h"
#include "sheet/MotionVectors.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// An entry of the preview's "Show" selector: an output of the sheet that
// has a view (its row of SheetOutputs names one), or the six-way lightmaps
// relit under the preview's light.
struct TPreviewView {
    TSheetOutputKind Output = TSheetOutputKind::Sheet;
    bool Relit = false;
};

// The entries in menu order: the outputs' views by their ShowPosition, the
// sheet first, then the relit lightmaps.
std::span<const TPreviewView> PreviewViews();
// The sheet's entry, the first.
inline constexpr int32_t SheetPreviewView = 0;
// Its caption in the menu.
const char* PreviewViewCaption(const TPreviewView& AView);

// A square image for a texture: RGBA bytes, rows bottom first, as the
// sheet's preview texture is uploaded (so a cell sits where it sits there).
struct TPreviewImage {
    int32_t Size = 0;
    std::vector<uint8_t> Rgba;
};

// The colour of a map's texels as written (RGBA, rows top first, values of
// ABits bits), opaque: the maps' alpha holds data, not coverage.
TPreviewImage OpaqueMapImage(std::span<const uint16_t> ATexels, int32_t ASize, int32_t ABits);

inline constexpr int32_t RelitMaxSide = 1024;

// The six channels in axis order (right, top, back, left, bottom, front)
// and the alpha, averaged over squares of Step x Step texels of the maps.
struct TRelitSource {
    int32_t Size = 0;
    std::vector<float> Texels;  // RelitChannels floats a texel, rows top first
};
inline constexpr int32_t RelitChannels = 8;  // six axis lights, alpha, emission

// From the rtb and lbf texels as written (RGBA, rows top first, ABits bits).
TRelitSource MakeRelitSource(std::span<const uint16_t> ARtb, std::span<const uint16_t> ALbf, int32_t ASize,
                             int32_t ABits, int32_t AMaxSide = RelitMaxSide);

// The smoke lit from ADirection as an engine lights the maps: the three
// facing channels weighted by the squared components of the direction
// (AxisLightWeights). The channels hold brightness times coverage, so the
// image is premultiplied: grey brightness, alpha the coverage, with the
// emission (the lbf map's alpha) added over it along a fire ramp, so that
// fire and sparks glow instead of showing as dark shapes.
TPreviewImage RelitImage(const TRelitSource& ASource, const TLightVector& ADirection);

// The preview's light as the drag turns it: Yaw about the image's vertical
// axis (0 from the viewer, 90 from the right), Pitch up from the image's
// horizontal plane.
struct TPreviewLight {
    float YawDeg = 0;
    float PitchDeg = 0;
};
TPreviewLight PreviewLightTowards(const TLightVector& ADirection);
TLightVector PreviewLightDirection(const TPreviewLight& ALight);
// A drag across AXShare of the preview's width turns the light by that
// share of a full turn; one down AYShare of its height lowers it by that
// share of half a turn, stopping at straight up and straight down.
TPreviewLight TurnPreviewLight(const TPreviewLight& ALight, float AXShare, float AYShare);
// The light as the smoke list gives it: "Light 120°" and "elevation 30°",
// whole degrees, the angle from 0 to 359.
std::vector<std::string> PreviewLightLines(const TLightVector& ADirection);

class TMapPreview {
public:
    // Forgets the last sheet's maps.
    void Clear();
    // The maps a generation wrote: those in ALighting the choices asked for
    // (ASheetArgb is the sheet, rows top first, whose alpha the maps use),
    // and the motion field when AMotion is given. The light starts at
    // AKeyLight, the sheet's own.
    void SetSheet(const TSheetLighting& ALighting, std::span<const uint32_t> ASheetArgb,
                  const TSheetChoices& AChoices, const TMotionField* AMotion, const TLightVector& AKeyLight);

    bool Has(const TPreviewView& AView) const;
    // The image of AView, null when the last sheet has none (and for the
    // sheet itself, which is its own texture). The relit image is made for
    // the light as it is now.
    const TPreviewImage* Image(const TPreviewView& AView);
    // Changes exactly when the pixels Image(AView) returns change.
    int64_t ImageKey(const TPreviewView& AView) const;

    void TurnLight(float AXShare, float AYShare);
    TLightVector LightDirection() const { return PreviewLightDirection(FLight); }

private:
    TPreviewImage FMaps[SheetOutputKindCount];  // by TSheetOutputKind
    TRelitSource FRelitSource;
    TPreviewImage FRelit;
    TPreviewLight FLight;
    int64_t FSheetKey = 0;   // counts sheets
    int64_t FLightKey = 0;   // counts turns of the light
    int64_t FRelitKey = -1;  // the light FRelit was made for
};
