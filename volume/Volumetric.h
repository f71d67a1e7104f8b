// The volumetric explosion: a gas simulated on a 3-D grid and ray-marched
// into frames and maps on the CPU. No GL, no Qt. One value record in
// (TVolumeRequest), frames out, either handed one at a time to a sink
// (RenderVolumeFrames: nothing of the whole sheet is held here) or
// collected (MakeVolumeFrames: tests, benchmarks, small sheets).
//
// The explosion lasts one unit of time; frame k of F shows time k / F, and
// the simulation's steps do not depend on F, so frame k of a 4x4 sheet is
// frame 4k of an 8x8 one. The same request gives the same bytes whatever
// the number of threads.
#pragma once

#include "volume/VolumeAnimation.h"
#include "volume/VolumeRender.h"

#include <cstdint>
#include <functional>
#include <vector>

// The base particles, read as the pockets of fuel and heat the burst
// starts from (sheet units, as the base list gives them).
struct TVolumeBurst {
    int32_t Count = 20;        // "Base count"
    int32_t RandomCount = 10;  // "Random count (added)": Count + a draw below it
    float Spread = 1.5f;       // "Initial spread (from center)"
    float Velocity = 3;        // "Velocity": how far the burst throws the gas
    float Size = 6;            // "Size": of one pocket
};

// The smoke list's values, as for the smoky type.
struct TVolumeGas {
    float SmokeAmount = 1;      // smoke made per unit of fuel, 0 to 4
    float SmokeDarkness = 0.7f; // 0 light grey, 1 nearly black
    float RiseSpeed = 4;        // buoyancy, 0 to 20
    float FireLifetime = 0.45f; // how long the fire glows, share of the life
    float Turbulence = 1;       // swirl and detail, 0 to 4
};

// Cells along the longest side of the grid when the request does not say.
inline constexpr int32_t DefaultVolumeVoxels = 48;
inline constexpr int32_t MinVolumeVoxels = 8;
inline constexpr int32_t MaxVolumeVoxels = 256;

enum class TVolumePhase : uint8_t { Simulating, Rendering };

// Told how far a run is: simulation steps, then frames, ADone of ATotal;
// also asked between the parts of a step and of a frame, with ADone
// unchanged, at least every few tenths of a second. Returning false
// cancels the run. Called on the thread that started the run.
using TVolumeProgress = std::function<bool(TVolumePhase APhase, int32_t ADone, int32_t ATotal)>;

struct TVolumeRequest {
    TVolumeBurst Burst;
    TVolumeGas Gas;
    TVolumeLight Light;
    uint64_t Seed = 1;
    int32_t Voxels = DefaultVolumeVoxels;  // MinVolumeVoxels to MaxVolumeVoxels
    int32_t FrameCount = 64;               // cells of the grid
    int32_t FrameWidth = 128, FrameHeight = 128;  // pixels a frame is rendered into
    int32_t CellWidth = 0;                 // pixels of the frame's cell, for the motion vectors' unit; 0: FrameWidth
    TVolumeOutputs Outputs;
    int32_t Threads = 0;                   // 0: as many as oneTBB finds
    TVolumeProgress Progress;
};

// The simulation alone: every frame's grids, and the camera that frames
// the explosion at its largest. Cancelled (and empty) when the progress
// callback said so.
struct TVolumeSimulation {
    bool Cancelled = false;
    TVolumeAnimation Animation;
    TVolumeCamera Camera;
    double Seconds = 0;
};
TVolumeSimulation SimulateVolume(const TVolumeRequest& ARequest);

// Memory the gas takes at the peak of a run that makes AFrames frames on a
// grid of AVoxels cells a side: the simulation's working grids and every
// frame kept for the renderer (and the volume files), which grow with the
// grid's cells and, the frames, with their number.
uint64_t VolumeMemoryNeed(int32_t AVoxels, int32_t AFrames);

// Renders every frame of ASimulation, in frame order, and hands each to
// ASink on the calling thread. False when cancelled.
using TVolumeFrameSink = std::function<void(int32_t AFrame, TVolumeFrameImages&& AImages)>;
bool RenderVolumeFrames(const TVolumeRequest& ARequest, const TVolumeSimulation& ASimulation,
                        const TVolumeFrameSink& ASink);

struct TVolumeResult {
    bool Cancelled = false;
    std::vector<TVolumeFrameImages> Frames;
    std::vector<double> TotalDensity;  // per frame, the grid's sum, for checking a written volume
    TVolumeCamera Camera;
    double SimulateSeconds = 0, RenderSeconds = 0;
};

// Both steps, the frames collected.
TVolumeResult MakeVolumeFrames(const TVolumeRequest& ARequest);

// A look at the frames: Columns x Rows cells of AFrames in order (left to
// right, top to bottom), composed over a grey of ABackground (0 to 1),
// clipped to 8 bits: RGBA bytes of a (Columns * FrameWidth) square-ish
// image, rows top first. AWidth and AHeight receive its size.
std::vector<uint8_t> VolumeContactSheet(const std::vector<TVolumeFrameImages>& AFrames, int32_t AColumns,
                                        float ABackground, int32_t& AWidth, int32_t& AHeight);
