// The operators a time step of the gas is written in, each a free function
// over typed grids (VoxelGrid.h) that can be run and checked on a grid of a
// few cells. Velocities are in cells per unit of time, times in units of
// the explosion's life.
#pragma once

#include "volume/VoxelGrid.h"

#include <vector>

// Where the value at each point of one layout of values (centres, or one
// kind of face) came from a step ago, and where it goes a step on: the
// paths a step's advection follows, found once and used for every field of
// that layout. Three floats a value; only the values in Range are traced
// (and moved), the others stay where they are.
struct TAdvectionPaths {
    TVoxelDims Dims;
    TCellRange Range;
    std::vector<float> Back, Forward;
};

// The buffers advection works in, kept from call to call.
struct TAdvectionScratch {
    std::vector<float> Ahead, Result;
};

// Traces the paths of the values of AField's layout through AVelocity over
// ADt, by the midpoint rule, for the values in ARange (of AField's layout)
// into APaths (its buffers reused).
void TraceAdvection(const TMacVelocity& AVelocity, const TVoxelGrid& AField, float ADt, const TCellRange& ARange,
                    TAdvectionPaths& APaths);
// The same for every value.
TAdvectionPaths TraceAdvection(const TMacVelocity& AVelocity, const TVoxelGrid& AField, float ADt);

// AField moved along the paths, second order: a semi-Lagrangian step, its
// error estimated by stepping back again (MacCormack), corrected by half
// of it, and clamped to the range of the values the first step mixed, so
// the correction can neither overshoot nor make new extremes (where it
// would, the first-order value stands). With AKeepTotal the corrections
// that stand are balanced to add up to nothing, so the field's total
// changes no more than a first-order step changes it (for smoke, heat and
// fuel).
void AdvectMacCormack(const TAdvectionPaths& APaths, TVoxelGrid& AField, TAdvectionScratch& AScratch,
                      bool AKeepTotal = false);

// AField moved along the paths by one semi-Lagrangian step (first order).
void AdvectSemiLagrange(const TAdvectionPaths& APaths, TVoxelGrid& AField, TAdvectionScratch& AScratch);

// The velocity carried along itself over ADt, MacCormack on each component,
// for the faces of the cells in ACells; APaths receive the faces' paths.
void AdvectVelocity(TMacVelocity& AVelocity, float ADt, const TCellRange& ACells, TAdvectionPaths APaths[3],
                    TAdvectionScratch& AScratch);

// Advection carries values; where the gas expands (AExpansion, the
// divergence the last projection enforced) the same smoke, fuel and heat
// fill more room: dρ/dt = -ρ div u, so a burst cannot multiply what it
// carries.
void DiluteByExpansion(TVoxelGrid& AField, const TVoxelGrid& AExpansion, float ADt);

// Hot gas rises, smoke's weight pulls down: on every y face
// v += ADt * (ALift * temperature - AWeight * density), both taken as the
// mean of the two cells the face parts.
void AddBuoyancy(TMacVelocity& AVelocity, const TVoxelGrid& ATemperature, const TVoxelGrid& ADensity, float ALift,
                 float AWeight, float ADt);

// How fuel burns.
struct TCombustion {
    float BurnTime = 0.1f;     // fuel halves in BurnTime * ln 2
    float Heat = 1.5f;         // temperature gained per unit of fuel burnt
    float Smoke = 1.0f;        // smoke made per unit of fuel burnt
    float Expansion = 3.0f;    // cells of volume each unit of fuel burnt turns into
};

// Burns fuel for ADt: fuel goes into heat and smoke, AFlame receives the
// rate of burning (fuel a unit of time), AExpansion the divergence the
// hot products ask of the pressure solve.
void Combust(TVoxelGrid& AFuel, TVoxelGrid& ATemperature, TVoxelGrid& ADensity, TVoxelGrid& AFlame,
             TVoxelGrid& AExpansion, const TCombustion& AParams, float ADt);

// Heat is lost by radiation (fast while hot, dT/dt = -ARadiation T^4) and
// to the air (dT/dt = -ACooling T); smoke thins, dρ/dt = -ADissipation ρ.
void CoolAndDissipate(TVoxelGrid& ATemperature, TVoxelGrid& ADensity, float ACooling, float ARadiation,
                      float ADissipation, float ADt);

// Gives back the swirls numerical diffusion takes: a force along
// N x ω, N the unit gradient of the vorticity's magnitude, scaled by
// AStrength (cells a unit of time), on the faces between the cells of
// ACells; AScratch is reused.
void ConfineVorticity(TMacVelocity& AVelocity, float AStrength, float ADt, const TCellRange& ACells,
                      std::vector<float>& AScratch);

// The cells holding any smoke, heat or fuel above a trace, grown by the
// distance the fastest face moves in ADt and a few cells for the stencils:
// where a step has work to do. Empty when there is no gas.
TCellRange ActiveCells(const TMacVelocity& AVelocity, const TVoxelGrid& ADensity, const TVoxelGrid& ATemperature,
                       const TVoxelGrid& AFuel, float ADt);
