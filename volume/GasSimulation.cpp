#include "volume/GasSimulation.h"

#include "volume/DetailNoise.h"
#include "volume/VolumeParallel.h"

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

void RefreshDetail(TGasState& AGas, float APeriod) {
    const float period = std::max(APeriod, 1e-3f);
    const auto age = [&](float phase) {
        const float a = AGas.Time / period + phase;
        return a - std::floor(a);
    };
    // Generation A is re-seeded at whole periods, B half a period later;
    // each weighs most half-way through its own period.
    const float ageA = age(0), ageB = age(0.5f);
    AGas.Detail.WeightA = 1 - std::fabs(2 * ageA - 1);
    AGas.Detail.WeightB = 1 - std::fabs(2 * ageB - 1);
}

namespace {

// The half-fine grid of rest positions carried one step along the velocity
// (first order: the positions are smooth) where the gas is, and a
// generation put back to where its cells lie when its period starts within
// the step.
void CarryDetail(TGasState& AGas, const TGasParameters& AParams, const TCellRange& ACells) {
    TDetailCoords& d = AGas.Detail;
    std::vector<float>& next = AGas.Work.Detail;
    next.resize(d.Values.size());
    const float period = std::max(AParams.DetailPeriod, 1e-3f);
    const auto restarts = [&](float phase) {
        return std::floor(AGas.Time / period + phase) != std::floor((AGas.Time + AParams.Dt) / period + phase);
    };
    const bool resetA = restarts(0), resetB = restarts(0.5f);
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
                if (resetA) {
                    c[0] = x;
                    c[1] = y;
                    c[2] = z;
                }
                if (resetB) {
                    c[3] = x;
                    c[4] = y;
                    c[5] = z;
                }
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

void SnapshotGas(TGasState& AGas, float AAhead, float AVoxelSize, TVolumeFrameGrids& g) {
    g.Time = AGas.Time + AAhead;
    g.VoxelSize = AVoxelSize;
    g.Dims = AGas.Dims;
    g.Density = AGas.Density;
    g.Temperature = AGas.Temperature;
    g.Flame = AGas.Flame;
    g.Fuel = AGas.Fuel;
    g.Detail = AGas.Detail;
    g.Flame.ZeroOutside = true;
    if (AAhead > 0) {
        TGasWorkspace& work = AGas.Work;
        const TCellRange active = ActiveCells(AGas.Velocity, AGas.Density, AGas.Temperature, AGas.Fuel, AAhead);
        TraceAdvection(AGas.Velocity, AGas.Density, AAhead, active, work.Centres);
        for (TVoxelGrid* field : {&g.Density, &g.Temperature, &g.Flame, &g.Fuel})
            AdvectSemiLagrange(work.Centres, *field, work.Advection);
    }
    for (TVoxelGrid* v : {&g.VelocityX, &g.VelocityY, &g.VelocityZ})
        if (!(v->Dims == AGas.Dims))
            *v = TVoxelGrid(AGas.Dims);
    ForEachSlice(AGas.Dims.Z, [&](int32_t k) {
        for (int32_t j = 0; j < AGas.Dims.Y; ++j)
            for (int32_t i = 0; i < AGas.Dims.X; ++i)
                AGas.Velocity.AtCentre(i, j, k, g.VelocityX.At(i, j, k), g.VelocityY.At(i, j, k), g.VelocityZ.At(i, j, k));
    });
}
