// The smoke's light and shadow, texel by texel. Every frame writes only
// inside its own cell, so frames are lit on several threads at once without
// sharing anything they write.
#include "lighting/SmokeLighting.h"

#include "sheet/ParticleRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
// How far a lit side wraps around a puff: smoke scatters light, so its
// terminator is soft and the side away from a light is not black.
constexpr float kWrap = 0.35f;
// How strongly other puffs shade a puff: exp(-kShadow) behind one dense puff.
constexpr float kShadow = 0.35f;
// The key light's strength in the colour sheet: dark smoke lit by the sun
// is several times brighter on its lit side than in its own shadow.
constexpr float kKeyStrength = 4.0f;
// How much light from behind a puff's own density lets through.
constexpr float kTranslucency = 2.6f;
// The height of a puff's bulge against its edge: 0.2 tilts the rim of a
// puff whose density falls off over a fifth of its square by about 45
// degrees.
constexpr float kBulge = 0.2f;
// The radius of a puff's ball against its quad's edge: the textures' lobes
// end near 0.78 of the half edge of a picture drawn 1 / 0.86 larger.
constexpr float kPuffRadius = 0.45f;

constexpr TLightVector kAxes[AxisLightCount] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};

float Dot(const TLightVector& a, const TLightVector& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// A box blur of radius r along rows, then along columns, clamped at the edges.
std::vector<float> Blur(const std::vector<float>& in, int32_t w, int32_t h, int32_t r) {
    std::vector<float> tmp(in.size()), out(in.size());
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            float sum = 0;
            for (int32_t k = -r; k <= r; ++k)
                sum += in[static_cast<size_t>(y) * w + std::clamp(x + k, 0, w - 1)];
            tmp[static_cast<size_t>(y) * w + x] = sum * norm;
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            float sum = 0;
            for (int32_t k = -r; k <= r; ++k)
                sum += tmp[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
            out[static_cast<size_t>(y) * w + x] = sum * norm;
        }
    return out;
}

// The mip level a particle of APixels texels across samples: the one whose
// texels are closest to one per sheet texel without being fewer, as the
// drawing's nearest-mipmap sampling picks it.
const TLitTexture::TLevel& LevelFor(const TLitTexture& ATexture, float APixels) {
    size_t level = 0;
    float texels = static_cast<float>(ATexture.Levels[0].Width);
    while (level + 1 < ATexture.Levels.size() && texels >= 2 * APixels) {
        texels /= 2;
        ++level;
    }
    return ATexture.Levels[level];
}

// One puff in the shadow test: a ball in the sprite's frame (y up).
struct TBall {
    float X, Y, Z, Radius, Density;
};

float LitByAxis(const TLightVector& n, int32_t axis, float density) {
    // n along the axis: the axes are +X, +Y, -Z, -X, -Y, +Z.
    const float along = axis == 0 ? n.X : axis == 1 ? n.Y : axis == 2 ? -n.Z : axis == 3 ? -n.X : axis == 4 ? -n.Y : n.Z;
    const float facing = std::max(0.0f, (along + kWrap) * (1 / (1 + kWrap)));
    if (axis != 2)
        return facing;
    // From behind, what a puff lets through: its thin rim more than its core.
    return std::min(1.0f, facing + std::exp(-kTranslucency * density));
}

// One frame's texels while they are lit, the frame's rectangle only. The
// particles are taken front to back, each under what lies before it
// ("under" is "over" turned round), so a texel that is already covered
// stops costing anything: dense smoke hides most of what lies behind it.
struct TCellAccumulator {
    int32_t W = 0, H = 0;
    std::vector<float> Smoke;     // 3 a texel: lit colour
    std::vector<float> Maps;      // 6 a texel: the axis channels
    std::vector<float> Normal;    // 3 a texel
    std::vector<float> Emission;  // 1 a texel
    std::vector<float> Through;   // smoke: what still shows through, 1 to 0
    std::vector<float> NormalThrough;

    void Reset(int32_t w, int32_t h, const TLitOutputs& outputs) {
        W = w;
        H = h;
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        Smoke.assign(outputs.Smoke ? n * 3 : 0, 0);
        Maps.assign(outputs.Lightmaps ? n * 6 : 0, 0);
        Normal.assign(outputs.Normals ? n * 3 : 0, 0);
        Emission.assign(outputs.Emission ? n : 0, 0);
        Through.assign(n, 1);
        NormalThrough.assign(outputs.Normals ? n : 0, 1);
    }
};

// 0..1 to 0..255, half up.
uint8_t ToByte(float AValue) {
    return static_cast<uint8_t>(std::clamp(AValue, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Below this, what lies behind no longer changes an 8-bit value.
constexpr float kHidden = 1.0f / 255.0f;

struct TFrameLighter {
    const TFrameList& List;
    const TSheetLayout& Layout;
    std::span<const TLitTexture> Textures;
    const TLitOutputs& Outputs;
    TSheetLighting& Out;
    float KeyWeights[AxisLightCount];
    float Ambient;
    bool AxisNeeded[AxisLightCount];
    int32_t Needed[AxisLightCount] = {};  // the axes AxisNeeded holds, in order
    int32_t NeededCount = 0;
    TCellAccumulator Cell;  // one lighter per thread

    void LightFrame(int32_t AFrame) {
        const TFrame& frame = List.Frames[static_cast<size_t>(AFrame)];
        const TPixelRect rect = (Layout.Clip || Layout.Margin > 0) ? FrameDrawRect(Layout, AFrame)
                                                                    : FrameCellRect(Layout, AFrame);
        if (rect.W <= 0 || rect.H <= 0)
            return;
        const int32_t cells = std::max(Layout.Cells, 1);
        const float pxPerUnit = static_cast<float>(Layout.Size) / (UnitsPerCell * static_cast<float>(cells));
        float cellX = 0, cellY = 0;
        CellCentre(Layout, AFrame, cellX, cellY);

        // The smoke's balls, for the shadows; additive particles cast none.
        std::vector<TBall> balls;
        std::vector<int32_t> ballOf(frame.Particles.size(), -1);
        for (size_t i = 0; i < frame.Particles.size(); ++i) {
            const TParticleState& p = frame.Particles[i];
            if (p.Blend != TParticleBlend::PremultipliedOver || p.Texture >= Textures.size() ||
                Textures[p.Texture].Levels.empty())
                continue;
            ballOf[i] = static_cast<int32_t>(balls.size());
            balls.push_back({p.X * List.Scale, -p.Y * List.Scale, p.Depth * List.Scale,
                             kPuffRadius * std::fabs(p.Size) * List.Scale, std::clamp(p.A, 0.0f, 1.0f)});
        }
        // Each pair once: along every axis one of the two lies further on;
        // it shades the other from the light on that side, and the other
        // shades it from the light on the opposite side.
        std::vector<float> depth(balls.size() * AxisLightCount, 0.0f);
        const auto shadeBy = [&](size_t shaded, const TBall& shading, int32_t light, float across2) {
            if (!AxisNeeded[light] || shading.Radius <= 0)
                return;
            const float across = across2 / (shading.Radius * shading.Radius);
            if (across < 1)
                depth[shaded * AxisLightCount + static_cast<size_t>(light)] += shading.Density * std::sqrt(1 - across);
        };
        for (size_t i = 0; i < balls.size(); ++i)
            for (size_t j = i + 1; j < balls.size(); ++j) {
                const float d[3] = {balls[j].X - balls[i].X, balls[j].Y - balls[i].Y, balls[j].Z - balls[i].Z};
                const float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                for (int32_t axis = 0; axis < 3; ++axis) {
                    // The axes +X, +Y, -Z, then their opposites -X, -Y, +Z.
                    const float along = axis == 2 ? -d[2] : d[axis];
                    if (along == 0)
                        continue;
                    const float across2 = length2 - along * along;
                    const size_t further = along > 0 ? j : i, nearer = along > 0 ? i : j;
                    shadeBy(nearer, balls[further], axis, across2);
                    shadeBy(further, balls[nearer], axis + 3, across2);
                }
            }
        std::vector<float> shade(depth.size());
        for (size_t k = 0; k < depth.size(); ++k)
            shade[k] = std::exp(-kShadow * depth[k]);

        Cell.Reset(rect.W, rect.H, Outputs);
        for (size_t i = frame.Particles.size(); i-- > 0;) {
            const TParticleState& p = frame.Particles[i];
            if (p.Texture >= Textures.size() || Textures[p.Texture].Levels.empty())
                continue;
            const float* axisShade = ballOf[i] >= 0 ? &shade[static_cast<size_t>(ballOf[i]) * AxisLightCount] : nullptr;
            if (Outputs.Lightmaps || Outputs.Emission || Outputs.Normals)
                DrawParticle<true>(p, axisShade, cellX, cellY, pxPerUnit, rect);
            else
                DrawParticle<false>(p, axisShade, cellX, cellY, pxPerUnit, rect);
        }
        Store(rect);
    }

    // The frame's texels into the whole-sheet images.
    void Store(const TPixelRect& rect) {
        const size_t size = static_cast<size_t>(Out.Size);
        for (int32_t y = 0; y < rect.H; ++y)
            for (int32_t x = 0; x < rect.W; ++x) {
                const size_t c = static_cast<size_t>(y) * static_cast<size_t>(rect.W) + static_cast<size_t>(x);
                const size_t at = static_cast<size_t>(rect.Y + y) * size + static_cast<size_t>(rect.X + x);
                const float alpha = 1 - Cell.Through[c];
                if (Outputs.Smoke) {
                    uint8_t* d = &Out.Smoke[at * 4];
                    for (size_t k = 0; k < 3; ++k)
                        d[k] = ToByte(Cell.Smoke[c * 3 + k]);
                    d[3] = ToByte(alpha);
                }
                if (Outputs.Lightmaps) {
                    for (size_t k = 0; k < 3; ++k) {
                        Out.Rtb[at * 4 + k] = Cell.Maps[c * 6 + k];
                        Out.Lbf[at * 4 + k] = Cell.Maps[c * 6 + 3 + k];
                    }
                    Out.Rtb[at * 4 + 3] = alpha;
                }
                if (Outputs.Emission)
                    Out.Emission[at] = Cell.Emission[c];
                if (Outputs.Normals) {
                    for (size_t k = 0; k < 3; ++k)
                        Out.Normals[at * 4 + k] = Cell.Normal[c * 3 + k];
                    Out.Normals[at * 4 + 3] = 1 - Cell.NormalThrough[c];
                }
            }
    }

    // AMaps: whether any map is asked for; the sheet alone, the common
    // case, then runs without their tests in the loop over texels.
    template <bool AMaps>
    void DrawParticle(const TParticleState& p, const float* axisShade, float cellX, float cellY, float pxPerUnit,
                      const TPixelRect& rect) {
        const TLitTexture& texture = Textures[p.Texture];
        const TLitTexture::TLevel& level = LevelFor(texture, std::fabs(p.Size) * List.Scale * pxPerUnit);
        const TParticlePlacement at(cellX, cellY, List.Scale, p);
        const double radians = p.Rotation * std::numbers::pi / 180.0;
        const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
        const bool over = p.Blend == TParticleBlend::PremultipliedOver;
        if (!over && !(AMaps && Outputs.Emission) && !(AMaps && Outputs.Normals))
            return;
        const float pr = std::clamp(p.R, 0.0f, 1.0f), pg = std::clamp(p.G, 0.0f, 1.0f);
        const float pb = std::clamp(p.B, 0.0f, 1.0f), pa = std::clamp(p.A, 0.0f, 1.0f);
        const float radius = kPuffRadius * std::fabs(p.Size);
        const float invRadius = radius > 0 ? 1 / radius : 0, invRadius2 = invRadius * invRadius;
        const int32_t lw = level.Width, lh = level.Height;

        const float reach = (texture.Reach + 1.0f / static_cast<float>(std::max(lw, 1))) * std::fabs(p.Size);
        ForEachParticleTexel(at, p, pxPerUnit, rect, [&](int32_t x, int32_t y, float lu, float lv, float ts, float tt) {
            const size_t cell = static_cast<size_t>(y - rect.Y) * static_cast<size_t>(rect.W) + static_cast<size_t>(x - rect.X);
            float& through = Cell.Through[cell];
            const bool smokeShows = over && through > kHidden;
            const bool normalShows = (AMaps && Outputs.Normals) && Cell.NormalThrough[cell] > kHidden;
            if (!smokeShows && !normalShows && !((AMaps && Outputs.Emission) && !over))
                return;
            // The nearest texel of the level, as the drawing samples it.
            const size_t texel = static_cast<size_t>(std::clamp(static_cast<int32_t>(tt * lh), 0, lh - 1)) * lw +
                                 static_cast<size_t>(std::clamp(static_cast<int32_t>(ts * lw), 0, lw - 1));
            const float* t = &level.Rgba[texel * 4];
            const float a = t[3] * pa;
            if (a <= 0)
                return;
            // A texel this faint changes nothing that is seen, but the
            // light it adds still counts.
            const bool faint = a < kHidden;
            float nx = 0, ny = 0, nz = 1;
            if (!faint && (smokeShows || normalShows)) {
                // Two shapes at once: the puff a ball, and the billows of
                // its texture on it.
                const float ox = c * lu - s * lv, oy = -(s * lu + c * lv);  // from the puff's centre, y up
                const float rho2 = std::min(1.0f, (ox * ox + oy * oy) * invRadius2);
                const float* slope = &level.Slope[texel * 2];
                // The slope in the quad's own axes (t runs against its y),
                // turned with the particle, then y made to point up.
                const float gu = slope[0], gv = -slope[1];
                nx = ox * invRadius - kBulge * (c * gu - s * gv);
                ny = oy * invRadius + kBulge * (s * gu + c * gv);
                nz = std::sqrt(1 - rho2);
                const float inv = 1 / std::sqrt(nx * nx + ny * ny + nz * nz);
                nx *= inv;
                ny *= inv;
                nz *= inv;
            }
            if (normalShows && !faint) {
                float& shows = Cell.NormalThrough[cell];
                float* n = &Cell.Normal[cell * 3];
                const float w = shows * a;
                n[0] += w * nx;
                n[1] += w * ny;
                n[2] += w * nz;
                shows *= 1 - a;
            }
            if (!over) {
                // Added light is in front of the smoke of its frame, never under it.
                if ((AMaps && Outputs.Emission)) {
                    // Straight texels: the added light is colour times alpha.
                    Cell.Emission[cell] += a * (0.2126f * t[0] * pr + 0.7152f * t[1] * pg + 0.0722f * t[2] * pb);
                }
                return;
            }
            if (!smokeShows || faint)
                return;
            const TLightVector n{nx, ny, nz};
            float channel[AxisLightCount] = {};
            float key = 0;
            for (int32_t i = 0; i < NeededCount; ++i) {
                const int32_t k = Needed[i];
                channel[k] = LitByAxis(n, k, a) * axisShade[k];
                key += KeyWeights[k] * channel[k];
            }
            const float w = through;
            if (Outputs.Smoke) {
                // Premultiplied texels times the premultiplied colour, as
                // the drawing's modulation gives them, then lit.
                const float light = w * (Ambient + (1 - Ambient) * kKeyStrength * key);
                float* d = &Cell.Smoke[cell * 3];
                d[0] += t[0] * pr * light;
                d[1] += t[1] * pg * light;
                d[2] += t[2] * pb * light;
            }
            if ((AMaps && Outputs.Lightmaps)) {
                float* m = &Cell.Maps[cell * 6];
                const float wa = w * a;
                for (int32_t k = 0; k < AxisLightCount; ++k)
                    m[k] += channel[k] * wa;
            }
            through = w * (1 - a);
        }, reach);
    }
};

} // namespace

TLightVector KeyLightDirection(const TSmokeLight& ALight) {
    const float azimuth = ALight.AngleDeg * kDegrees, elevation = ALight.ElevationDeg * kDegrees;
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
}

TLightVector AxisLight(int32_t AIndex) {
    return kAxes[std::clamp(AIndex, 0, AxisLightCount - 1)];
}

void AxisLightWeights(const TLightVector& ADirection, float AWeights[AxisLightCount]) {
    for (int32_t k = 0; k < AxisLightCount; ++k) {
        const float along = Dot(ADirection, kAxes[k]);
        AWeights[k] = along > 0 ? along * along : 0.0f;
    }
}

TLitTexture MakeLitTexture(const TCoverageImage& AImage) {
    TLitTexture texture;
    if (AImage.Width <= 0 || AImage.Height <= 0 ||
        AImage.Rgba.size() < static_cast<size_t>(AImage.Width) * static_cast<size_t>(AImage.Height) * 4)
        return texture;
    TLitTexture::TLevel base;
    base.Width = AImage.Width;
    base.Height = AImage.Height;
    const size_t texels = static_cast<size_t>(base.Width) * static_cast<size_t>(base.Height);
    base.Rgba.assign(AImage.Rgba.begin(), AImage.Rgba.begin() + static_cast<std::ptrdiff_t>(texels * 4));
    std::vector<float> alpha(texels);
    for (size_t i = 0; i < texels; ++i)
        alpha[i] = base.Rgba[i * 4 + 3];
    // The bulge: density blurred over about a twentieth of the square, so
    // that the normals follow the billows and not every speck of noise.
    const int32_t radius = std::max(1, std::max(base.Width, base.Height) / 40);
    const std::vector<float> height = Blur(Blur(alpha, base.Width, base.Height, radius), base.Width, base.Height, radius);
    base.Slope.resize(texels * 2);
    for (int32_t y = 0; y < base.Height; ++y)
        for (int32_t x = 0; x < base.Width; ++x) {
            auto h = [&](int32_t xx, int32_t yy) {
                return height[static_cast<size_t>(std::clamp(yy, 0, base.Height - 1)) * base.Width +
                              std::clamp(xx, 0, base.Width - 1)];
            };
            const size_t i = static_cast<size_t>(y) * base.Width + x;
            base.Slope[i * 2] = (h(x + 1, y) - h(x - 1, y)) * 0.5f * static_cast<float>(base.Width);
            base.Slope[i * 2 + 1] = (h(x, y + 1) - h(x, y - 1)) * 0.5f * static_cast<float>(base.Height);
        }
    float reach2 = 0;
    for (int32_t y = 0; y < base.Height; ++y)
        for (int32_t x = 0; x < base.Width; ++x)
            if (alpha[static_cast<size_t>(y) * base.Width + x] > 0) {
                const float du = (x + 0.5f) / base.Width - 0.5f, dv = (y + 0.5f) / base.Height - 0.5f;
                reach2 = std::max(reach2, du * du + dv * dv);
            }
    texture.Reach = std::sqrt(reach2) + 1.0f / static_cast<float>(std::min(base.Width, base.Height));
    texture.Levels.push_back(std::move(base));
    while (texture.Levels.back().Width > 1 || texture.Levels.back().Height > 1) {
        const TLitTexture::TLevel& up = texture.Levels.back();
        TLitTexture::TLevel down;
        down.Width = std::max(1, up.Width / 2);
        down.Height = std::max(1, up.Height / 2);
        down.Rgba.assign(static_cast<size_t>(down.Width) * down.Height * 4, 0);
        down.Slope.assign(static_cast<size_t>(down.Width) * down.Height * 2, 0);
        for (int32_t y = 0; y < down.Height; ++y)
            for (int32_t x = 0; x < down.Width; ++x)
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        const size_t from = static_cast<size_t>(std::min(2 * y + dy, up.Height - 1)) * up.Width +
                                            static_cast<size_t>(std::min(2 * x + dx, up.Width - 1));
                        const size_t to = static_cast<size_t>(y) * down.Width + x;
                        for (int32_t c = 0; c < 4; ++c)
                            down.Rgba[to * 4 + c] += 0.25f * up.Rgba[from * 4 + c];
                        for (int32_t c = 0; c < 2; ++c)
                            down.Slope[to * 2 + c] += 0.25f * up.Slope[from * 2 + c];
                    }
        texture.Levels.push_back(std::move(down));
    }
    return texture;
}

uint64_t LightingMemoryNeed(int32_t ASize, const TLitOutputs& AOutputs) {
    const uint64_t texels = static_cast<uint64_t>(std::max(ASize, 0)) * static_cast<uint64_t>(std::max(ASize, 0));
    // Bytes a texel, as the peak resident size of whole runs grows with the
    // sheet (2048² and 4096², 16x16): the smoke's 8-bit layer and what
    // composing it takes; the maps' floats (Rtb and Lbf 32, Emission 4,
    // Normals 16); and an 8-bit map's texels and its file while it is
    // encoded, one map at a time.
    uint64_t perTexel = AOutputs.Smoke ? 12 : 0;
    perTexel += AOutputs.Lightmaps ? 32 : 0;
    perTexel += AOutputs.Emission ? 4 : 0;
    perTexel += AOutputs.Normals ? 16 : 0;
    const bool anyMap = AOutputs.Lightmaps || AOutputs.Emission || AOutputs.Normals;
    return texels * (perTexel + (anyMap ? 8 : 0));
}

TSheetLighting LightSheet(const TFrameList& AList, const TSheetLayout& ALayout, std::span<const TLitTexture> ATextures,
                          const TSmokeLight& ALight, const TLitOutputs& AOutputs, int32_t AThreads) {
    TSheetLighting out;
    if (ALayout.Size <= 0 || ALayout.Cells <= 0)
        return out;
    out.Size = ALayout.Size;
    const size_t texels = static_cast<size_t>(ALayout.Size) * static_cast<size_t>(ALayout.Size);
    if (AOutputs.Smoke)
        out.Smoke = TZeroedTexels<uint8_t>(texels * 4);
    if (AOutputs.Lightmaps) {
        out.Rtb = TZeroedTexels<float>(texels * 4);
        out.Lbf = TZeroedTexels<float>(texels * 4);
    }
    if (AOutputs.Emission)
        out.Emission = TZeroedTexels<float>(texels);
    if (AOutputs.Normals)
        out.Normals = TZeroedTexels<float>(texels * 4);

    TFrameLighter lighter{AList, ALayout, ATextures, AOutputs, out, {}, std::clamp(ALight.Ambient, 0.0f, 1.0f), {}, {}, 0, {}};
    AxisLightWeights(KeyLightDirection(ALight), lighter.KeyWeights);
    for (int32_t k = 0; k < AxisLightCount; ++k)
        if ((lighter.AxisNeeded[k] = AOutputs.Lightmaps || (AOutputs.Smoke && lighter.KeyWeights[k] > 0)))
            lighter.Needed[lighter.NeededCount++] = k;

    const int32_t frames = static_cast<int32_t>(
        std::min(AList.Frames.size(), static_cast<size_t>(ALayout.Cells) * static_cast<size_t>(ALayout.Cells)));
    std::atomic<int32_t> next{0};
    const auto work = [&] {
        TFrameLighter mine = lighter;
        for (int32_t f = next++; f < frames; f = next++)
            mine.LightFrame(f);
    };
    std::vector<std::thread> helpers;
    for (int32_t t = 1; t < std::clamp(AThreads, 1, 16); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    return out;
}
