#include "volume/GasSimulation.h"

#include "volume/DetailNoise.h"
#include "volume/VolumeParallel.h"

#include <algorithm>
#include <cmath>

TGasState::TGasState(TVoxelDims ADims)
    : Dims(ADims), Velocity(ADims), Density(ADims), Temperature(ADims), Fuel(ADims), Flame(ADims),
      Expansion(ADims), Pressure(ADims) {
    Density.ZeroOutside = Temperature.ZeroOutside = Fuel.ZeroOutside = true;
    Detail.Dims = {(ADims.X + 1) / 2, (ADims.Y + 1) / 2, (ADims.Z + 1) / 2};
    Detail.Values.resize(Detail.Dims.Count() * 6);
    for (int32_t k = 0; k < Detail.Dims.Z; ++k)
        for (int32_t j = 0; j < Detail.Dims.Y; ++j)
            for (int32_t i = 0; i < Detail.Dims.X; ++i) {
                float* c = &Detail.Values[((static_cast<size_t>(k) * Detail.Dims.Y + j) * Detail.Dims.X + i) * 6];
                c[0] = c[3] = 2.0f * i + 1;
                c[1] = c[4] = 2.0f * j + 1;
                c[2] = c[5] = 2.0f * k + 1;
            }
}

void EmitBurst(TGasState& AGas, const std::vector<TBurstPocket>& APockets, const TGasParameters& AParams) {
    if (AGas.Time >= AParams.EmitUntil)
        return;
    const float share = std::min(AParams.Dt, AParams.EmitUntil - AGas.Time) / AParams.EmitUntil;
    const TVoxelDims d = AGas.Dims;
    // Each slice takes every pocket in turn, in the pockets' order.
    ForEachSlice(d.Z, [&](int32_t k) {
        for (const TBurstPocket& p : APockets) {
            const float z = static_cast<float>(k) + 0.5f - p.Z;
            if (std::fabs(z) > p.Radius)
                continue;
            const int32_t j0 = std::max(0, static_cast<int32_t>(std::floor(p.Y - p.Radius)));
            const int32_t j1 = std::min(d.Y - 1, static_cast<int32_t>(std::ceil(p.Y + p.Radius)));
            const int32_t i0 = std::max(0, static_cast<int32_t>(std::floor(p.X - p.Radius)));
            const int32_t i1 = std::min(d.X - 1, static_cast<int32_t>(std::ceil(p.X + p.Radius)));
            for (int32_t j = j0; j <= j1; ++j)
                for (int32_t i = i0; i <= i1; ++i) {
                    const float x = static_cast<float>(i) + 0.5f - p.X, y = static_cast<float>(j) + 0.5f - p.Y;
                    const float r = std::sqrt(x * x + y * y + z * z) / p.Radius;
                    if (r >= 1)
                        continue;
                    // A lumpy pocket: noise of about a third of its radius.
                    const float f = 3.0f / p.Radius;
                    const float lump = 0.55f + 0.45f * LatticeNoise((x + p.X) * f, (y + p.Y) * f, z * f + p.Z * f, p.NoiseSeed);
                    const float falloff = (1 - r * r) * (1 - r * r);
                    const float amount = share * lump * falloff;
                    const size_t at = AGas.Density.Index(i, j, k);
                    AGas.Fuel.Values[at] += p.Fuel * amount;
                    AGas.Temperature.Values[at] = std::max(AGas.Temperature.Values[at], p.Heat * lump * falloff);
                    AGas.Density.Values[at] += p.Smoke * amount;
                    // The pocket's gas is thrown out: the faces take its velocity.
                    const float blend = std::min(1.0f, 2 * falloff);
                    float& u = AGas.Velocity.U.At(i, j, k);
                    float& v = AGas.Velocity.V.At(i, j, k);
                    float& w = AGas.Velocity.W.At(i, j, k);
                    u += (p.VelocityX - u) * blend;
                    v += (p.VelocityY - v) * blend;
                    w += (p.VelocityZ - w) * blend;
                }
        }
    });
}

namespace {

// The generations' weights at ATime: A is re-seeded at whole periods, B
// half a period later; each weighs most half-way through its own period.
void DetailWeights(float ATime, float APeriod, float& AWeightA, float& AWeightB) {
    const float period = std::max(APeriod, 1e-3f);
    const auto age = [&](float phase) {
        const float a = ATime / period + phase;
        return a - std::floor(a);
    };
    AWeightA = 1 - std::fabs(2 * age(0) - 1);
    AWeightB = 1 - std::fabs(2 * age(0.5f) - 1);
}

// Whether a generation of phase APhase is re-seeded within (AFrom, ATo].
bool DetailRestarts(float AFrom, float ATo, float APeriod, float APhase) {
    const float period = std::max(APeriod, 1e-3f);
    return std::floor(AFrom / period + APhase) != std::floor(ATo / period + APhase);
}

} // namespace

void RefreshDetail(TGasState& AGas, float APeriod) {
    DetailWeights(AGas.Time, APeriod, AGas.Detail.WeightA, AGas.Detail.WeightB);
}

namespace {

// A generation that restarts within the step starts again from where its
// half-fine cell lies: c holds generation A's three coordinates, then B's.
void RestartDetail(float* c, float x, float y, float z, bool AResetA, bool AResetB) {
    if (AResetA) {
        c[0] = x;
        c[1] = y;
        c[2] = z;
    }
    if (AResetB) {
        c[3] = x;
        c[4] = y;
        c[5] = z;
    }
}

// The half-fine grid of rest positions carried one step along the velocity
// (first order: the positions are smooth) where the gas is, and a
// generation put back to where its cells lie when its period starts within
// the step.
void CarryDetail(TGasState& AGas, const TGasParameters& AParams, const TCellRange& ACells) {
    TDetailCoords& d = AGas.Detail;
    std::vector<float>& next = AGas.Work.Detail;
    next.resize(d.Values.size());
    const float end = AGas.Time + AParams.Dt;
    const bool resetA = DetailRestarts(AGas.Time, end, AParams.DetailPeriod, 0);
    const bool resetB = DetailRestarts(AGas.Time, end, AParams.DetailPeriod, 0.5f);
    // The half-fine cells whose centres lie in ACells.
    const TCellRange half{ACells.I0 / 2, ACells.J0 / 2, ACells.K0 / 2, (ACells.I1 + 1) / 2, (ACells.J1 + 1) / 2,
                          (ACells.K1 + 1) / 2};
    ForEachSlice(d.Dims.Z, [&](int32_t k) {
        for (int32_t j = 0; j < d.Dims.Y; ++j)
            for (int32_t i = 0; i < d.Dims.X; ++i) {
                const float x = 2.0f * i + 1, y = 2.0f * j + 1, z = 2.0f * k + 1;
                const size_t at = ((static_cast<size_t>(k) * d.Dims.Y + j) * d.Dims.X + i) * 6;
                float* c = &next[at];
                if (half.Contains(i, j, k)) {
                    float u, v, w;
                    AGas.Velocity.Sample(x, y, z, u, v, w);
                    d.Sample(x - AParams.Dt * u, y - AParams.Dt * v, z - AParams.Dt * w, c);
                } else {
                    for (int32_t n = 0; n < 6; ++n)
                        c[n] = d.Values[at + static_cast<size_t>(n)];
                }
                RestartDetail(c, x, y, z, resetA, resetB);
            }
    });
    d.Values.swap(next);
}

} // namespace

bool StepGas(TGasState& AGas, const std::vector<TBurstPocket>& APockets, const TGasParameters& AParams,
             TPressureReport* AReport, const std::function<bool()>& AContinue) {
    const auto goOn = [&] { return !AContinue || AContinue(); };
    const float dt = AParams.Dt;
    TGasWorkspace& work = AGas.Work;

    EmitBurst(AGas, APockets, AParams);
    // Only where the gas is (and where it can get to within the step) is
    // there anything to carry, burn or swirl; the pressure solve alone
    // spans the whole grid.
    const TCellRange active = ActiveCells(AGas.Velocity, AGas.Density, AGas.Temperature, AGas.Fuel, dt);
    {
        // The scalars follow the velocity the step starts with.
        TraceAdvection(AGas.Velocity, AGas.Density, dt, active, work.Centres);
        AdvectVelocity(AGas.Velocity, dt, active, work.Faces, work.Advection);
        if (!goOn())
            return false;
        // Smoke and fuel are amounts and thin out where the gas expands;
        // heat is a temperature, and the burning that expands the gas is
        // what keeps it hot.
        for (TVoxelGrid* field : {&AGas.Density, &AGas.Temperature, &AGas.Fuel}) {
            AdvectMacCormack(work.Centres, *field, work.Advection, true);
            if (field != &AGas.Temperature)
                DiluteByExpansion(*field, AGas.Expansion, dt);
        }
    }
    if (!goOn())
        return false;
    Combust(AGas.Fuel, AGas.Temperature, AGas.Density, AGas.Flame, AGas.Expansion, AParams.Combustion, dt);
    AddBuoyancy(AGas.Velocity, AGas.Temperature, AGas.Density, AParams.Lift, AParams.Weight, dt);
    ConfineVorticity(AGas.Velocity, AParams.Confinement, dt, active, work.Vorticity);
    CoolAndDissipate(AGas.Temperature, AGas.Density, AParams.Cooling, AParams.Radiation, AParams.Dissipation, dt);
    if (!goOn())
        return false;
    const TPressureReport report =
        SolvePressure(AGas.Velocity, AGas.Expansion, AGas.Pressure, AParams.Pressure, AContinue, &work.Pressure);
    if (AReport)
        *AReport = report;
    if (report.Cancelled)
        return false;
    CarryDetail(AGas, AParams, active);
    AGas.Time += dt;
    RefreshDetail(AGas, AParams.DetailPeriod);
    return true;
}

namespace {

// The frame's velocity grids, sized as its other grids (reused when they are).
void FitVelocityGrids(TVolumeFrameGrids& g) {
    for (TVoxelGrid* v : {&g.VelocityX, &g.VelocityY, &g.VelocityZ})
        if (!(v->Dims == g.Dims))
            *v = TVoxelGrid(g.Dims);
}

void SnapshotVelocity(const TMacVelocity& AVelocity, TVolumeFrameGrids& g) {
    FitVelocityGrids(g);
    ForEachSlice(g.Dims.Z, [&](int32_t k) {
        for (int32_t j = 0; j < g.Dims.Y; ++j)
            for (int32_t i = 0; i < g.Dims.X; ++i)
                AVelocity.AtCentre(i, j, k, g.VelocityX.At(i, j, k), g.VelocityY.At(i, j, k), g.VelocityZ.At(i, j, k));
    });
}

// The paths that carry the values at the cell centres of ARange ALead of
// a step on (AOn) and ATrail of a step back (ABack), straight along the
// velocity at the centre: within a step a point moves a cell or two at
// most, and both ends of a frame between steps are mixed by nearness.
void TraceBothWays(const TMacVelocity& AVelocity, TVoxelDims d, const TCellRange& ARange, float ALead, float ATrail,
                   TAdvectionPaths& AOn, TAdvectionPaths& ABack) {
    for (TAdvectionPaths* paths : {&AOn, &ABack}) {
        paths->Dims = d;
        paths->Range = ARange;
        paths->Back.resize(d.Count() * 3);
        paths->Forward.resize(d.Count() * 3);
    }
    if (ARange.Empty())
        return;
    ForEachSlice(ARange.K1 - ARange.K0, [&](int32_t n) {
        const int32_t k = ARange.K0 + n;
        for (int32_t j = ARange.J0; j < ARange.J1; ++j)
            for (int32_t i = ARange.I0; i < ARange.I1; ++i) {
                const size_t at = ((static_cast<size_t>(k) * d.Y + static_cast<size_t>(j)) * d.X + static_cast<size_t>(i)) * 3;
                const float p[3] = {static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f, static_cast<float>(k) + 0.5f};
                float v[3];
                AVelocity.Sample(p[0], p[1], p[2], v[0], v[1], v[2]);
                for (int32_t c = 0; c < 3; ++c) {
                    AOn.Back[at + c] = p[c] - ALead * v[c];
                    AOn.Forward[at + c] = p[c] + ALead * v[c];
                    ABack.Back[at + c] = p[c] + ATrail * v[c];
                    ABack.Forward[at + c] = p[c] - ATrail * v[c];
                }
            }
    });
}

} // namespace

void SnapshotGas(const TGasState& AGas, float AVoxelSize, TVolumeFrameGrids& g) {
    g.Time = AGas.Time;
    g.VoxelSize = AVoxelSize;
    g.Dims = AGas.Dims;
    g.Density = AGas.Density;
    g.Temperature = AGas.Temperature;
    g.Flame = AGas.Flame;
    g.Fuel = AGas.Fuel;
    g.Detail = AGas.Detail;
    g.Flame.ZeroOutside = true;
    SnapshotVelocity(AGas.Velocity, g);
}

void KeepGas(const TGasState& AGas, TGasKeyframe& AOut) {
    AOut.Time = AGas.Time;
    AOut.Velocity = AGas.Velocity;
    AOut.Density = AGas.Density;
    AOut.Temperature = AGas.Temperature;
    AOut.Flame = AGas.Flame;
    AOut.Fuel = AGas.Fuel;
    AOut.Detail = AGas.Detail;
}

void SnapshotBetween(const TGasKeyframe& ABefore, TGasState& AAfter, float AShare, const TGasParameters& AParams,
                     float AVoxelSize, TVolumeFrameGrids& g) {
    const float share = std::clamp(AShare, 0.0f, 1.0f), dt = AParams.Dt;
    g.Time = ABefore.Time + share * dt;
    g.VoxelSize = AVoxelSize;
    g.Dims = AAfter.Dims;
    TGasWorkspace& work = AAfter.Work;
    // ABefore's scalars carried forward...
    g.Density = ABefore.Density;
    g.Temperature = ABefore.Temperature;
    g.Flame = ABefore.Flame;
    g.Fuel = ABefore.Fuel;
    g.Flame.ZeroOutside = true;
    // The renderer reads the smoke and the heat: they are carried second
    // order from both ends; the flame and the fuel, kept for the record,
    // first order from ABefore's alone.
    const TCellRange active =
        ActiveCells(ABefore.Velocity, ABefore.Density, ABefore.Temperature, ABefore.Fuel, dt)
            .Joined(ActiveCells(ABefore.Velocity, AAfter.Density, AAfter.Temperature, AAfter.Fuel, dt));
    TraceBothWays(ABefore.Velocity, g.Dims, active, share * dt, (1 - share) * dt, work.Centres, work.Back);
    AdvectMacCormack(work.Centres, g.Density, work.Advection);
    AdvectMacCormack(work.Centres, g.Temperature, work.Advection);
    AdvectSemiLagrange(work.Centres, g.Flame, work.Advection);
    AdvectSemiLagrange(work.Centres, g.Fuel, work.Advection);
    // ... and AAfter's back, along the same velocity.
    TVoxelGrid* later = work.Later;
    later[0] = AAfter.Density;
    later[1] = AAfter.Temperature;
    for (int32_t n = 0; n < 2; ++n)
        AdvectMacCormack(work.Back, later[n], work.Advection);
    TVoxelGrid* mixed[2] = {&g.Density, &g.Temperature};
    for (int32_t n = 0; n < 2; ++n) {
        std::vector<float>& to = mixed[n]->Values;
        const std::vector<float>& from = later[n].Values;
        ForEachSlice(g.Dims.Z, [&](int32_t k) {
            const size_t slice = static_cast<size_t>(g.Dims.X) * static_cast<size_t>(g.Dims.Y);
            for (size_t i = static_cast<size_t>(k) * slice, e = i + slice; i < e; ++i)
                to[i] += share * (from[i] - to[i]);
        });
    }
    FitVelocityGrids(g);
    ForEachSlice(g.Dims.Z, [&](int32_t k) {
        for (int32_t j = 0; j < g.Dims.Y; ++j)
            for (int32_t i = 0; i < g.Dims.X; ++i) {
                float a[3], b[3];
                ABefore.Velocity.AtCentre(i, j, k, a[0], a[1], a[2]);
                AAfter.Velocity.AtCentre(i, j, k, b[0], b[1], b[2]);
                g.VelocityX.At(i, j, k) = a[0] + share * (b[0] - a[0]);
                g.VelocityY.At(i, j, k) = a[1] + share * (b[1] - a[1]);
                g.VelocityZ.At(i, j, k) = a[2] + share * (b[2] - a[2]);
            }
    });
    // The detail coordinates as the step carries them, that share of it.
    const TDetailCoords& d = ABefore.Detail;
    g.Detail.Dims = d.Dims;
    g.Detail.Values.resize(d.Values.size());
    const bool resetA = DetailRestarts(ABefore.Time, g.Time, AParams.DetailPeriod, 0);
    const bool resetB = DetailRestarts(ABefore.Time, g.Time, AParams.DetailPeriod, 0.5f);
    ForEachSlice(d.Dims.Z, [&](int32_t k) {
        for (int32_t j = 0; j < d.Dims.Y; ++j)
            for (int32_t i = 0; i < d.Dims.X; ++i) {
                const float x = 2.0f * i + 1, y = 2.0f * j + 1, z = 2.0f * k + 1;
                float* c = &g.Detail.Values[((static_cast<size_t>(k) * d.Dims.Y + j) * d.Dims.X + i) * 6];
                float u, v, w;
                AAfter.Velocity.Sample(x, y, z, u, v, w);
                const float back = share * dt;
                d.Sample(x - back * u, y - back * v, z - back * w, c);
                RestartDetail(c, x, y, z, resetA, resetB);
            }
    });
    DetailWeights(g.Time, AParams.DetailPeriod, g.Detail.WeightA, g.Detail.WeightB);
}
