/*
 * Turns the computed lighting of a sheet into RGBA texels, as integers, as floats or as PNG bytes.
 * The three public producers differ in buffer and number format only: each allocates Size * Size *
 * 4 values and has one shared template fill them, so a change to a map's content belongs there.
 * The written sheet supplies the alpha, which one lightmap repeats and which decides where normals
 * turn flat. The small functions before it map sheet outputs to map kinds and describe the
 * channels, and must be kept in step with what the template writes.
 */
#include "lighting/LightMaps.h"

#include "platform/Errors.h"
#include "platform/gdiplus/LargeBuffer.h"
#include "platform/gdiplus/PngCodec.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

namespace {

// In 8 bits 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to 255; the clamp keeps larger
// values from running past the top. Any ABits other than 16 means 8 bits.
uint16_t Quantize(float AValue, int32_t ABits) {
    const float top = ABits == 16 ? 65535.0f : 255.0f;
    // Half up, as lround for these non-negative values, without a call a value.
    return static_cast<uint16_t>(std::clamp(AValue, 0.0f, 1.0f) * top + 0.5f);
}

} // namespace

// The switch names each kind and has no default, so a compiler can warn here when a new output
// kind is added.
std::optional<TLightMapKind> LightMapKindOf(TSheetOutputKind AKind) {
    switch (AKind) {
    case TSheetOutputKind::LightmapRtb: return TLightMapKind::Rtb;
    case TSheetOutputKind::LightmapLbf: return TLightMapKind::Lbf;
    case TSheetOutputKind::EmissiveMap: return TLightMapKind::Emissive;
    case TSheetOutputKind::NormalMap: return TLightMapKind::Normal;
    case TSheetOutputKind::Sheet:
    case TSheetOutputKind::FrameData:
    case TSheetOutputKind::MotionVectors:
    case TSheetOutputKind::Animation:
    case TSheetOutputKind::VolumeFiles: break;
    }
    return std::nullopt;
}

// The other two kinds write a full alpha, so their colour stands on its own.
bool LightMapPremultiplied(TLightMapKind AKind) {
    return AKind == TLightMapKind::Rtb || AKind == TLightMapKind::Lbf;
}

// ANormalYDown changes the text for the normal map only. The members point to string literals, so
// the result can be kept and copied freely.
TLightMapChannels LightMapChannels(TLightMapKind AKind, bool ANormalYDown) {
    switch (AKind) {
    case TLightMapKind::Rtb: return {"lit from the right (+X)", "lit from the top (+Y)", "lit from the back", "alpha"};
    case TLightMapKind::Lbf: return {"lit from the left (-X)", "lit from the bottom (-Y)", "lit from the front", "emission"};
    case TLightMapKind::Emissive: return {"emission", "emission", "emission", "1"};
    case TLightMapKind::Normal: break;
    }
    return {"normal x (right)", ANormalYDown ? "normal y (down)" : "normal y (up)", "normal z (towards the viewer)", "1"};
}

namespace {

// Writes the map's texels into AOut (4 values a texel) as LightMapTexels
// describes them.
// ABits 0: the values themselves as floats, unclamped (OpenEXR).
template <typename T>
void FillMapTexels(const TSheetLighting& ALighting, TLightMapKind AKind, std::span<const uint32_t> ASheetArgb,
                   int32_t ABits, bool ANormalYDown, T* AOut) {
    const size_t texels = static_cast<size_t>(ALighting.Size) * static_cast<size_t>(ALighting.Size);
    // Full alpha in the target's own scale: 1 for floats, else 65535 or 255. It goes by ABits
    // while q goes by T, so ABits 0 and a float T must be used together.
    const T full = static_cast<T>(ABits == 0 ? 1 : ABits == 16 ? 65535 : 255);
    // Alpha is the top byte: 0x80FFFFFF gives 128 / 255, about 0.5. Texels past the end of the
    // sheet count as transparent.
    const auto sheetAlpha = [&](size_t i) { return i < ASheetArgb.size() ? (ASheetArgb[i] >> 24) / 255.0f : 0.0f; };
    // An array that is empty or too short reads as 0, so lighting without some map gives black
    // there, or flat normals, and not a read past the end.
    const auto at = [](const TZeroedTexels<float>& v, size_t i) { return i < v.size() ? v[i] : 0.0f; };
    // Floats lose only their negative part and keep values above 1; the integer types go through
    // Quantize, which clamps both ends.
    const auto q = [ABits](float v) {
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(std::max(v, 0.0f));
        else
            return static_cast<T>(Quantize(v, ABits));
    };
    for (size_t i = 0; i < texels; ++i) {
        T* t = &AOut[i * 4];
        switch (AKind) {
        case TLightMapKind::Rtb:
            for (size_t c = 0; c < 3; ++c)
                t[c] = q(at(ALighting.Rtb, i * 4 + c));
            t[3] = q(sheetAlpha(i));
            break;
        case TLightMapKind::Lbf:
            for (size_t c = 0; c < 3; ++c)
                t[c] = q(at(ALighting.Lbf, i * 4 + c));
            // Emission holds one value a texel, so it is indexed by i, where the other arrays hold
            // four.
            t[3] = q(at(ALighting.Emission, i));
            break;
        case TLightMapKind::Emissive:
            t[0] = t[1] = t[2] = q(at(ALighting.Emission, i));
            t[3] = full;
            break;
        case TLightMapKind::Normal: {
            float nx = at(ALighting.Normals, i * 4), ny = at(ALighting.Normals, i * 4 + 1);
            float nz = at(ALighting.Normals, i * 4 + 2);
            const float coverage = at(ALighting.Normals, i * 4 + 3);
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            // Besides empty places this catches a normal too short to divide by. The flat normal
            // (0, 0, 1) is stored in 8 bits as 128, 128, 255.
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
            // Moves -1..1 into 0..1: in 8 bits -1 becomes 0, 0 becomes 128 and 1 becomes 255.
            t[0] = q(0.5f + 0.5f * nx);
            t[1] = q(0.5f + 0.5f * ny);
            t[2] = q(0.5f + 0.5f * nz);
            t[3] = full;
            break;
        }
        }
    }
}

} // namespace

std::vector<uint16_t> LightMapTexels(const TSheetLighting& ALighting, TLightMapKind AKind,
                                     std::span<const uint32_t> ASheetArgb, int32_t ABits, bool ANormalYDown) {
    // A Size of 0 gives an empty vector here, where LightMapPng and LightMapValues throw.
    std::vector<uint16_t> out(static_cast<size_t>(ALighting.Size) * static_cast<size_t>(ALighting.Size) * 4);
    FillMapTexels(ALighting, AKind, ASheetArgb, ABits, ANormalYDown, out.data());
    return out;
}

std::vector<uint8_t> LightMapPng(const TSheetLighting& ALighting, TLightMapKind AKind,
                                 std::span<const uint32_t> ASheetArgb, int32_t ABits, bool ANormalYDown) {
    // Tested before the casts below, which would turn a negative Size into an enormous count.
    if (ALighting.Size <= 0)
        throw EKerbloomError("The lighting map is empty.");
    // Widened before multiplying: a Size of 32768 needs 2^32 values, more than an int32_t can
    // hold.
    const size_t values = static_cast<size_t>(ALighting.Size) * static_cast<size_t>(ALighting.Size) * 4;
    const uint32_t size = static_cast<uint32_t>(ALighting.Size);
    if (ABits == 16) {
        const std::unique_ptr<uint16_t[]> texels = AllocateLarge<uint16_t>(values);
        FillMapTexels(ALighting, AKind, ASheetArgb, 16, ANormalYDown, texels.get());
        return EncodePng16(texels.get(), size, size);
    }
    // Every depth other than 16 is written as 8 bits. Filling bytes directly halves the buffer:
    // for a Size of 4096 it takes 64 MiB instead of 128.
    const std::unique_ptr<uint8_t[]> texels = AllocateLarge<uint8_t>(values);
    FillMapTexels(ALighting, AKind, ASheetArgb, 8, ANormalYDown, texels.get());
    return EncodePng(texels.get(), size, size, true);
}

std::vector<float> LightMapValues(const TSheetLighting& ALighting, TLightMapKind AKind,
                                  std::span<const uint32_t> ASheetArgb, bool ANormalYDown) {
    if (ALighting.Size <= 0)
        throw EKerbloomError("The lighting map is empty.");
    std::vector<float> out;
    ResizeLarge(out, static_cast<size_t>(ALighting.Size) * static_cast<size_t>(ALighting.Size) * 4);
    // ABits 0 selects the float scale, so an emission of 3.5 comes out as 3.5 and a full alpha as
    // 1.
    FillMapTexels(ALighting, AKind, ASheetArgb, 0, ANormalYDown, out.data());
    return out;
}
