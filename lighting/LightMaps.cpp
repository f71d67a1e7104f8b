#include "lighting/LightMaps.h"

#include "platform/Errors.h"
#include "platform/gdiplus/PngCodec.h"

#include <algorithm>
#include <cmath>

namespace {

uint16_t Quantize(float AValue, int32_t ABits) {
    const float top = ABits == 16 ? 65535.0f : 255.0f;
    return static_cast<uint16_t>(std::lround(std::clamp(AValue, 0.0f, 1.0f) * top));
}

} // namespace

TLightMapChannels LightMapChannels(TLightMapKind AKind, bool ANormalYDown) {
    switch (AKind) {
    case TLightMapKind::Rtb: return {"lit from the right (+X)", "lit from the top (+Y)", "lit from the back", "alpha"};
    case TLightMapKind::Lbf: return {"lit from the left (-X)", "lit from the bottom (-Y)", "lit from the front", "emission"};
    case TLightMapKind::Emissive: return {"emission", "emission", "emission", "1"};
    case TLightMapKind::Normal: break;
    }
    return {"normal x (right)", ANormalYDown ? "normal y (down)" : "normal y (up)", "normal z (towards the viewer)", "1"};
}

std::vector<uint16_t> LightMapTexels(const TSheetLighting& ALighting, TLightMapKind AKind,
                                     std::span<const uint32_t> ASheetArgb, int32_t ABits, bool ANormalYDown) {
    const size_t texels = static_cast<size_t>(ALighting.Size) * static_cast<size_t>(ALighting.Size);
    std::vector<uint16_t> out(texels * 4);
    const uint16_t full = ABits == 16 ? 65535 : 255;
    const auto sheetAlpha = [&](size_t i) { return i < ASheetArgb.size() ? (ASheetArgb[i] >> 24) / 255.0f : 0.0f; };
    const auto at = [](const std::vector<float>& v, size_t i) { return i < v.size() ? v[i] : 0.0f; };
    for (size_t i = 0; i < texels; ++i) {
        uint16_t* t = &out[i * 4];
        switch (AKind) {
        case TLightMapKind::Rtb:
            for (size_t c = 0; c < 3; ++c)
                t[c] = Quantize(at(ALighting.Rtb, i * 4 + c), ABits);
            t[3] = Quantize(sheetAlpha(i), ABits);
            break;
        case TLightMapKind::Lbf:
            for (size_t c = 0; c < 3; ++c)
                t[c] = Quantize(at(ALighting.Lbf, i * 4 + c), ABits);
            t[3] = Quantize(at(ALighting.Emission, i), ABits);
            break;
        case TLightMapKind::Emissive:
            t[0] = t[1] = t[2] = Quantize(at(ALighting.Emission, i), ABits);
            t[3] = full;
            break;
        case TLightMapKind::Normal: {
            float nx = at(ALighting.Normals, i * 4), ny = at(ALighting.Normals, i * 4 + 1);
            float nz = at(ALighting.Normals, i * 4 + 2);
            const float coverage = at(ALighting.Normals, i * 4 + 3);
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (sheetAlpha(i) <= 0 || coverage <= 0 || length <= 1e-6f) {
                nx = ny = 0;
                nz = 1;
            } else {
                // What lies over the empty background is the particles'
                // alone: the composed normal, made whole again.
                nx /= length;
                ny /= length;
                nz /= length;
            }
            if (ANormalYDown)
                ny = -ny;
            t[0] = Quantize(0.5f + 0.5f * nx, ABits);
            t[1] = Quantize(0.5f + 0.5f * ny, ABits);
            t[2] = Quantize(0.5f + 0.5f * nz, ABits);
            t[3] = full;
            break;
        }
        }
    }
    return out;
}

std::vector<uint8_t> EncodeLightMapPng(const std::vector<uint16_t>& ATexels, int32_t ASize, int32_t ABits) {
    if (ASize <= 0 || ATexels.size() != static_cast<size_t>(ASize) * static_cast<size_t>(ASize) * 4)
        throw EKerbloomError("The lighting map is empty.");
    const uint32_t size = static_cast<uint32_t>(ASize);
    if (ABits == 16)
        return EncodePng16(ATexels.data(), size, size);
    std::vector<uint8_t> rgba(ATexels.size());
    for (size_t i = 0; i < ATexels.size(); ++i)
        rgba[i] = static_cast<uint8_t>(ATexels[i]);
    return EncodePng(rgba.data(), size, size, true);
}
