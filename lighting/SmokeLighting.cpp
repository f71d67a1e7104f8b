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
constexpr float kKeyStrength = 5.0f;
// How much light from behind a puff's own density lets through.
constexpr float kTranslucency = 2.6f;
// The height of a puff's bulge against its edge: 0.2 tilts the rim of a
// puff whose density falls off over a fifth of its square by about 45
// degrees.
constexpr float kBulge = 0.2f;
// How much the cloud's roundness weighs against each puff's.
constexpr float kCloudShape = 0.8f;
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

// Bilinear sample of AChannels floats a texel at (s, t), clamped to the edge.
void Sample(const std::vector<float>& AData, int32_t w, int32_t h, int32_t AChannels, float s, float t, float* AOut) {
    const float x = s * w - 0.5f, y = t * h - 0.5f;
    const int32_t x0 = static_cast<int32_t>(std::floor(x)), y0 = static_cast<int32_t>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const int32_t xa = std::clamp(x0, 0, w - 1), xb = std::clamp(x0 + 1, 0, w - 1);
    const int32_t ya = std::clamp(y0, 0, h - 1), yb = std::clamp(y0 + 1, 0, h - 1);
    const float* p00 = &AData[(static_cast<size_t>(ya) * w + xa) * AChannels];
    const float* p10 = &AData[(static_cast<size_t>(ya) * w + xb) * AChannels];
    const float* p01 = &AData[(static_cast<size_t>(yb) * w + xa) * AChannels];
    const float* p11 = &AData[(static_cast<size_t>(yb) * w + xb) * AChannels];
    for (int32_t c = 0; c < AChannels; ++c) {
        const float top = p00[c] + (p10[c] - p00[c]) * fx;
        const float bottom = p01[c] + (p11[c] - p01[c]) * fx;
        AOut[c] = top + (bottom - top) * fy;
    }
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
    const float facing = std::max(0.0f, (Dot(n, kAxes[axis]) + kWrap) / (1 + kWrap));
    if (axis != 2)
        return facing;
    // From behind, what a puff lets through: its thin rim more than its core.
    return std::min(1.0f, facing + std::exp(-kTranslucency * density));
}

struct TFrameLighter {
    const TFrameList& List;
    const TSheetLayout& Layout;
    std::span<const TLitTexture> Textures;
    const TLitOutputs& Outputs;
    TSheetLighting& Out;
    float KeyWeights[AxisLightCount];
    float Ambient;
    bool AxisNeeded[AxisLightCount];
    float Scale = 1;
    struct {
        float X = 0, Y = 0, Radius = 0;
    } Cloud;  // of the frame being lit; one lighter per thread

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
        std::vector<size_t> smoke;
        std::vector<TBall> balls;
        for (size_t i = 0; i < frame.Particles.size(); ++i) {
            const TParticleState& p = frame.Particles[i];
            if (p.Blend != TParticleBlend::PremultipliedOver || p.Texture >= Textures.size() ||
                Textures[p.Texture].Levels.empty())
                continue;
            smoke.push_back(i);
            balls.push_back({p.X * List.Scale, -p.Y * List.Scale, p.Depth * List.Scale,
                             kPuffRadius * std::fabs(p.Size) * List.Scale, std::clamp(p.A, 0.0f, 1.0f)});
        }
        // The cloud as one ball: the puffs' centre, weighed by density, and
        // the distance that holds most of them, in world units, y up.
        Cloud = {};
        float weight = 0;
        for (const TBall& b : balls) {
            Cloud.X += b.Density * (cellX + b.X);
            Cloud.Y += b.Density * (-cellY + b.Y);
            weight += b.Density;
        }
        if (weight > 0) {
            Cloud.X /= weight;
            Cloud.Y /= weight;
            float spread = 0;
            for (const TBall& b : balls) {
                const float dx = cellX + b.X - Cloud.X, dy = -cellY + b.Y - Cloud.Y;
                spread += b.Density * (dx * dx + dy * dy);
            }
            Cloud.Radius = 1.6f * std::sqrt(spread / weight) + 1e-3f;
        }
        std::vector<float> shade(balls.size() * AxisLightCount, 1.0f);
        for (size_t i = 0; i < balls.size(); ++i)
            for (int32_t a = 0; a < AxisLightCount; ++a) {
                if (!AxisNeeded[a])
                    continue;
                float depth = 0;
                for (size_t j = 0; j < balls.size(); ++j) {
                    if (j == i || balls[j].Radius <= 0)
                        continue;
                    const TLightVector d{balls[j].X - balls[i].X, balls[j].Y - balls[i].Y, balls[j].Z - balls[i].Z};
                    const float along = Dot(d, kAxes[a]);
                    if (along <= 0)
                        continue;
                    const float across = (Dot(d, d) - along * along) / (balls[j].Radius * balls[j].Radius);
                    if (across < 1)
                        depth += balls[j].Density * std::sqrt(1 - across);
                }
                shade[i * AxisLightCount + static_cast<size_t>(a)] = std::exp(-kShadow * depth);
            }

        size_t ball = 0;
        for (size_t i = 0; i < frame.Particles.size(); ++i) {
            const TParticleState& p = frame.Particles[i];
            if (p.Texture >= Textures.size() || Textures[p.Texture].Levels.empty())
                continue;
            const bool over = p.Blend == TParticleBlend::PremultipliedOver;
            const float* axisShade = over ? &shade[ball++ * AxisLightCount] : nullptr;
            DrawParticle(p, axisShade, cellX, cellY, pxPerUnit, rect);
        }
    }

    void DrawParticle(const TParticleState& p, const float* axisShade, float cellX, float cellY, float pxPerUnit,
                      const TPixelRect& rect) {
        const TLitTexture& texture = Textures[p.Texture];
        const TLitTexture::TLevel& level = LevelFor(texture, std::fabs(p.Size) * List.Scale * pxPerUnit);
        const TParticlePlacement at(cellX, cellY, List.Scale, p);
        const double radians = p.Rotation * std::numbers::pi / 180.0;
        const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
        const bool over = p.Blend == TParticleBlend::PremultipliedOver;
        const float pr = std::clamp(p.R, 0.0f, 1.0f), pg = std::clamp(p.G, 0.0f, 1.0f);
        const float pb = std::clamp(p.B, 0.0f, 1.0f), pa = std::clamp(p.A, 0.0f, 1.0f);
        const size_t size = static_cast<size_t>(Out.Size);

        const float radius = kPuffRadius * std::fabs(p.Size);
        const float invRadius = radius > 0 ? 1 / radius : 0, invRadius2 = invRadius * invRadius;
        ForEachParticleTexel(at, p, pxPerUnit, rect, [&](int32_t x, int32_t y, float lu, float lv, float ts, float tt) {
            float texel[4], slope[2];
            Sample(level.Rgba, level.Width, level.Height, 4, ts, tt, texel);
            const float a = texel[3] * pa;
            if (a <= 0)
                return;
            const size_t at4 = (static_cast<size_t>(y) * size + static_cast<size_t>(x)) * 4;
            float nx = 0, ny = 0, nz = 1;
            if (over || Outputs.Normals) {
                // Three shapes at once: the puff a ball, the cloud a ball,
                // and the billows of the puff's texture on them.
                const float ox = c * lu - s * lv, oy = -(s * lu + c * lv);  // from the puff's centre, y up
                const float rho2 = std::min(1.0f, (ox * ox + oy * oy) * invRadius2);
                nx = ox * invRadius;
                ny = oy * invRadius;
                nz = std::sqrt(1 - rho2);
                if (Cloud.Radius > 0) {
                    const float cx = (at.Tx + Scale * ox - Cloud.X) / Cloud.Radius;
                    const float cy = (-(at.Ty - Scale * oy) - Cloud.Y) / Cloud.Radius;
                    nx += kCloudShape * cx;
                    ny += kCloudShape * cy;
                    nz += kCloudShape * std::sqrt(std::max(0.05f, 1 - std::min(1.0f, cx * cx + cy * cy)));
                }
                Sample(level.Slope, level.Width, level.Height, 2, ts, tt, slope);
                // The slope in the quad's own axes (t runs against its y),
                // turned with the particle, then y made to point up.
                const float gu = slope[0], gv = -slope[1];
                const float gx = c * gu - s * gv, gy = s * gu + c * gv;
                nx -= kBulge * gx;
                ny += kBulge * gy;
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                nx /= length;
                ny /= length;
                nz /= length;
            }
            if (Outputs.Normals) {
                float* n = &Out.Normals[at4];
                const float keep = 1 - a;
                n[0] = nx * a + n[0] * keep;
                n[1] = ny * a + n[1] * keep;
                n[2] = nz * a + n[2] * keep;
                n[3] = a + n[3] * keep;
            }
            if (!over) {
                if (Outputs.Emission) {
                    // Straight texels: the added light is colour times alpha.
                    const float r = texel[0] * pr, g = texel[1] * pg, b = texel[2] * pb;
                    Out.Emission[at4 / 4] += a * (0.2126f * r + 0.7152f * g + 0.0722f * b);
                }
                return;
            }
            const TLightVector n{nx, ny, nz};
            const float density = a;
            float channel[AxisLightCount] = {};
            float key = 0;
            for (int32_t k = 0; k < AxisLightCount; ++k) {
                if (!AxisNeeded[k])
                    continue;
                channel[k] = LitByAxis(n, k, density) * axisShade[k];
                key += KeyWeights[k] * channel[k];
            }
            const float keep = 1 - a;
            if (Outputs.Smoke) {
                // Premultiplied texels times the premultiplied colour, as
                // the drawing's modulation gives them, then lit.
                const float light = Ambient + (1 - Ambient) * kKeyStrength * key;
                float* d = &Out.Smoke[at4];
                d[0] = texel[0] * pr * light + d[0] * keep;
                d[1] = texel[1] * pg * light + d[1] * keep;
                d[2] = texel[2] * pb * light + d[2] * keep;
                d[3] = a + d[3] * keep;
            }
            if (Outputs.Lightmaps) {
                float* rtb = &Out.Rtb[at4];
                float* lbf = &Out.Lbf[at4];
                for (int32_t k = 0; k < 3; ++k) {
                    rtb[k] = channel[k] * a + rtb[k] * keep;
                    lbf[k] = channel[k + 3] * a + lbf[k] * keep;
                }
                rtb[3] = a + rtb[3] * keep;
            }
        });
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

TSheetLighting LightSheet(const TFrameList& AList, const TSheetLayout& ALayout, std::span<const TLitTexture> ATextures,
                          const TSmokeLight& ALight, const TLitOutputs& AOutputs, int32_t AThreads) {
    TSheetLighting out;
    if (ALayout.Size <= 0 || ALayout.Cells <= 0)
        return out;
    out.Size = ALayout.Size;
    const size_t texels = static_cast<size_t>(ALayout.Size) * static_cast<size_t>(ALayout.Size);
    if (AOutputs.Smoke)
        out.Smoke.assign(texels * 4, 0);
    if (AOutputs.Lightmaps) {
        out.Rtb.assign(texels * 4, 0);
        out.Lbf.assign(texels * 4, 0);
    }
    if (AOutputs.Emission)
        out.Emission.assign(texels, 0);
    if (AOutputs.Normals)
        out.Normals.assign(texels * 4, 0);

    TFrameLighter lighter{AList, ALayout, ATextures, AOutputs, out, {}, std::clamp(ALight.Ambient, 0.0f, 1.0f), {}};
    AxisLightWeights(KeyLightDirection(ALight), lighter.KeyWeights);
    for (int32_t k = 0; k < AxisLightCount; ++k)
        lighter.AxisNeeded[k] = AOutputs.Lightmaps || (AOutputs.Smoke && lighter.KeyWeights[k] > 0);

    const int32_t frames = static_cast<int32_t>(
        std::min(AList.Frames.size(), static_cast<size_t>(ALayout.Cells) * static_cast<size_t>(ALayout.Cells)));
    std::atomic<int32_t> next{0};
    lighter.Scale = AList.Scale;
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
