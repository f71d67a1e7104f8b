// The gas and its time step. A step is a short script of the operators of
// GasOperators.h and PressureSolver.h:
//   emit the burst (while it lasts) -> advect velocity -> advect smoke,
//   heat and fuel (smoke and fuel diluted where the gas expands) -> combust -> buoyancy -> vorticity confinement -> cool
//   and dissipate -> project (with combustion's expansion) -> carry the
//   detail coordinates.
#pragma once

#include "volume/GasOperators.h"
#include "volume/PressureSolver.h"
#include "volume/VolumeAnimation.h"

#include <cstdint>
#include <functional>
#include <vector>

// What a step works in, kept from step to step so that a run allocates its
// buffers once.
struct TGasWorkspace {
    TAdvectionPaths Centres, Faces[3], Back;  // Back: the later end of a frame between steps
    TVoxelGrid Later[2];
    TAdvectionScratch Advection;
    std::vector<float> Vorticity, Detail;
    TPressureWorkspace Pressure;
};

struct TGasState {
    TVoxelDims Dims;
    float Time = 0;
    TMacVelocity Velocity;
    TVoxelGrid Density, Temperature, Fuel, Flame, Expansion, Pressure;
    TDetailCoords Detail;
    TGasWorkspace Work;
    explicit TGasState(TVoxelDims ADims = {});
};

// One pocket of the burst, in grid space.
struct TBurstPocket {
    float X = 0, Y = 0, Z = 0;
    float Radius = 1;              // cells
    float Fuel = 1, Heat = 1, Smoke = 0.2f;  // per cell at the centre, over the whole emission
    float VelocityX = 0, VelocityY = 0, VelocityZ = 0;  // cells a unit of time
    uint32_t NoiseSeed = 0;
};

// The constants of a run.
struct TGasParameters {
    float Dt = 1.0f / 96;
    float EmitUntil = 0.03f;       // the burst emits from time 0 to this
    TCombustion Combustion;
    float Lift = 0, Weight = 0;    // buoyancy, cells a unit of time squared
    float Cooling = 3, Radiation = 1, Dissipation = 0.05f;
    float Confinement = 0;         // vorticity confinement, cells a unit of time
    float DetailPeriod = 0.25f;    // the detail coordinates are re-seeded this often
    TPressureOptions Pressure;
};

// Puts AGas' burst into the grid: fuel, heat, smoke and velocity for the
// share of the emission that falls in [ATime, ATime + ADt).
void EmitBurst(TGasState& AGas, const std::vector<TBurstPocket>& APockets, const TGasParameters& AParams);

// Advances AGas one step. AContinue, when set, is asked between the
// operators; false leaves the step unfinished and returns false.
bool StepGas(TGasState& AGas, const std::vector<TBurstPocket>& APockets, const TGasParameters& AParams,
             TPressureReport* AReport = nullptr, const std::function<bool()>& AContinue = {});

// The gas as a frame at AGas.Time. AOut's buffers are reused.
void SnapshotGas(const TGasState& AGas, float AVoxelSize, TVolumeFrameGrids& AOut);

// The gas as a step finds it, kept for the frames that fall within the
// step.
struct TGasKeyframe {
    float Time = 0;
    TMacVelocity Velocity;
    TVoxelGrid Density, Temperature, Flame, Fuel;
    TDetailCoords Detail;
};
void KeepGas(const TGasState& AGas, TGasKeyframe& AOut);

// The gas as a frame AShare (0 to 1) of the way through the step that took
// ABefore to AAfter. A frame between two steps must look like its
// neighbours on them, or a sheet with more frames than steps flickers
// (sharp, blurred, sharp) and its motion cannot be followed: the smoke and
// heat of both ends are carried to the frame's time along the velocity that
// moved them (second order, as a step carries them) and mixed by nearness,
// which also spreads the step's burning and cooling over it (the flame and
// fuel, which nothing draws, are carried from ABefore's); the velocity is
// mixed; the detail coordinates are carried on from ABefore's, a
// generation whose period starts before the frame's time put back to where
// its cells lie. AOut's buffers are reused.
void SnapshotBetween(const TGasKeyframe& ABefore, TGasState& AAfter, float AShare, const TGasParameters& AParams,
                     float AVoxelSize, TVolumeFrameGrids& AOut);

// Re-seeds the detail coordinates whose period has come round and sets the
// generations' weights for AGas.Time.
void RefreshDetail(TGasState& AGas, float APeriod);
