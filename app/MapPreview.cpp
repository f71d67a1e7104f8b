// See MapPreview.h.
#include "app/MapPreview.h"

#include "lighting/LightMaps.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <numbers>

namespace {

// Turns the texels a generation made into 8-bit preview images and relights the six-way lightmaps
// in software. SetSheet builds one opaque image per available map and, when both lightmaps are
// there, a reduced float copy of their channels. Image hands these out and rebuilds the relit
// picture only when the light has turned since the last one, which TurnLight records by raising a
// counter. An image whose Size is not positive stands for "no such map" throughout, and Has tests
// for that.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

// Clamps before rounding, so a value outside 0 to 1 cannot wrap round in the byte; 0.5 gives
// 127.5, which lround takes up to 128.
uint8_t Byte(float AValue) {
    return static_cast<uint8_t>(std::lround(std::clamp(AValue, 0.0f, 1.0f) * 255.0f));
}

size_t MapIndex(TSheetOutputKind AKind) {
    return static_cast<size_t>(AKind);
}

// Whether the lighting run made what the map AKind is made of.
bool LightingHolds(const TSheetLighting& lighting, TLightMapKind kind) {
    // The two lightmaps count as one: either is offered only when both channel sets were made.
    if (lighting.Size <= 0)
        return false;
    switch (kind) {
    case TLightMapKind::Rtb:
    case TLightMapKind::Lbf: return !lighting.Rtb.empty() && !lighting.Lbf.empty();
    case TLightMapKind::Emissive: return !lighting.Emission.empty();
    case TLightMapKind::Normal: return !lighting.Normals.empty();
    }
    return false;
}

const char* const kRelitCaption = "Lightmaps relit (&drag to turn the light)";

} // namespace

TPreviewImage OpaqueMapImage(std::span<const uint16_t> ATexels, int32_t ASize, int32_t ABits) {
    TPreviewImage image;
    const auto side = static_cast<size_t>(std::max(ASize, 0));
    // Too few texels give an empty image with Size 0, which Has reports as absent.
    if (ATexels.size() < side * side * 4)
        return image;
    image.Size = ASize;
    image.Rgba.resize(side * side * 4);
    const float top = ABits == 16 ? 65535.0f : 255.0f;
    for (size_t row = 0; row < side; ++row) {
        const uint16_t* from = &ATexels[row * side * 4];
        // The source has its top row first and the texture its bottom row first, so row 0 lands in
        // the last row of the image.
        uint8_t* to = &image.Rgba[(side - 1 - row) * side * 4];
        for (size_t x = 0; x < side; ++x) {
            for (size_t c = 0; c < 3; ++c)
                to[x * 4 + c] = ABits == 16 ? Byte(from[x * 4 + c] / top) : static_cast<uint8_t>(from[x * 4 + c]);
            to[x * 4 + 3] = 255;
        }
    }
    return image;
}

TRelitSource MakeRelitSource(std::span<const uint16_t> ARtb, std::span<const uint16_t> ALbf, int32_t ASize,
                             int32_t ABits, int32_t AMaxSide) {
    TRelitSource source;
    const auto side = static_cast<size_t>(std::max(ASize, 0));
    if (side == 0 || ARtb.size() < side * side * 4 || ALbf.size() < side * side * 4)
        return source;
    // Squares of step texels; the last row and column of squares may be cut
    // short by the sheet's edge, and average what they hold.
    const size_t step = (side + size_t(std::max(AMaxSide, 1)) - 1) / size_t(std::max(AMaxSide, 1));
    // Rounded up, so a cut-off square still gets a texel: 1025 texels with a limit of 1024 give
    // step 2 and 513 squares, the last one a single texel wide.
    const size_t out = (side + step - 1) / step;
    source.Size = static_cast<int32_t>(out);
    source.Texels.assign(out * out * RelitChannels, 0.0f);
    const float scale = 1.0f / (ABits == 16 ? 65535.0f : 255.0f);
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            const size_t i = (y * side + x) * 4;
            // Whole-number division picks the square, and the texels are summed there first; the
            // loop below turns the sums into averages. Channels 0 to 2 come from the rtb colour, 3
            // to 5 from the lbf colour, 6 and 7 from the two alphas. RelitImage relies on this
            // order.
            float* t = &source.Texels[((y / step) * out + x / step) * RelitChannels];
            for (size_t c = 0; c < 3; ++c) {
                t[c] += ARtb[i + c] * scale;
                t[3 + c] += ALbf[i + c] * scale;
            }
            t[6] += ARtb[i + 3] * scale;
            t[7] += ALbf[i + 3] * scale;
        }
    for (size_t y = 0; y < out; ++y)
        for (size_t x = 0; x < out; ++x) {
            // The square's real height and width, smaller than step at the far edges; dividing by
            // step * step there would darken the border.
            const size_t h = std::min(step, side - y * step), w = std::min(step, side - x * step);
            const float share = 1.0f / static_cast<float>(w * h);
            float* t = &source.Texels[(y * out + x) * RelitChannels];
            for (int32_t c = 0; c < RelitChannels; ++c)
                t[c] *= share;
        }
    return source;
}

TPreviewImage RelitImage(const TRelitSource& ASource, const TLightVector& ADirection) {
    TPreviewImage image;
    const auto side = static_cast<size_t>(ASource.Size);
    if (side == 0 || ASource.Texels.size() < side * side * RelitChannels)
        return image;
    float weights[AxisLightCount];
    // The weights must come in the channel order of TRelitSource, since the sum below pairs them
    // by index.
    AxisLightWeights(ADirection, weights);
    // In byte units, rounded by adding a half before the cut: this runs
    // for every texel at every turn of the light.
    for (float& weight : weights)
        weight *= 255.0f;
    image.Size = ASource.Size;
    image.Rgba.resize(side * side * 4);
    for (size_t row = 0; row < side; ++row) {
        const float* from = &ASource.Texels[row * side * RelitChannels];
        uint8_t* to = &image.Rgba[(side - 1 - row) * side * 4];
        for (size_t x = 0; x < side; ++x, from += RelitChannels, to += 4) {
            float brightness = 0;
            for (int32_t k = 0; k < AxisLightCount; ++k)
                brightness += weights[k] * from[k];
            const float alpha = std::clamp(from[6] * 255.0f, 0.0f, 255.0f);
            // Premultiplied colour never exceeds its alpha.
            brightness = std::clamp(brightness, 0.0f, alpha);
            // The emission is light of its own, added as an engine adds it:
            // a ramp over the lbf map's alpha, deep red through orange and
            // yellow to near white.
            const float e = 2.5f * from[7];
            // Each colour starts later than the one before. Emission 0.4 gives e = 1 and a glow of
            // (1, 0.2, 0), deep red; 0.8 gives e = 2 and (1, 1, 0.4), yellow; 1 gives (1, 1, 0.9),
            // near white.
            const float glow[3] = {std::clamp(e, 0.0f, 1.0f), std::clamp(e - 0.8f, 0.0f, 1.0f),
                                   std::clamp(e - 1.6f, 0.0f, 1.0f)};
            // The glow is added after the cap by alpha and leaves alpha alone, so a colour may
            // exceed its coverage here and fire shows even where the smoke is thin.
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<uint8_t>(std::min(brightness + 255.0f * glow[c], 255.0f) + 0.5f);
            to[3] = static_cast<uint8_t>(alpha + 0.5f);
        }
    }
    return image;
}

// Only the direction counts, not its length. Straight up or down has no yaw of its own, so it is
// set to 0.
TPreviewLight PreviewLightTowards(const TLightVector& ADirection) {
    const float horizontal = std::sqrt(ADirection.X * ADirection.X + ADirection.Z * ADirection.Z);
    TPreviewLight light;
    light.YawDeg = horizontal > 1e-6f ? std::atan2(ADirection.X, ADirection.Z) / kDegrees : 0.0f;
    light.PitchDeg = std::atan2(ADirection.Y, horizontal) / kDegrees;
    return light;
}

// The inverse of PreviewLightTowards, always of unit length: yaw 90 and pitch 0 give X = 1 with Y
// and Z about 0.
TLightVector PreviewLightDirection(const TPreviewLight& ALight) {
    const float yaw = ALight.YawDeg * kDegrees, pitch = ALight.PitchDeg * kDegrees;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

TPreviewLight TurnPreviewLight(const TPreviewLight& ALight, float AXShare, float AYShare) {
    TPreviewLight light;
    // remainder keeps the yaw within -180 to 180 however often the light goes round: 170 degrees
    // and a drag of 0.1 make 206, stored as -154.
    light.YawDeg = std::remainder(ALight.YawDeg + AXShare * 360.0f, 360.0f);
    light.PitchDeg = std::clamp(ALight.PitchDeg - AYShare * 180.0f, -90.0f, 90.0f);
    return light;
}

// These angles differ from yaw and pitch: the first runs in the image plane from right towards up,
// the elevation rises from that plane towards the viewer. A light from straight above reads 90 and
// 0.
std::vector<std::string> PreviewLightLines(const TLightVector& ADirection) {
    const float horizontal = std::sqrt(ADirection.X * ADirection.X + ADirection.Y * ADirection.Y);
    float angle = horizontal > 1e-4f ? std::atan2(ADirection.Y, ADirection.X) / kDegrees : 0.0f;
    const float elevation = std::atan2(ADirection.Z, horizontal) / kDegrees;
    auto whole = static_cast<int32_t>(std::lround(angle));
    // atan2 gives -180 to 180, so the negative half is moved up: -135 becomes 225.
    whole = ((whole % 360) + 360) % 360;
    return {"Light " + std::to_string(whole) + "\u00B0",
            "elevation " + std::to_string(static_cast<int32_t>(std::lround(elevation))) + "\u00B0"};
}

// ---- TMapPreview ----------------------------------------------------------------

std::span<const TPreviewView> PreviewViews() {
    // Built on the first call and kept for the whole run, so the returned span stays valid.
    static const std::vector<TPreviewView> views = [] {
        std::vector<const TSheetOutput*> shown;
        for (const TSheetOutput& output : SheetOutputs())
            if (output.ShowItem)
                shown.push_back(&output);
        // A stable sort, so outputs with equal positions keep their table order.
        std::stable_sort(shown.begin(), shown.end(), [](const TSheetOutput* a, const TSheetOutput* b) {
            return a->ShowPosition < b->ShowPosition;
        });
        std::vector<TPreviewView> list;
        for (const TSheetOutput* output : shown)
            list.push_back({output->Kind, false});
        list.push_back({TSheetOutputKind::Sheet, true});
        return list;
    }();
    return views;
}

const char* PreviewViewCaption(const TPreviewView& AView) {
    // Relit is tested first, because the relit entry also carries Output = Sheet.
    return AView.Relit ? kRelitCaption : SheetOutput(AView.Output).ShowItem;
}

void TMapPreview::Clear() {
    for (TPreviewImage& map : FMaps)
        map = {};
    FRelitSource = {};
    FRelit = {};
    // The light counter starts at 0 and only rises, so -1 matches no light and forces a new relit
    // image.
    FRelitKey = -1;
    ++FSheetKey;
}

void TMapPreview::SetSheet(const TSheetLighting& ALighting, std::span<const uint32_t> ASheetArgb,
                           const TSheetChoices& AChoices, const TMotionField* AMotion,
                           const TLightVector& AKeyLight) {
    Clear();
    FLight = PreviewLightTowards(AKeyLight);
    const int32_t size = ALighting.Size;
    std::vector<uint16_t> rtb, lbf;
    int32_t lightmapDepth = 0;
    for (const TPlannedOutput& output : AChoices.Outputs) {
        TPreviewImage& image = FMaps[MapIndex(output.Kind)];
        // The motion field has its own size and does not depend on the lighting run.
        if (output.Kind == TSheetOutputKind::MotionVectors && AMotion && AMotion->Size > 0)
            image = OpaqueMapImage(EncodeMotionField(*AMotion, MotionScale(*AMotion), AChoices.MotionFlipY, 8),
                                   AMotion->Size, 8);
        const std::optional<TLightMapKind> kind = LightMapKindOf(output.Kind);
        if (!kind || !LightingHolds(ALighting, *kind))
            continue;
        std::vector<uint16_t> texels =
            LightMapTexels(ALighting, *kind, ASheetArgb, output.Depth, AChoices.NormalYDown);
        // Made before the texels are moved away below.
        image = OpaqueMapImage(texels, size, output.Depth);
        if (*kind == TLightMapKind::Rtb || *kind == TLightMapKind::Lbf) {
            (*kind == TLightMapKind::Rtb ? rtb : lbf) = std::move(texels);
            lightmapDepth = output.Depth;
        }
    }
    if (!rtb.empty() && !lbf.empty())
        FRelitSource = MakeRelitSource(rtb, lbf, size, lightmapDepth);
}

bool TMapPreview::Has(const TPreviewView& AView) const {
    if (AView.Relit)
        return FRelitSource.Size > 0;
    return AView.Output == TSheetOutputKind::Sheet || FMaps[MapIndex(AView.Output)].Size > 0;
}

const TPreviewImage* TMapPreview::Image(const TPreviewView& AView) {
    if ((!AView.Relit && AView.Output == TSheetOutputKind::Sheet) || !Has(AView))
        return nullptr;
    if (!AView.Relit)
        return &FMaps[MapIndex(AView.Output)];
    // Several turns between two calls cost one relighting. The returned pointer refers to a
    // member, whose pixels are replaced by a later turn or sheet.
    if (FRelitKey != FLightKey || FRelit.Size == 0) {
        FRelit = RelitImage(FRelitSource, LightDirection());
        FRelitKey = FLightKey;
    }
    return &FRelit;
}

int64_t TMapPreview::ImageKey(const TPreviewView& AView) const {
    // The sheet count fills the upper 32 bits and the turns the lower, so a turn leaves the keys
    // of the plain maps unchanged. Two views can share a key, so it tells changes within one view
    // only.
    return AView.Relit ? (FSheetKey << 32) + FLightKey : FSheetKey << 32;
}

void TMapPreview::TurnLight(float AXShare, float AYShare) {
    // A drag without movement must not raise the counter, or the same picture would be computed
    // again.
    if (AXShare == 0 && AYShare == 0)
        return;
    FLight = TurnPreviewLight(FLight, AXShare, AYShare);
    ++FLightKey;
}
