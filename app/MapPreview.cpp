// See MapPreview.h.
#include "app/MapPreview.h"

#include "lighting/LightMaps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

uint8_t Byte(float AValue) {
    return static_cast<uint8_t>(std::lround(std::clamp(AValue, 0.0f, 1.0f) * 255.0f));
}

size_t MapIndex(TPreviewView AView) {
    return static_cast<size_t>(AView);
}

} // namespace

TPreviewImage OpaqueMapImage(std::span<const uint16_t> ATexels, int32_t ASize, int32_t ABits) {
    TPreviewImage image;
    const auto side = static_cast<size_t>(std::max(ASize, 0));
    if (ATexels.size() < side * side * 4)
        return image;
    image.Size = ASize;
    image.Rgba.resize(side * side * 4);
    const float top = ABits == 16 ? 65535.0f : 255.0f;
    for (size_t row = 0; row < side; ++row) {
        const uint16_t* from = &ATexels[row * side * 4];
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
    const size_t out = (side + step - 1) / step;
    source.Size = static_cast<int32_t>(out);
    source.Texels.assign(out * out * RelitChannels, 0.0f);
    const float scale = 1.0f / (ABits == 16 ? 65535.0f : 255.0f);
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            const size_t i = (y * side + x) * 4;
            float* t = &source.Texels[((y / step) * out + x / step) * RelitChannels];
            for (size_t c = 0; c < 3; ++c) {
                t[c] += ARtb[i + c] * scale;
                t[3 + c] += ALbf[i + c] * scale;
            }
            t[6] += ARtb[i + 3] * scale;
        }
    for (size_t y = 0; y < out; ++y)
        for (size_t x = 0; x < out; ++x) {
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
            to[0] = to[1] = to[2] = static_cast<uint8_t>(brightness + 0.5f);
            to[3] = static_cast<uint8_t>(alpha + 0.5f);
        }
    }
    return image;
}

TPreviewLight PreviewLightTowards(const TLightVector& ADirection) {
    const float horizontal = std::sqrt(ADirection.X * ADirection.X + ADirection.Z * ADirection.Z);
    TPreviewLight light;
    light.YawDeg = horizontal > 1e-6f ? std::atan2(ADirection.X, ADirection.Z) / kDegrees : 0.0f;
    light.PitchDeg = std::atan2(ADirection.Y, horizontal) / kDegrees;
    return light;
}

TLightVector PreviewLightDirection(const TPreviewLight& ALight) {
    const float yaw = ALight.YawDeg * kDegrees, pitch = ALight.PitchDeg * kDegrees;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

TPreviewLight TurnPreviewLight(const TPreviewLight& ALight, float AXShare, float AYShare) {
    TPreviewLight light;
    light.YawDeg = std::remainder(ALight.YawDeg + AXShare * 360.0f, 360.0f);
    light.PitchDeg = std::clamp(ALight.PitchDeg - AYShare * 180.0f, -90.0f, 90.0f);
    return light;
}

std::vector<std::string> PreviewLightLines(const TLightVector& ADirection) {
    const float horizontal = std::sqrt(ADirection.X * ADirection.X + ADirection.Y * ADirection.Y);
    float angle = horizontal > 1e-4f ? std::atan2(ADirection.Y, ADirection.X) / kDegrees : 0.0f;
    const float elevation = std::atan2(ADirection.Z, horizontal) / kDegrees;
    auto whole = static_cast<int32_t>(std::lround(angle));
    whole = ((whole % 360) + 360) % 360;
    return {"Light " + std::to_string(whole) + "\u00B0",
            "elevation " + std::to_string(static_cast<int32_t>(std::lround(elevation))) + "\u00B0"};
}

// ---- TMapPreview ----------------------------------------------------------------

void TMapPreview::Clear() {
    for (TPreviewImage& map : FMaps)
        map = {};
    FRelitSource = {};
    FRelit = {};
    FRelitKey = -1;
    ++FSheetKey;
}

void TMapPreview::SetSheet(const TSheetLighting& ALighting, std::span<const uint32_t> ASheetArgb,
                           const TSheetChoices& AChoices, const TMotionField* AMotion,
                           const TLightVector& AKeyLight) {
    Clear();
    FLight = PreviewLightTowards(AKeyLight);
    const int32_t size = ALighting.Size;
    const int32_t depth = AChoices.LightmapDepth;
    if (size > 0 && AChoices.Lightmaps && !ALighting.Rtb.empty() && !ALighting.Lbf.empty()) {
        const std::vector<uint16_t> rtb = LightMapTexels(ALighting, TLightMapKind::Rtb, ASheetArgb, depth, false);
        const std::vector<uint16_t> lbf = LightMapTexels(ALighting, TLightMapKind::Lbf, ASheetArgb, depth, false);
        FMaps[MapIndex(TPreviewView::LightmapRtb)] = OpaqueMapImage(rtb, size, depth);
        FMaps[MapIndex(TPreviewView::LightmapLbf)] = OpaqueMapImage(lbf, size, depth);
        FRelitSource = MakeRelitSource(rtb, lbf, size, depth);
    }
    if (size > 0 && AChoices.EmissiveMap && !ALighting.Emission.empty())
        FMaps[MapIndex(TPreviewView::Emissive)] = OpaqueMapImage(
            LightMapTexels(ALighting, TLightMapKind::Emissive, ASheetArgb, depth, false), size, depth);
    // Normal maps are written with 8 bits whatever the lightmaps' depth.
    if (size > 0 && AChoices.NormalMap && !ALighting.Normals.empty())
        FMaps[MapIndex(TPreviewView::Normals)] = OpaqueMapImage(
            LightMapTexels(ALighting, TLightMapKind::Normal, ASheetArgb, 8, AChoices.NormalYDown), size, 8);
    if (AMotion && AMotion->Size > 0)
        FMaps[MapIndex(TPreviewView::MotionVectors)] = OpaqueMapImage(
            EncodeMotionField(*AMotion, MotionScale(*AMotion), AChoices.MotionFlipY, 8), AMotion->Size, 8);
}

bool TMapPreview::Has(TPreviewView AView) const {
    switch (AView) {
    case TPreviewView::Sheet: return true;
    case TPreviewView::Relit: return FRelitSource.Size > 0;
    default: return FMaps[MapIndex(AView)].Size > 0;
    }
}

const TPreviewImage* TMapPreview::Image(TPreviewView AView) {
    if (AView == TPreviewView::Sheet || !Has(AView))
        return nullptr;
    if (AView != TPreviewView::Relit)
        return &FMaps[MapIndex(AView)];
    if (FRelitKey != FLightKey || FRelit.Size == 0) {
        FRelit = RelitImage(FRelitSource, LightDirection());
        FRelitKey = FLightKey;
    }
    return &FRelit;
}

int64_t TMapPreview::ImageKey(TPreviewView AView) const {
    return AView == TPreviewView::Relit ? (FSheetKey << 32) + FLightKey : FSheetKey << 32;
}

void TMapPreview::TurnLight(float AXShare, float AYShare) {
    if (AXShare == 0 && AYShare == 0)
        return;
    FLight = TurnPreviewLight(FLight, AXShare, AYShare);
    ++FLightKey;
}
