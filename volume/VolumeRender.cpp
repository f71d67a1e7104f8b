#include "volume/VolumeRender.h"

#include "volume/VolumeParallel.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
// A ray stops when less than this shows through.
constexpr float kOpaque = 1.0f / 255.0f;
// Edge of the blocks of the empty-space grid, in cells.
constexpr int32_t kBlock = 4;

// The axis lights in map order: right, top, back, left, bottom, front.
constexpr float kAxes[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};

// Black-body colours by temperature in kelvin (chromaticity, red 1), and
// how the simulation's temperature maps to kelvin.
struct TKelvinStop {
    float Kelvin, R, G, B;
};
constexpr TKelvinStop kBlackBody[] = {
    {800, 1.00f, 0.10f, 0.00f},  {1000, 1.00f, 0.22f, 0.00f}, {1500, 1.00f, 0.43f, 0.00f},
    {2000, 1.00f, 0.54f, 0.07f}, {2500, 1.00f, 0.63f, 0.28f}, {3000, 1.00f, 0.71f, 0.42f},
    {4000, 1.00f, 0.82f, 0.64f}, {5000, 1.00f, 0.89f, 0.81f}, {6500, 1.00f, 0.98f, 0.99f},
};
constexpr float kKelvinAtZero = 800, kKelvinPerUnit = 1500;

// The ramp tabulated over temperatures 0 to kRampTop.
constexpr int32_t kRampSize = 256;
constexpr float kRampTop = 4.0f;

struct TFireRamp {
    std::array<float, kRampSize * 3> Rgb{};
    float Intensity = 1;
    explicit TFireRamp(float AIntensity) : Intensity(AIntensity) {
        for (int32_t n = 0; n < kRampSize; ++n)
            FireEmission(kRampTop * static_cast<float>(n) / (kRampSize - 1), AIntensity, &Rgb[static_cast<size_t>(n) * 3]);
    }
    void At(float t, float out[3]) const {
        const float p = std::clamp(t, 0.0f, kRampTop) * ((kRampSize - 1) / kRampTop);
        const int32_t a = std::min(static_cast<int32_t>(p), kRampSize - 2);
        const float f = p - static_cast<float>(a);
        const float* x = &Rgb[static_cast<size_t>(a) * 3];
        for (int32_t c = 0; c < 3; ++c)
            out[c] = x[c] + (x[c + 3] - x[c]) * f;
    }
};

float Luminance(const float c[3]) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// The largest extinction and heat of each block, grown by a block on every
// side (trilinear lookups and the detail's displacement reach past a cell).
struct TBlockGrid {
    TVoxelDims Dims;
    std::vector<uint8_t> Busy;
    bool At(int32_t i, int32_t j, int32_t k) const {
        return Busy[(static_cast<size_t>(k) * Dims.Y + j) * Dims.X + i] != 0;
    }
};

TBlockGrid MakeBlockGrid(const TVoxelGrid& AExtinction, const TVoxelGrid& AHeat) {
    const TVoxelDims d = AExtinction.Dims;
    TBlockGrid g;
    g.Dims = {(d.X + kBlock - 1) / kBlock, (d.Y + kBlock - 1) / kBlock, (d.Z + kBlock - 1) / kBlock};
    std::vector<uint8_t> raw(g.Dims.Count(), 0);
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                const size_t at = AExtinction.Index(i, j, k);
                if (AExtinction.Values[at] > 1e-5f || AHeat.Values[at] > 1e-3f)
                    raw[(static_cast<size_t>(k / kBlock) * g.Dims.Y + j / kBlock) * g.Dims.X + i / kBlock] = 1;
            }
    g.Busy.assign(raw.size(), 0);
    for (int32_t k = 0; k < g.Dims.Z; ++k)
        for (int32_t j = 0; j < g.Dims.Y; ++j)
            for (int32_t i = 0; i < g.Dims.X; ++i) {
                bool busy = false;
                for (int32_t dk = -1; dk <= 1 && !busy; ++dk)
                    for (int32_t dj = -1; dj <= 1 && !busy; ++dj)
                        for (int32_t di = -1; di <= 1 && !busy; ++di) {
                            const int32_t a = i + di, b = j + dj, c = k + dk;
                            busy = a >= 0 && b >= 0 && c >= 0 && a < g.Dims.X && b < g.Dims.Y && c < g.Dims.Z &&
                                   raw[(static_cast<size_t>(c) * g.Dims.Y + b) * g.Dims.X + a];
                        }
                g.Busy[(static_cast<size_t>(k) * g.Dims.Y + j) * g.Dims.X + i] = busy ? 1 : 0;
            }
    return g;
}

} // namespace

void FireEmission(float ATemperature, float AIntensity, float AOut[3]) {
    const float t = std::max(ATemperature, 0.0f);
    const float kelvin = kKelvinAtZero + kKelvinPerUnit * t;
    size_t i = 1;
    while (i + 1 < std::size(kBlackBody) && kBlackBody[i].Kelvin < kelvin)
        ++i;
    const TKelvinStop& a = kBlackBody[i - 1];
    const TKelvinStop& b = kBlackBody[i];
    const float f = std::clamp((kelvin - a.Kelvin) / (b.Kelvin - a.Kelvin), 0.0f, 1.0f);
    // Brightness climbs steeply with heat, as radiation does: cooling gas
    // goes dark well before it is cold.
    const float strength = AIntensity * t * t;
    AOut[0] = strength * (a.R + (b.R - a.R) * f);
    AOut[1] = strength * (a.G + (b.G - a.G) * f);
    AOut[2] = strength * (a.B + (b.B - a.B) * f);
}

std::vector<float> LightTransmittance(const TVoxelGrid& AExtinction, float ADirX, float ADirY, float ADirZ) {
    std::vector<float> out;
    LightTransmittance(AExtinction, ADirX, ADirY, ADirZ, out);
    return out;
}

void LightTransmittance(const TVoxelGrid& AExtinction, float ADirX, float ADirY, float ADirZ, std::vector<float>& depth) {
    const TVoxelDims d = AExtinction.Dims;
    depth.resize(d.Count());
    const float dir[3] = {ADirX, ADirY, ADirZ};
    const int32_t n[3] = {d.X, d.Y, d.Z};
    const size_t stride[3] = {1, static_cast<size_t>(d.X), static_cast<size_t>(d.X) * static_cast<size_t>(d.Y)};
    // Sweep along the axis the light lies most along; the other two are
    // crossed at a fixed slope from slice to slice.
    int32_t a = 0;
    for (int32_t c = 1; c < 3; ++c)
        if (std::fabs(dir[c]) > std::fabs(dir[a]))
            a = c;
    const int32_t b = (a + 1) % 3, c = (a + 2) % 3;
    const float along = std::fabs(dir[a]);
    if (along <= 0 || d.Count() == 0) {
        std::fill(depth.begin(), depth.end(), 1.0f);
        return;
    }
    const int32_t towards = dir[a] > 0 ? 1 : -1;  // the light's side along a
    const float slopeB = dir[b] / along, slopeC = dir[c] / along, length = 1.0f / along;
    const float* sigma = AExtinction.Values.data();
    const int32_t first = towards > 0 ? n[a] - 1 : 0;
    for (int32_t s = 0; s < n[a]; ++s) {
        const int32_t ia = first - towards * s;
        ForEachSlice(n[c], [&](int32_t ic) {
            for (int32_t ib = 0; ib < n[b]; ++ib) {
                const size_t at = ia * stride[a] + ib * stride[b] + ic * stride[c];
                if (s == 0) {
                    depth[at] = 0.5f * sigma[at] * length;
                    continue;
                }
                // The point a slice nearer the light on this cell's path to it.
                const size_t up = (ia + towards) * stride[a];
                const float pb = static_cast<float>(ib) + slopeB, pc = static_cast<float>(ic) + slopeC;
                const float fb = std::floor(pb), fc = std::floor(pc);
                const int32_t b0 = static_cast<int32_t>(fb), c0 = static_cast<int32_t>(fc);
                const float wb = pb - fb, wc = pc - fc;
                float tau = 0, sig = 0;
                for (int32_t q = 0; q < 4; ++q) {
                    const int32_t bb = b0 + (q & 1), cc = c0 + (q >> 1);
                    const float w = ((q & 1) ? wb : 1 - wb) * ((q >> 1) ? wc : 1 - wc);
                    if (w == 0 || bb < 0 || cc < 0 || bb >= n[b] || cc >= n[c])
                        continue;
                    const size_t from = up + bb * stride[b] + cc * stride[c];
                    tau += w * depth[from];
                    sig += w * sigma[from];
                }
                depth[at] = tau + 0.5f * (sigma[at] + sig) * length;
            }
        });
    }
    ForEachSlice(d.Z, [&](int32_t k) {
        const size_t slice = static_cast<size_t>(d.X) * static_cast<size_t>(d.Y), from = static_cast<size_t>(k) * slice;
        for (size_t i = from; i < from + slice; ++i)
            depth[i] = std::exp(-depth[i]);
    });
}

namespace {

struct TFrameRenderer {
    const TVolumeFrameGrids& G;
    const TVolumeCamera& Camera;
    const TVolumeLook& Look;
    const TVolumeOutputs& Outputs;
    const TCurlNoiseTable* Noise;
    int32_t W, H;
    TVoxelGrid& Sigma;         // extinction per cell of path
    TInterleavedGrid& Matter;  // density, temperature: looked up where the detail displaces to
    TInterleavedGrid& Light;   // key, sky, detail, [six axes], [velocity x, y]: looked up on the ray
    int32_t AxesAt = 0, VelocityAt = 0;
    TBlockGrid Blocks;
    TFireRamp Ramp;
    bool Detail;
    float KeyStrength, Ambient;

    TFrameRenderer(const TVolumeFrameGrids& g, const TVolumeCamera& camera, const TVolumeLook& look,
                   const TVolumeOutputs& outputs, const TCurlNoiseTable* noise, int32_t w, int32_t h,
                   TVolumeRenderWork& work)
        : G(g), Camera(camera), Look(look), Outputs(outputs), Noise(noise), W(w), H(h), Sigma(work.Sigma),
          Matter(work.Matter), Light(work.Light), Ramp(look.FireIntensity) {
        if (!(Sigma.Dims == g.Dims))
            Sigma = TVoxelGrid(g.Dims);
        if (!(Matter.Dims == g.Dims) || Matter.Channels != 2)
            Matter = TInterleavedGrid(g.Dims, 2);
        Detail = Noise && !Noise->Texels.empty() && (look.DetailAmplitude != 0 || look.DetailContrast != 0) &&
                 !G.Detail.Values.empty();
        const size_t slice = static_cast<size_t>(g.Dims.X) * g.Dims.Y;
        ForEachSlice(g.Dims.Z, [&](int32_t k) {
            for (size_t i = static_cast<size_t>(k) * slice, e = i + slice; i < e; ++i) {
                const float rho = std::max(g.Density.Values[i], 0.0f), heat = std::max(g.Temperature.Values[i], 0.0f);
                Sigma.Values[i] = look.ShadowDensity * (look.Extinction * rho + look.HeatExtinction * heat);
                Matter.Values[i * 2] = rho;
                Matter.Values[i * 2 + 1] = heat;
            }
        });
        Blocks = MakeBlockGrid(Sigma, g.Temperature);
        int32_t channels = 3;
        if (outputs.Lightmaps) {
            AxesAt = channels;
            channels += 6;
        }
        if (outputs.Motion) {
            VelocityAt = channels;
            channels += 2;
        }
        if (!(Light.Dims == g.Dims) || Light.Channels != channels)
            Light = TInterleavedGrid(g.Dims, channels);
        std::vector<float>& depth = work.Depth;
        const auto put = [&](int32_t channel, const std::vector<float>& values) {
            ForEachSlice(g.Dims.Z, [&](int32_t k) {
                for (size_t i = static_cast<size_t>(k) * slice, e = i + slice; i < e; ++i)
                    Light.Values[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] = values[i];
            });
        };
        const float az = look.Light.AngleDeg * kDegrees, el = look.Light.ElevationDeg * kDegrees;
        LightTransmittance(Sigma, std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el), depth);
        put(0, depth);
        LightTransmittance(Sigma, 0, 1, 0, depth);
        put(1, depth);
        if (Detail) {
            // The detail's strength: full where the gas' edge is sharp (its
            // surface, where billows show), less inside the smooth body.
            float largest = 0;
            for (float v : Sigma.Values)
                largest = std::max(largest, v);
            const float reference = 0.2f * std::max(largest, 1e-6f);
            const TVoxelDims d = g.Dims;
            ForEachSlice(d.Z, [&](int32_t k) {
                for (int32_t j = 0; j < d.Y; ++j)
                    for (int32_t i = 0; i < d.X; ++i) {
                        const float gx = Sigma.Clamped(i + 1, j, k) - Sigma.Clamped(i - 1, j, k);
                        const float gy = Sigma.Clamped(i, j + 1, k) - Sigma.Clamped(i, j - 1, k);
                        const float gz = Sigma.Clamped(i, j, k + 1) - Sigma.Clamped(i, j, k - 1);
                        const float gradient = 0.5f * std::sqrt(gx * gx + gy * gy + gz * gz);
                        Light.Values[Sigma.Index(i, j, k) * static_cast<size_t>(channels) + 2] =
                            0.4f + 0.6f * std::min(1.0f, gradient / reference);
                    }
            });
        }
        if (outputs.Lightmaps)
            for (int32_t n = 0; n < 6; ++n) {
                LightTransmittance(Sigma, kAxes[n][0], kAxes[n][1], kAxes[n][2], depth);
                put(AxesAt + n, depth);
            }
        if (outputs.Motion) {
            put(VelocityAt, g.VelocityX.Values);
            put(VelocityAt + 1, g.VelocityY.Values);
        }
        KeyStrength = look.KeyStrength * (1 - std::clamp(look.Light.Ambient, 0.0f, 1.0f));
        Ambient = std::clamp(look.Light.Ambient, 0.0f, 1.0f);
    }

    // Where the density is looked up for point p, and how much the scalar
    // noise turns the glow up (and the soot down) there: the rest positions
    // carried with the flow index two lookups a generation, each holding
    // two octaves, so the displacement has four, from billows a few cells
    // across down to a fifth of a cell, scaled by AStrength (the edge's
    // sharpness).
    void Displace(float x, float y, float z, float AStrength, float q[3], float& gain) const {
        float rest[6];
        G.Detail.Sample(x, y, z, rest);
        const float wa = G.Detail.WeightA, wb = G.Detail.WeightB, s = Look.DetailScale, f = 3 * s;
        float na[4], nb[4], ma[4], mb[4];
        Noise->Sample(rest[0] * s, rest[1] * s, rest[2] * s, na);
        Noise->Sample(rest[3] * s + 11.3f, rest[4] * s + 5.7f, rest[5] * s + 17.1f, nb);
        Noise->Sample(rest[0] * f + 3.1f, rest[1] * f, rest[2] * f, ma);
        Noise->Sample(rest[3] * f + 7.9f, rest[4] * f + 1.3f, rest[5] * f, mb);
        const float amp = Look.DetailAmplitude * AStrength;
        // Never further than the empty-space blocks' margin reaches.
        const auto shift = [&](int32_t c) {
            return std::clamp(amp * (wa * (na[c] + 0.3f * ma[c]) + wb * (nb[c] + 0.3f * mb[c])), -3.0f, 3.0f);
        };
        q[0] = x + shift(0);
        q[1] = y + shift(1);
        q[2] = z + shift(2);
        // The blend of two generations has less contrast than either: make
        // it up so the detail does not pulse with the re-seeding.
        const float norm = 1.0f / std::sqrt(std::max(wa * wa + wb * wb, 0.25f));
        // The finer octave leads: the fire's grain, a few pixels across at
        // the usual cell sizes, is what a sheet baked from a gas shows.
        const float m = norm * (wa * (0.3f * na[3] + 0.7f * ma[3]) + wb * (0.3f * nb[3] + 0.7f * mb[3]));
        gain = std::clamp(1.0f + Look.DetailContrast * m, 0.0f, 2.0f);
    }

    void RenderRow(int32_t py, TVolumeFrameImages& out) const {
        const float pixel = Camera.Side / static_cast<float>(std::max(W, H));
        const float y = Camera.CentreY - (static_cast<float>(py) + 0.5f - 0.5f * static_cast<float>(H)) * pixel;
        const float step = Look.StepCells;
        const float cellWidth = Look.CellWidth > 0 ? Look.CellWidth : static_cast<float>(W);
        const float toCells = Look.FrameTime / (pixel * cellWidth);
        const float albedo = Look.Albedo;
        for (int32_t px = 0; px < W; ++px) {
            const float x = Camera.CentreX + (static_cast<float>(px) + 0.5f - 0.5f * static_cast<float>(W)) * pixel;
            const size_t at = static_cast<size_t>(py) * W + px;
            if (x < 0 || y < 0 || x >= G.Dims.X || y >= G.Dims.Y)
                continue;
            const int32_t bx = static_cast<int32_t>(x) / kBlock, by = static_cast<int32_t>(y) / kBlock;
            float through = 1, tau = 0;
            float colour[3] = {0, 0, 0}, axes[6] = {0, 0, 0, 0, 0, 0}, emission = 0;
            float motion[2] = {0, 0}, motionWeight = 0;
            float normalAt[3] = {0, 0, 0}, bestWeight = -1;
            bool normalFound = false;
            float z = static_cast<float>(G.Dims.Z) - 0.5f * step;
            while (z > 0 && through > kOpaque) {
                const int32_t bz = static_cast<int32_t>(z) / kBlock;
                if (!Blocks.At(bx, by, bz)) {
                    // On to the first sample below this block.
                    const float bottom = static_cast<float>(bz * kBlock);
                    z -= std::ceil((z - bottom) / step + 1e-4f) * step;
                    continue;
                }
                float light[11];
                Light.Sample(x, y, z, light);
                float q[3] = {x, y, z}, gain = 1;
                if (Detail)
                    Displace(x, y, z, light[2], q, gain);
                float matter[2];
                Matter.Sample(q[0], q[1], q[2], matter);
                const float rho = std::max(matter[0], 0.0f), heat = std::max(matter[1], 0.0f);
                // Where the noise thins the glow it thickens the soot: dark
                // folds between the flames, which hide what burns behind
                // them, instead of a thinner, see-through gas that averages
                // the fire over its depth into a smooth ball.
                const float sigma = (2 - gain) * Look.Extinction * rho + gain * Look.HeatExtinction * heat;
                if (sigma > 1e-6f) {
                    const float a = 1.0f - std::exp(-sigma * step);
                    const float w = through * a;
                    // The scalar noise varies the glow more than the
                    // smoke: hot cores and cooler, darker folds.
                    float fire[3];
                    Ramp.At(heat * (0.5f + 0.5f * gain * gain) * Look.FireHeatScale, fire);
                    const float lit = albedo * (Ambient * std::sqrt(light[1]) + KeyStrength * light[0]);
                    colour[0] += w * (lit + fire[0]);
                    colour[1] += w * (lit + fire[1]);
                    colour[2] += w * (lit + fire[2]);
                    if (Outputs.Lightmaps || Outputs.Emission)
                        emission += w * Luminance(fire);
                    if (Outputs.Lightmaps)
                        for (int32_t n = 0; n < 6; ++n)
                            axes[n] += w * light[AxesAt + n];
                    if (Outputs.Motion) {
                        motion[0] += w * light[VelocityAt];
                        motion[1] += w * light[VelocityAt + 1];
                        motionWeight += w;
                    }
                    if (Outputs.Normals && !normalFound) {
                        // The first point past an optical depth of 1, or
                        // failing that the one that shows most.
                        tau += sigma * step;
                        if (tau >= 1 || w > bestWeight) {
                            bestWeight = w;
                            normalAt[0] = q[0];
                            normalAt[1] = q[1];
                            normalAt[2] = q[2];
                            normalFound = tau >= 1;
                        }
                    }
                    through *= 1 - a;
                }
                z -= step;
            }
            const float alpha = 1 - through;
            if (alpha <= 0)
                continue;
            float* c = &out.Color[at * 4];
            c[0] = colour[0];
            c[1] = colour[1];
            c[2] = colour[2];
            c[3] = alpha;
            if (Outputs.Lightmaps) {
                float* r = &out.Rtb[at * 4];
                float* l = &out.Lbf[at * 4];
                for (int32_t n = 0; n < 3; ++n) {
                    r[n] = axes[n];
                    l[n] = axes[3 + n];
                }
                r[3] = alpha;
            }
            if (Outputs.Lightmaps || Outputs.Emission)
                out.Emission[at] = emission;
            if (Outputs.Motion && motionWeight > 0) {
                out.MotionU[at] = motion[0] / motionWeight * toCells;
                out.MotionV[at] = motion[1] / motionWeight * toCells;
            }
            if (Outputs.Normals && bestWeight >= 0) {
                const auto s = [&](float dx, float dy, float dz) {
                    float m[2];
                    Matter.Sample(normalAt[0] + dx, normalAt[1] + dy, normalAt[2] + dz, m);
                    return Look.Extinction * m[0] + Look.HeatExtinction * m[1];
                };
                // Out of the gas: against the gradient.
                float nx = s(-1, 0, 0) - s(1, 0, 0), ny = s(0, -1, 0) - s(0, 1, 0), nz = s(0, 0, -1) - s(0, 0, 1);
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                if (length > 1e-6f) {
                    nx /= length;
                    ny /= length;
                    nz /= length;
                } else {
                    nx = ny = 0;
                    nz = 1;
                }
                float* n = &out.Normals[at * 4];
                n[0] = nx * alpha;
                n[1] = ny * alpha;
                n[2] = nz * alpha;
                n[3] = alpha;
            }
        }
    }
};

} // namespace

TVolumeFrameImages RenderVolumeFrame(const TVolumeFrameGrids& AGrids, const TVolumeCamera& ACamera,
                                     const TVolumeLook& ALook, const TVolumeOutputs& AOutputs, int32_t AWidth,
                                     int32_t AHeight, const TCurlNoiseTable* ANoise,
                                     const std::function<bool()>& AContinue, TVolumeRenderWork* AWork) {
    TVolumeFrameImages out;
    out.Width = std::max(AWidth, 0);
    out.Height = std::max(AHeight, 0);
    const size_t pixels = static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height);
    out.Color.assign(pixels * 4, 0.0f);
    if (AOutputs.Lightmaps) {
        out.Rtb.assign(pixels * 4, 0.0f);
        out.Lbf.assign(pixels * 4, 0.0f);
    }
    if (AOutputs.Lightmaps || AOutputs.Emission)
        out.Emission.assign(pixels, 0.0f);
    if (AOutputs.Normals)
        out.Normals.assign(pixels * 4, 0.0f);
    if (AOutputs.Motion) {
        out.MotionU.assign(pixels, 0.0f);
        out.MotionV.assign(pixels, 0.0f);
    }
    if (pixels == 0 || AGrids.Dims.Count() == 0 || !(ACamera.Side > 0))
        return out;
    TVolumeRenderWork local;
    const TFrameRenderer renderer(AGrids, ACamera, ALook, AOutputs, ANoise, out.Width, out.Height, AWork ? *AWork : local);
    // Bands of rows, small enough that a cancel is heard soon.
    constexpr int32_t kBand = 8;
    for (int32_t top = 0; top < out.Height; top += kBand) {
        if (AContinue && !AContinue())
            break;
        const int32_t rows = std::min(kBand, out.Height - top);
        ForEachSlice(rows, [&](int32_t n) { renderer.RenderRow(top + n, out); });
    }
    return out;
}
