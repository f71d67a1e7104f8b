// The request turned into the gas' constants and the renderer's look, the
// run of steps with a snapshot at every frame's time, the camera, and the
// frames rendered one after the other.
#include "volume/Volumetric.h"

#include "volume/GasSimulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <tbb/task_arena.h>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The grid's longest side in sheet units (20 to a cell at scale 1): the
// burst's values are read in those units.
constexpr float kDomainUnits = 24;

// What a cell of the grid costs at a run's peak, from the peak resident
// size of whole runs (32 to 96 voxels, 16 and 256 frames): the
// simulation's grids, paths and solver together (about 200 bytes), and
// each frame kept (16-bit values in the box the gas fills, the detail's
// coordinates, the columns: 5.5 to 6.6 bytes at the default look, 8.3 for
// the big blast preset). The simulation's grids are gone before the volume
// files are encoded, a frame at a time.
constexpr uint64_t kSimulationBytesPerCell = 200;
constexpr uint64_t kFrameBytesPerCell = 8;

// A small generator of our own for the pockets (SplitMix64), so the volume
// draws from its seed alone.
struct TSeededRandom {
    uint64_t State;
    explicit TSeededRandom(uint64_t ASeed) : State(ASeed) {}
    uint64_t Next() {
        uint64_t z = (State += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    float Float() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
};

TVoxelDims GridDims(const TVolumeRequest& r) {
    const int32_t n = std::clamp(r.Voxels, MinVolumeVoxels, MaxVolumeVoxels);
    return {n, n, n};
}

float CellsPerUnit(const TVolumeRequest& r) {
    return static_cast<float>(GridDims(r).X) / kDomainUnits;
}

int32_t StepCount(const TVolumeRequest& r) {
    return std::max(24, 2 * GridDims(r).X);
}

std::vector<TBurstPocket> PlaceBurst(const TVolumeRequest& r, float& AExpansionPerFuel) {
    const TVoxelDims d = GridDims(r);
    const float cells = CellsPerUnit(r);
    const TVolumeBurst& b = r.Burst;
    TSeededRandom random(r.Seed);
    const int32_t extra = b.RandomCount > 1 ? static_cast<int32_t>(random.Next() % static_cast<uint64_t>(b.RandomCount)) : 0;
    const int32_t count = std::clamp(std::max(b.Count, 0) + extra, 1, 400);
    const float cx = 0.5f * d.X, cy = 0.38f * d.Y, cz = 0.5f * d.Z;
    const float spread = std::max(b.Spread, 0.0f) * cells, size = std::max(b.Size, 0.1f) * cells;
    std::vector<TBurstPocket> pockets(static_cast<size_t>(count));
    double fuel = 0;
    for (TBurstPocket& p : pockets) {
        // A direction, uniform on the sphere, and a distance that fills the ball.
        const float z = 2 * random.Float() - 1, phi = 2 * kPi * random.Float();
        const float ring = std::sqrt(std::max(0.0f, 1 - z * z));
        const float dx = ring * std::cos(phi), dy = ring * std::sin(phi), dz = z;
        const float reach = 1.2f * spread * std::cbrt(random.Float());
        p.X = cx + dx * reach;
        p.Y = cy + dy * reach;
        p.Z = cz + dz * reach;
        // Sizes and speeds spread wide, a few big fast pockets among many
        // small slow ones: they make the outline's lobes.
        const float big = random.Float();
        p.Radius = std::max(1.5f, size * (0.16f + 0.32f * big * big));
        const float speed = std::max(b.Velocity, 0.0f) * cells * 6.0f * (0.35f + 1.3f * random.Float());
        p.VelocityX = dx * speed;
        p.VelocityY = dy * speed;
        p.VelocityZ = dz * speed;
        p.Fuel = 1.0f;
        p.Heat = 3.0f;
        p.Smoke = 0.3f * r.Gas.SmokeAmount;
        p.NoiseSeed = static_cast<uint32_t>(random.Next());
        // What the pocket's lumpy, smoothly falling fuel adds up to.
        fuel += 0.55 * 0.2286 * (4.0 / 3.0) * std::numbers::pi * std::pow(p.Radius, 3.0) * p.Fuel;
    }
    // The burnt fuel's volume takes the fireball from its start to the
    // size the burst's velocity throws it to.
    const float start = 1.2f * spread + 0.25f * size;
    const float peak = start * (1.0f + 0.22f * std::max(b.Velocity, 0.0f));
    const double grow = (4.0 / 3.0) * std::numbers::pi * (std::pow(peak, 3.0) - std::pow(start, 3.0));
    AExpansionPerFuel = fuel > 0 ? static_cast<float>(grow / fuel) : 0.0f;
    return pockets;
}

TGasParameters GasParameters(const TVolumeRequest& r, float AExpansionPerFuel) {
    const float cells = CellsPerUnit(r);
    const TVolumeGas& g = r.Gas;
    const float life = std::clamp(g.FireLifetime, 0.05f, 1.0f);
    TGasParameters p;
    p.Dt = 1.0f / static_cast<float>(StepCount(r));
    p.EmitUntil = 0.03f;
    p.Combustion.BurnTime = 0.06f * life / 0.45f;
    p.Combustion.Heat = 5.0f;
    p.Combustion.Smoke = 4.0f * std::max(g.SmokeAmount, 0.0f);
    p.Combustion.Expansion = AExpansionPerFuel;
    p.Lift = 5.0f * std::max(g.RiseSpeed, 0.0f) * cells;
    p.Weight = 1.0f * cells;
    p.Cooling = std::log(4.0f) / life;
    p.Radiation = 0.25f;
    p.Dissipation = 0.1f;
    p.Confinement = 0.08f * std::max(g.Turbulence, 0.0f) * static_cast<float>(GridDims(r).X);
    p.DetailPeriod = 0.2f;
    return p;
}

TVolumeLook VolumeLook(const TVolumeRequest& r) {
    const float n = static_cast<float>(GridDims(r).X);
    TVolumeLook look;
    const float light = 1 - std::clamp(r.Gas.SmokeDarkness, 0.0f, 1.0f);
    look.Extinction = 55.0f / n;
    // Glowing gas thick enough that the flames' grain shows at its surface
    // rather than summed through the fireball.
    look.HeatExtinction = 48.0f / n;
    // Orange flames with white-hot cores, not a white-hot ball.
    look.FireHeatScale = 0.7f;
    // Soot darkens fast: at 0.7 the smoke is dark grey with a lit side.
    look.Albedo = 0.03f + 0.77f * light * std::sqrt(light);
    look.Light = r.Light;
    // The billows' size and reach in the explosion's own terms, whatever
    // the grid: the first octave about a sixth of the fireball across.
    look.DetailScale = 1.1f * 48.0f / n;
    look.DetailAmplitude = 1.6f * (n / 48.0f) * std::sqrt(std::max(r.Gas.Turbulence, 0.0f));
    look.DetailContrast = std::min(1.0f, std::max(r.Gas.Turbulence, 0.0f));
    // The frames span the steps after the first (SimulateVolume).
    look.FrameTime = (1.0f - 1.0f / static_cast<float>(StepCount(r))) / static_cast<float>(std::max(r.FrameCount, 1));
    look.CellWidth = static_cast<float>(r.CellWidth > 0 ? r.CellWidth : r.FrameWidth);
    return look;
}

// The square that holds the explosion at its largest, as a viewer sees it:
// the columns where the gas shows solidly (faint smoke at the rim or
// drifting off does not count), over every frame, a little room kept.
TVolumeCamera FrameCamera(const TVolumeAnimation& AAnimation, const TVolumeLook& ALook) {
    constexpr float kSolidDepth = 0.7f;
    const TVoxelDims d = AAnimation.GridDims();
    TVoxelBox all;
    for (int32_t f = 0; f < AAnimation.FrameCount(); ++f) {
        const TVoxelBox b = AAnimation.OpaqueColumns(f, ALook.Extinction, ALook.HeatExtinction, kSolidDepth);
        if (b.Empty())
            continue;
        if (all.Empty()) {
            all = b;
            continue;
        }
        all.LowX = std::min(all.LowX, b.LowX);
        all.LowY = std::min(all.LowY, b.LowY);
        all.HighX = std::max(all.HighX, b.HighX);
        all.HighY = std::max(all.HighY, b.HighY);
    }
    TVolumeCamera camera;
    if (all.Empty()) {
        camera = {0.5f * d.X, 0.5f * d.Y, static_cast<float>(std::max(d.X, d.Y))};
        return camera;
    }
    const float w = static_cast<float>(all.HighX - all.LowX + 1), h = static_cast<float>(all.HighY - all.LowY + 1);
    camera.CentreX = static_cast<float>(all.LowX) + 0.5f * w;
    camera.CentreY = static_cast<float>(all.LowY) + 0.5f * h;
    camera.Side = std::max(4.0f, 1.04f * std::max(w, h));
    return camera;
}

int32_t ThreadsOf(const TVolumeRequest& r) {
    return r.Threads > 0 ? r.Threads : tbb::task_arena::automatic;
}

} // namespace

uint64_t VolumeMemoryNeed(int32_t AVoxels, int32_t AFrames) {
    const uint64_t n = static_cast<uint64_t>(std::clamp(AVoxels, MinVolumeVoxels, MaxVolumeVoxels));
    const uint64_t cells = n * n * n;
    return cells * kSimulationBytesPerCell + static_cast<uint64_t>(std::max(AFrames, 1)) * cells * kFrameBytesPerCell;
}

TVolumeSimulation SimulateVolume(const TVolumeRequest& ARequest) {
    TVolumeSimulation sim;
    const auto start = std::chrono::steady_clock::now();
    tbb::task_arena arena(ThreadsOf(ARequest));
    arena.execute([&] {
        const TVoxelDims d = GridDims(ARequest);
        const float voxel = kDomainUnits / static_cast<float>(d.X);
        float expansion = 0;
        const std::vector<TBurstPocket> pockets = PlaceBurst(ARequest, expansion);
        const TGasParameters params = GasParameters(ARequest, expansion);
        const int32_t steps = StepCount(ARequest), frames = std::max(ARequest.FrameCount, 1);
        sim.Animation = TVolumeAnimation(d, voxel);
        TGasState gas(d);
        RefreshDetail(gas, params.DetailPeriod);
        int32_t done = 0;
        const std::function<bool()> goOn = [&] {
            return !ARequest.Progress || ARequest.Progress(TVolumePhase::Simulating, done, steps);
        };
        int32_t frame = 0;
        TVolumeFrameGrids snapshot;
        TGasKeyframe before;
        // Step s starts at s / steps. Frame 0 shows the gas after the first
        // step, the burst just lit (at time 0 nothing has been emitted, and
        // a first cell left empty makes the effect blink on), and the frames
        // are evenly spaced from there: frame k at step 1 + k (steps - 1) /
        // frames. Any grid's in-between frames stay the in-betweens of the
        // next grid down. The position of frame k in steps, times frames:
        const auto position = [&](int32_t k) {
            return static_cast<int64_t>(frames) + static_cast<int64_t>(k) * (steps - 1);
        };
        const auto startsBefore = [&](int32_t s) { return position(frame) < static_cast<int64_t>(s) * frames; };
        for (int32_t s = 0; s < steps && frame < frames; ++s) {
            if (frame < frames && position(frame) == static_cast<int64_t>(s) * frames) {
                SnapshotGas(gas, voxel, snapshot);
                sim.Animation.Add(snapshot);
                ++frame;
            }
            if (frame >= frames)
                break;
            if (startsBefore(s + 1))
                KeepGas(gas, before);
            if (!StepGas(gas, pockets, params, nullptr, goOn)) {
                sim.Cancelled = true;
                return;
            }
            while (frame < frames && startsBefore(s + 1)) {
                const int64_t ahead = position(frame) - static_cast<int64_t>(s) * frames;
                SnapshotBetween(before, gas, static_cast<float>(ahead) / static_cast<float>(frames), params, voxel,
                                snapshot);
                sim.Animation.Add(snapshot);
                ++frame;
            }
            done = s + 1;
            if (!goOn()) {
                sim.Cancelled = true;
                return;
            }
        }
        sim.Camera = FrameCamera(sim.Animation, VolumeLook(ARequest));
    });
    if (sim.Cancelled)
        sim.Animation = TVolumeAnimation();
    sim.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sim;
}

bool RenderVolumeFrames(const TVolumeRequest& ARequest, const TVolumeSimulation& ASimulation,
                        const TVolumeFrameSink& ASink) {
    const TVolumeLook look = VolumeLook(ARequest);
    const TCurlNoiseTable noise = MakeCurlNoiseTable(static_cast<uint32_t>(ARequest.Seed ^ (ARequest.Seed >> 32)));
    const int32_t frames = ASimulation.Animation.FrameCount();
    bool finished = true;
    tbb::task_arena arena(ThreadsOf(ARequest));
    arena.execute([&] {
        TVolumeRenderWork work;
        for (int32_t f = 0; f < frames; ++f) {
            const std::function<bool()> goOn = [&] {
                finished = !ARequest.Progress || ARequest.Progress(TVolumePhase::Rendering, f, frames);
                return finished;
            };
            if (!goOn())
                return;
            ASimulation.Animation.Frame(f, work.Grids);
            TVolumeFrameImages images = RenderVolumeFrame(work.Grids, ASimulation.Camera, look, ARequest.Outputs,
                                                          ARequest.FrameWidth, ARequest.FrameHeight, &noise, goOn, &work);
            if (!finished)
                return;
            ASink(f, std::move(images));
        }
        if (ARequest.Progress)
            finished = ARequest.Progress(TVolumePhase::Rendering, frames, frames);
    });
    return finished;
}

TVolumeResult MakeVolumeFrames(const TVolumeRequest& ARequest) {
    TVolumeResult result;
    const TVolumeSimulation sim = SimulateVolume(ARequest);
    result.SimulateSeconds = sim.Seconds;
    if (sim.Cancelled) {
        result.Cancelled = true;
        return result;
    }
    result.Camera = sim.Camera;
    for (int32_t f = 0; f < sim.Animation.FrameCount(); ++f)
        result.TotalDensity.push_back(sim.Animation.TotalDensity(f));
    const auto start = std::chrono::steady_clock::now();
    result.Frames.resize(static_cast<size_t>(sim.Animation.FrameCount()));
    const bool finished = RenderVolumeFrames(ARequest, sim, [&](int32_t f, TVolumeFrameImages&& images) {
        result.Frames[static_cast<size_t>(f)] = std::move(images);
    });
    result.RenderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!finished) {
        result.Cancelled = true;
        result.Frames.clear();
    }
    return result;
}

std::vector<uint8_t> VolumeContactSheet(const std::vector<TVolumeFrameImages>& AFrames, int32_t AColumns,
                                        float ABackground, int32_t& AWidth, int32_t& AHeight) {
    AWidth = AHeight = 0;
    if (AFrames.empty() || AColumns <= 0)
        return {};
    const int32_t fw = AFrames[0].Width, fh = AFrames[0].Height;
    const int32_t rows = (static_cast<int32_t>(AFrames.size()) + AColumns - 1) / AColumns;
    AWidth = fw * AColumns;
    AHeight = fh * rows;
    std::vector<uint8_t> out(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 4, 255);
    const float bg = std::clamp(ABackground, 0.0f, 1.0f);
    for (size_t f = 0; f < AFrames.size(); ++f) {
        const TVolumeFrameImages& img = AFrames[f];
        const int32_t ox = static_cast<int32_t>(f % static_cast<size_t>(AColumns)) * fw;
        const int32_t oy = static_cast<int32_t>(f / static_cast<size_t>(AColumns)) * fh;
        for (int32_t y = 0; y < fh; ++y)
            for (int32_t x = 0; x < fw; ++x) {
                uint8_t* d = &out[(static_cast<size_t>(oy + y) * AWidth + static_cast<size_t>(ox + x)) * 4];
                const bool inside = x < img.Width && y < img.Height;
                const float* c = inside ? &img.Color[(static_cast<size_t>(y) * img.Width + x) * 4] : nullptr;
                for (int32_t k = 0; k < 3; ++k) {
                    const float v = c ? c[k] + bg * (1 - c[3]) : bg;
                    // Clipped as the sheet's writer clips it.
                    d[k] = static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
                }
            }
    }
    return out;
}
