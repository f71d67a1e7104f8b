// Drawing the textures of the smoky type. Coordinates: u to the right and v
// downwards, both from -1 to 1 across the square.
#include "SmokyParticles.h"

#include "explosion/SmokyExplosion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kVisibleRadius = 0.92f;

struct TLobe {
    float X, Y, Radius;
};

// The lobes whose union is a puff's outline: one in the middle and a ring of
// smaller ones around it at irregular angles and distances, each inside
// AReach of the centre (distance plus radius).
std::vector<TLobe> MakeLobes(uint32_t ASeed, float ACentreRadius, float AReach) {
    std::vector<TLobe> lobes{{0, 0, ACentreRadius}};
    const int count = 7 + static_cast<int>(Hash(1, 2, ASeed) * 4);
    for (int i = 0; i < count; ++i) {
        const float angle = (i + 0.7f * Hash(i, 3, ASeed)) * 2 * std::numbers::pi_v<float> / count;
        const float radius = 0.20f + 0.16f * Hash(i, 4, ASeed);
        const float distance = std::min(0.22f + 0.25f * Hash(i, 5, ASeed), AReach - radius);
        lobes.push_back({distance * std::cos(angle), distance * std::sin(angle), radius});
    }
    return lobes;
}

// 1 at a lobe's centre falling to 0 at its rim; the largest over all lobes.
float LobeField(const std::vector<TLobe>& ALobes, float u, float v) {
    float best = 0;
    for (const TLobe& lobe : ALobes) {
        const float d = std::hypot(u - lobe.X, v - lobe.Y) / lobe.Radius;
        best = std::max(best, 1.0f - d);
    }
    return best;
}

// A smooth bulge over all lobes (a sum of Gaussians), about 1 inside a lobe:
// soft where lobes meet, as smoke is.
float LobeBulge(const std::vector<TLobe>& ALobes, float u, float v) {
    float sum = 0;
    for (const TLobe& lobe : ALobes) {
        const float d = std::hypot(u - lobe.X, v - lobe.Y) / lobe.Radius;
        sum += std::exp(-2.4f * d * d);
    }
    return sum;
}

// Turbulent displacement: moves the sample point by noise, so that outlines
// and inner detail curl instead of following the lobes' circles.
void Warp(float& u, float& v, uint32_t ASeed, float AFrequency, float AAmount) {
    const float du = Fbm(u * AFrequency + 11.3f, v * AFrequency + 4.1f, ASeed + 1, 4) - 0.5f;
    const float dv = Fbm(u * AFrequency + 2.7f, v * AFrequency + 17.9f, ASeed + 2, 4) - 0.5f;
    u += 2 * AAmount * du;
    v += 2 * AAmount * dv;
}

// Falls from 1 to 0 before the visible radius, whatever the lobes and the
// warp did.
float Window(float r) {
    return 1.0f - SmoothStep(kVisibleRadius - 0.14f, kVisibleRadius, r);
}

template <typename F>
TImage Draw(int ASize, F AShade) {
    TImage img(static_cast<size_t>(ASize) * ASize);
    for (int y = 0; y < ASize; ++y)
        for (int x = 0; x < ASize; ++x)
            img[static_cast<size_t>(y) * ASize + x] =
                AShade((x + 0.5f) / ASize * 2 - 1, (y + 0.5f) / ASize * 2 - 1);
    return img;
}

// A puff drawn larger in its square: the picture the shade gives at (u, v)
// lands at (u, v) / SmokyPuffQuad, so a quad that much smaller shows the
// same puff and the rasteriser fills fewer texels that are transparent
// anyway. The puffs' lobes end near 0.78 of the half edge, which lands
// inside the visible circle; the last cut only makes sure of that.
template <typename F>
TImage DrawPuff(int ASize, F AShade) {
    return Draw(ASize, [&](float u, float v) {
        TRgba texel = AShade(u * SmokyPuffQuad, v * SmokyPuffQuad);
        texel.A *= 1.0f - SmoothStep(kVisibleRadius - 0.02f, kVisibleRadius, std::hypot(u, v));
        return texel;
    });
}

} // namespace

TImage MakeFirePuff(int ASize, int AVariant) {
    const uint32_t seed = 1000 + 77 * static_cast<uint32_t>(AVariant);
    const std::vector<TLobe> lobes = MakeLobes(seed, 0.42f, 0.76f);
    return DrawPuff(ASize, [&](float u, float v) {
        float wu = u, wv = v;
        Warp(wu, wv, seed, 2.6f, 0.10f);
        const float field = LobeField(lobes, wu, wv);
        // A second, finer warp for the inside: flames curl within the lobes.
        float iu = wu, iv = wv;
        Warp(iu, iv, seed + 10, 5.0f, 0.18f);
        const float body = Fbm(iu * 4.0f + 30, iv * 4.0f + 30, seed + 20, 5);
        const float ridge = 1.0f - std::fabs(2 * Fbm(iu * 7.0f + 50, iv * 7.0f + 50, seed + 30, 4) - 1);
        float lum = 0.22f + 1.1f * (body - 0.25f) + 0.35f * field;
        const float crease = SmoothStep(0.05f, 0.7f, ridge);
        lum *= 0.35f + 0.65f * crease;  // dark veins between the billows
        lum = std::clamp(lum, 0.0f, 1.0f);
        // Hot cores near white, cooler creases towards red: the colour the
        // model gives a puff then varies inside it as its temperature does.
        const float hot = lum * crease;
        const float alpha = SmoothStep(0.0f, 0.30f, field) * (0.80f + 0.20f * body) * Window(std::hypot(u, v));
        return TRgba{lum, lum * (0.70f + 0.28f * hot), lum * (0.45f + 0.45f * hot), std::clamp(alpha, 0.0f, 1.0f)};
    });
}

TImage MakeSmokePuff(int ASize, int AVariant) {
    const uint32_t seed = 2000 + 91 * static_cast<uint32_t>(AVariant);
    const std::vector<TLobe> lobes = MakeLobes(seed, 0.46f, 0.78f);
    // Only density and a faint roughness of colour: the light and shadow
    // are the lighting's (lighting/SmokeLighting.h), which turns them with
    // the scene's light and not with the particle.
    return DrawPuff(ASize, [&](float u, float v) {
        float wu = u, wv = v;
        Warp(wu, wv, seed, 2.2f, 0.09f);
        const float bulge = LobeBulge(lobes, wu, wv);
        const float detail = Fbm(wu * 5.0f + 70, wv * 5.0f + 70, seed + 40, 5);
        const float d = std::clamp(SmoothStep(0.10f, 0.60f, bulge) * (0.6f + 0.4f * detail) * Window(std::hypot(u, v)),
                                   0.0f, 1.0f);
        const float grey = 0.85f + 0.15f * detail;
        return TRgba{grey * d, grey * d, grey * d, d};
    });
}

TImage MakeSparkStreak(int ASize, int AVariant) {
    const float bend = 0.06f * (AVariant - 1);  // variants curve a little, either way
    return Draw(ASize, [&](float u, float v) {
        const float along = SmoothStep(-0.85f, 0.35f, u) * (1.0f - SmoothStep(0.50f, 0.80f, u));
        const float width = 0.03f + 0.07f * SmoothStep(-0.85f, 0.5f, u);
        const float across = (v - bend * u * u) / width;
        const float core = along * std::exp(-across * across);
        const float heat = SmoothStep(-0.4f, 0.55f, u);  // the head is hottest
        const float alpha = std::clamp(core * 1.2f, 0.0f, 1.0f) * Window(std::hypot(u, v));
        return TRgba{1.0f, 0.55f + 0.45f * heat, 0.15f + 0.75f * heat * heat, alpha};
    });
}

TImage MakeEmber(int ASize, int AVariant) {
    const uint32_t seed = 3000 + 53 * static_cast<uint32_t>(AVariant);
    return Draw(ASize, [&](float u, float v) {
        const float r = std::hypot(u, v);
        const float angle = std::atan2(v, u);
        const float flicker = Fbm(std::cos(angle) * 1.5f + 5, std::sin(angle) * 1.5f + 5, seed, 3);
        const float core = std::exp(-r * r * 28.0f);
        const float glow = std::exp(-r * r * (5.0f + 6.0f * flicker));
        const float alpha = std::clamp(core + 0.55f * glow, 0.0f, 1.0f) * Window(r);
        return TRgba{1.0f, 0.45f + 0.55f * core, 0.10f + 0.80f * core * core, alpha};
    });
}
