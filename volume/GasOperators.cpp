/*
 * Advances gas on a voxel grid by a time step, with the velocity held on cell faces. Advection has
 * two stages: TraceAdvection stores where the flow leads back and forward from a layout's points,
 * then AdvectSemiLagrange or AdvectMacCormack reads a field at those ends, so paths fit only
 * fields of the same dimensions and offsets. Combust fills an expansion field of the kind
 * DiluteByExpansion takes, and ActiveCells gives a box that can limit tracing and confinement.
 * Scratch buffers lend their storage only; no call depends on values an earlier one left there.
 */
#include "volume/GasOperators.h"

#include "volume/VolumeParallel.h"

#include <cmath>

namespace {

// Calls AWork(i, j, k, index) for every value of a layout in ARange, slices
// in parallel.
template <typename F>
void ForEachValue(TVoxelDims d, const TCellRange& ARange, const F& AWork) {
    if (ARange.Empty())
        return;
    // Because slices run in parallel, the work may write only what belongs to its own index, and
    // must not read what another index writes in the same pass.
    ForEachSlice(ARange.K1 - ARange.K0, [&](int32_t n) {
        const int32_t k = ARange.K0 + n;
        for (int32_t j = ARange.J0; j < ARange.J1; ++j) {
            size_t at = (static_cast<size_t>(k) * static_cast<size_t>(d.Y) + static_cast<size_t>(j)) *
                            static_cast<size_t>(d.X) +
                        static_cast<size_t>(ARange.I0);
            for (int32_t i = ARange.I0; i < ARange.I1; ++i, ++at)
                AWork(i, j, k, at);
        }
    });
}

template <typename F>
void ForEachValue(TVoxelDims d, const F& AWork) {
    ForEachValue(d, TCellRange::All(d), AWork);
}

// The semi-Lagrangian value at the end of a back path.
[[gnu::always_inline]] inline float Fetch(const TVoxelGrid& AField, const float* b) {
    // With ZeroOutside set, a path that comes from beyond the box brings in nothing; otherwise the
    // sampler decides what lies there.
    return AField.ZeroOutside && OutsideBox(AField, b[0], b[1], b[2]) ? 0.0f : SampleGrid(AField, b[0], b[1], b[2]);
}

} // namespace

// Traces by the midpoint rule: the velocity at the point carries it half a step, and the velocity
// found there carries it the whole step from the start. The arrays cover the whole layout, but
// only entries inside ARange are filled, so the advection that follows must keep to APaths.Range.
void TraceAdvection(const TMacVelocity& AVelocity, const TVoxelGrid& AField, float ADt, const TCellRange& ARange,
                    TAdvectionPaths& APaths) {
    APaths.Dims = AField.Dims;
    APaths.Range = ARange;
    APaths.Back.resize(AField.Dims.Count() * 3);
    APaths.Forward.resize(AField.Dims.Count() * 3);
    ForEachValue(AField.Dims, ARange, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        // Value i of a layout sits at i plus its offset, in cells, which is why face and centre
        // layouts need paths of their own.
        const float x = static_cast<float>(i) + AField.OffsetX, y = static_cast<float>(j) + AField.OffsetY,
                    z = static_cast<float>(k) + AField.OffsetZ;
        float u, v, w;
        AVelocity.Sample(x, y, z, u, v, w);
        float um, vm, wm;
        AVelocity.Sample(x - 0.5f * ADt * u, y - 0.5f * ADt * v, z - 0.5f * ADt * w, um, vm, wm);
        float* b = &APaths.Back[at * 3];
        b[0] = x - ADt * um;
        b[1] = y - ADt * vm;
        b[2] = z - ADt * wm;
        AVelocity.Sample(x + 0.5f * ADt * u, y + 0.5f * ADt * v, z + 0.5f * ADt * w, um, vm, wm);
        float* f = &APaths.Forward[at * 3];
        f[0] = x + ADt * um;
        f[1] = y + ADt * vm;
        f[2] = z + ADt * wm;
    });
}

TAdvectionPaths TraceAdvection(const TMacVelocity& AVelocity, const TVoxelGrid& AField, float ADt) {
    TAdvectionPaths paths;
    TraceAdvection(AVelocity, AField, ADt, TCellRange::All(AField.Dims), paths);
    return paths;
}

void AdvectSemiLagrange(const TAdvectionPaths& APaths, TVoxelGrid& AField, TAdvectionScratch& AScratch) {
    // The copy keeps the values outside the range, and writing into it leaves the old field whole
    // for the back paths that other slices are still reading.
    AScratch.Result = AField.Values;
    ForEachValue(AField.Dims, APaths.Range, [&](int32_t, int32_t, int32_t, size_t at) {
        AScratch.Result[at] = Fetch(AField, &APaths.Back[at * 3]);
    });
    AField.Values.swap(AScratch.Result);
}

// Takes a first-order step, carries its result back along the forward paths, and adds half of what
// the round trip lost wherever that is allowed.
void AdvectMacCormack(const TAdvectionPaths& APaths, TVoxelGrid& AField, TAdvectionScratch& AScratch, bool AKeepTotal) {
    const TCellRange& range = APaths.Range;
    if (range.Empty())
        return;
    // The forward step's result (the field itself outside the range), then
    // the field it gives when stepped back.
    TVoxelGrid ahead;
    ahead.Dims = AField.Dims;
    ahead.OffsetX = AField.OffsetX;
    ahead.OffsetY = AField.OffsetY;
    ahead.OffsetZ = AField.OffsetZ;
    ahead.ZeroOutside = AField.ZeroOutside;
    // Borrows the scratch storage so that the copy below need not allocate; the swap at the end
    // hands it back.
    ahead.Values.swap(AScratch.Ahead);
    ahead.Values = AField.Values;
    ForEachValue(AField.Dims, range, [&](int32_t, int32_t, int32_t, size_t at) {
        ahead.Values[at] = Fetch(AField, &APaths.Back[at * 3]);
    });
    // The correction, 0 where it would leave the range of the values the
    // first step mixed; there the first-order value stands (clamping
    // instead would cut one side of an oscillation only).
    std::vector<float>& correction = AScratch.Result;
    // Entries outside the range may be stale from an earlier use; the sums and the final pass read
    // only inside it.
    correction.resize(AField.Values.size());
    ForEachValue(AField.Dims, range, [&](int32_t, int32_t, int32_t, size_t at) {
        const float* b = &APaths.Back[at * 3];
        const float* f = &APaths.Forward[at * 3];
        // A path that leaves the box has no full round trip to compare, so the first-order value
        // stands.
        if (AField.ZeroOutside && (OutsideBox(AField, b[0], b[1], b[2]) || OutsideBox(AField, f[0], f[1], f[2]))) {
            correction[at] = 0;
            return;
        }
        // For example, an old value of 1.0 that steps to 0.9 and comes back as 0.8 gives a
        // correction of 0.1 and a result of 1.0. If the values around the back point span only 0.2
        // to 0.95, that is refused and 0.9 stays.
        const float c = 0.5f * (AField.Values[at] - SampleGrid(ahead, f[0], f[1], f[2]));
        const float corrected = ahead.Values[at] + c;
        float low, high;
        SampleRange(AField, b[0], b[1], b[2], low, high);
        correction[at] = (corrected < low || corrected > high) ? 0.0f : c;
    });
    float gainUp = 1, gainDown = 1;
    if (AKeepTotal) {
        // The corrections that stand are mostly the peaks' (a fringe's
        // negative ones leave the range and fall): scale the larger side
        // down so they add up to nothing, and the step keeps the total the
        // first-order step keeps. Both stay within range.
        const auto sum = [&](bool positive) {
            return SumOverSlices(range.K1 - range.K0, [&](int32_t n) {
                double s = 0;
                for (int32_t j = range.J0; j < range.J1; ++j) {
                    const size_t row = AField.Index(range.I0, j, range.K0 + n);
                    for (size_t i = row, e = row + static_cast<size_t>(range.I1 - range.I0); i < e; ++i)
                        if ((correction[i] > 0) == positive)
                            s += correction[i];
                }
                return s;
            });
        };
        const double up = sum(true), down = -sum(false);
        // With 5 up and 3 down, the rises are scaled by 0.6 and the sum is 0. If one side is
        // empty, the other is scaled to nothing.
        if (up > down && up > 0)
            gainUp = static_cast<float>(down / up);
        else if (down > up && down > 0)
            gainDown = static_cast<float>(up / down);
    }
    ForEachValue(AField.Dims, range, [&](int32_t, int32_t, int32_t, size_t at) {
        const float c = correction[at];
        AField.Values[at] = ahead.Values[at] + c * (c > 0 ? gainUp : gainDown);
    });
    ahead.Values.swap(AScratch.Ahead);
}

void AdvectVelocity(TMacVelocity& AVelocity, float ADt, const TCellRange& ACells, TAdvectionPaths APaths[3],
                    TAdvectionScratch& AScratch) {
    // Every component's paths through the velocity as it was before the step.
    const TVoxelDims cells = AVelocity.Cells();
    TVoxelGrid* components[3] = {&AVelocity.U, &AVelocity.V, &AVelocity.W};
    // All three traces must finish before any component is advected: each trace samples the full
    // velocity, and AdvectMacCormack overwrites its component in place.
    for (int32_t c = 0; c < 3; ++c)
        TraceAdvection(AVelocity, *components[c], ADt, ACells.ForLayout(cells, components[c]->Dims), APaths[c]);
    for (int32_t c = 0; c < 3; ++c)
        AdvectMacCormack(APaths[c], *components[c], AScratch);
}

// Thins the field by exp(-ADt * expansion): an expansion of 2 over 0.1 keeps about 82%. Negative
// expansion counts as 0, so this never concentrates gas. One index serves both grids, so their
// layouts must match.
void DiluteByExpansion(TVoxelGrid& AField, const TVoxelGrid& AExpansion, float ADt) {
    ForEachValue(AField.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        AField.Values[at] *= std::exp(-ADt * std::max(AExpansion.Values[at], 0.0f));
    });
}

void AddBuoyancy(TMacVelocity& AVelocity, const TVoxelGrid& ATemperature, const TVoxelGrid& ADensity, float ALift,
                 float AWeight, float ADt) {
    const TVoxelDims d = ATemperature.Dims;
    ForEachValue(AVelocity.V.Dims, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        // V face j lies between cells j - 1 and j. At the bottom and top one of them does not
        // exist, so the border cell is read twice.
        const int32_t below = std::max(j - 1, 0), above = std::min(j, d.Y - 1);
        const float t = 0.5f * (ATemperature.At(i, below, k) + ATemperature.At(i, above, k));
        const float rho = 0.5f * (ADensity.At(i, below, k) + ADensity.At(i, above, k));
        AVelocity.V.Values[at] += ADt * (ALift * t - AWeight * rho);
    });
}

void Combust(TVoxelGrid& AFuel, TVoxelGrid& ATemperature, TVoxelGrid& ADensity, TVoxelGrid& AFlame,
             TVoxelGrid& AExpansion, const TCombustion& AParams, float ADt) {
    // An exponential share makes two half steps burn as much as one whole step, and never more
    // fuel than there is. A step as long as BurnTime burns about 63%.
    const float share = 1.0f - std::exp(-ADt / std::max(AParams.BurnTime, 1e-4f));
    const float perTime = 1.0f / std::max(ADt, 1e-6f);
    ForEachValue(AFuel.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        const float burnt = AFuel.Values[at] * share;
        AFuel.Values[at] -= burnt;
        ATemperature.Values[at] += AParams.Heat * burnt;
        ADensity.Values[at] += AParams.Smoke * burnt;
        // Flame and expansion are rates, overwritten each step so that cells without fuel drop to
        // 0, while heat and smoke are amounts that add up. Burning 0.2 in a step of 0.1 gives a
        // flame of 2.
        AFlame.Values[at] = burnt * perTime;
        AExpansion.Values[at] = AParams.Expansion * burnt * perTime;
    });
}

void CoolAndDissipate(TVoxelGrid& ATemperature, TVoxelGrid& ADensity, float ACooling, float ARadiation,
                      float ADissipation, float ADt) {
    const float keepHeat = std::exp(-ADt * ACooling), keepSmoke = std::exp(-ADt * ADissipation);
    // The 3 comes from integrating the radiation law: 1 / T^3 grows by 3 c dt. With this at 0.875,
    // a heat of 2 is divided by the cube root of 8 and falls to 1.
    const float radiation = 3.0f * ARadiation * ADt;
    ForEachValue(ATemperature.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        float t = std::max(ATemperature.Values[at], 0.0f);
        // The closed form of dT/dt = -c T^4 over the step, stable at any heat.
        if (t > 0 && radiation > 0)
            t /= std::cbrt(1.0f + radiation * t * t * t);
        ATemperature.Values[at] = t * keepHeat;
        ADensity.Values[at] = std::max(ADensity.Values[at], 0.0f) * keepSmoke;
    });
}

// Strengthens existing swirls: the force is the cross product of the direction in which vorticity
// grows and the vorticity itself, so it pushes around each vortex. All forces are found before any
// face changes.
void ConfineVorticity(TMacVelocity& AVelocity, float AStrength, float ADt, const TCellRange& ACells,
                      std::vector<float>& AScratch) {
    const TVoxelDims d = AVelocity.Cells();
    const size_t n = d.Count();
    if (n == 0 || AStrength == 0 || ACells.Empty())
        return;
    // Per cell: the centre velocity (3), then the vorticity (3) and its
    // magnitude (1), then the force (3); each found two, one and no cells
    // beyond ACells, as far as the next one's stencil reaches.
    AScratch.resize(n * 10);
    float* centre = AScratch.data();
    float* omega = centre + n * 3;
    float* magnitude = omega + n * 3;
    float* force = magnitude + n;
    // Clamping repeats the border cell, so differences at the grid's edge stay within the arrays.
    const auto index = [&](int32_t i, int32_t j, int32_t k) {
        return (static_cast<size_t>(std::clamp(k, 0, d.Z - 1)) * static_cast<size_t>(d.Y) +
                static_cast<size_t>(std::clamp(j, 0, d.Y - 1))) *
                   static_cast<size_t>(d.X) +
               static_cast<size_t>(std::clamp(i, 0, d.X - 1));
    };
    ForEachValue(d, ACells.Grown(2, d), [&](int32_t i, int32_t j, int32_t k, size_t at) {
        AVelocity.AtCentre(i, j, k, centre[at * 3], centre[at * 3 + 1], centre[at * 3 + 2]);
    });
    ForEachValue(d, ACells.Grown(1, d), [&](int32_t i, int32_t j, int32_t k, size_t at) {
        const auto c = [&](int32_t di, int32_t dj, int32_t dk, int32_t comp) {
            return centre[index(i + di, j + dj, k + dk) * 3 + static_cast<size_t>(comp)];
        };
        const float wx = 0.5f * ((c(0, 1, 0, 2) - c(0, -1, 0, 2)) - (c(0, 0, 1, 1) - c(0, 0, -1, 1)));
        const float wy = 0.5f * ((c(0, 0, 1, 0) - c(0, 0, -1, 0)) - (c(1, 0, 0, 2) - c(-1, 0, 0, 2)));
        const float wz = 0.5f * ((c(1, 0, 0, 1) - c(-1, 0, 0, 1)) - (c(0, 1, 0, 0) - c(0, -1, 0, 0)));
        omega[at * 3] = wx;
        omega[at * 3 + 1] = wy;
        omega[at * 3 + 2] = wz;
        magnitude[at] = std::sqrt(wx * wx + wy * wy + wz * wz);
    });
    ForEachValue(d, ACells, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        const float gx = 0.5f * (magnitude[index(i + 1, j, k)] - magnitude[index(i - 1, j, k)]);
        const float gy = 0.5f * (magnitude[index(i, j + 1, k)] - magnitude[index(i, j - 1, k)]);
        const float gz = 0.5f * (magnitude[index(i, j, k + 1)] - magnitude[index(i, j, k - 1)]);
        const float length = std::sqrt(gx * gx + gy * gy + gz * gz);
        float* out = &force[at * 3];
        // Where the magnitude is flat there is no direction to normalise. The zeros must be
        // written, since the scratch may hold old values that the face pass would read.
        if (length < 1e-6f) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        const float nx = gx / length, ny = gy / length, nz = gz / length;
        const float* w = &omega[at * 3];
        out[0] = AStrength * (ny * w[2] - nz * w[1]);
        out[1] = AStrength * (nz * w[0] - nx * w[2]);
        out[2] = AStrength * (nx * w[1] - ny * w[0]);
    });
    // Each face between two cells of ACells takes the mean of their forces.
    ForEachValue(d, ACells, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        // Each cell updates only its lower faces, so no face is written twice or by two slices.
        // The range's own outer faces are skipped, because the force beyond them was not computed.
        if (i > ACells.I0)
            AVelocity.U.At(i, j, k) += ADt * 0.5f * (force[at * 3] + force[index(i - 1, j, k) * 3]);
        if (j > ACells.J0)
            AVelocity.V.At(i, j, k) += ADt * 0.5f * (force[at * 3 + 1] + force[index(i, j - 1, k) * 3 + 1]);
        if (k > ACells.K0)
            AVelocity.W.At(i, j, k) += ADt * 0.5f * (force[at * 3 + 2] + force[index(i, j, k - 1) * 3 + 2]);
    });
}

// Boxes the cells that hold visible or burning gas, then widens the box by how far the flow can
// carry it in ADt. An empty box means there is no such gas, however fast the air moves.
TCellRange ActiveCells(const TMacVelocity& AVelocity, const TVoxelGrid& ADensity, const TVoxelGrid& ATemperature,
                       const TVoxelGrid& AFuel, float ADt) {
    // Below these nothing shows or burns; such traces are left where they are.
    constexpr float kTraceDensity = 1e-4f, kTraceHeat = 1e-4f, kTraceFuel = 1e-5f;
    const TVoxelDims d = ADensity.Dims;
    std::vector<TCellRange> slices(static_cast<size_t>(std::max(d.Z, 0)));
    std::vector<float> speeds(static_cast<size_t>(std::max(d.Z + 1, 0)), 0.0f);
    ForEachSlice(d.Z + 1, [&](int32_t k) {
        // The fastest face of slice k (the W faces run one slice further).
        float fastest = 0;
        for (const TVoxelGrid* g : {&AVelocity.U, &AVelocity.V, &AVelocity.W}) {
            // Only W has a slice at k = d.Z; reading U or V there would run past their values.
            if (k >= g->Dims.Z)
                continue;
            const size_t slice = static_cast<size_t>(g->Dims.X) * static_cast<size_t>(g->Dims.Y);
            for (size_t i = static_cast<size_t>(k) * slice, e = i + slice; i < e; ++i)
                fastest = std::max(fastest, std::fabs(g->Values[i]));
        }
        speeds[static_cast<size_t>(k)] = fastest;
        if (k >= d.Z)
            return;
        // Starts inside out so that the first cell found sets both ends: a hit at i = 5 gives I0 =
        // 5 and I1 = 6, the upper end exclusive.
        TCellRange r{d.X, d.Y, k, 0, 0, k + 1};
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                const size_t at = ADensity.Index(i, j, k);
                if (ADensity.Values[at] > kTraceDensity || ATemperature.Values[at] > kTraceHeat ||
                    AFuel.Values[at] > kTraceFuel) {
                    r.I0 = std::min(r.I0, i);
                    r.I1 = std::max(r.I1, i + 1);
                    r.J0 = std::min(r.J0, j);
                    r.J1 = std::max(r.J1, j + 1);
                }
            }
        slices[static_cast<size_t>(k)] = r;
    });
    TCellRange box{d.X, d.Y, d.Z, 0, 0, 0};
    for (const TCellRange& r : slices)
        box = box.Joined(r);
    if (box.Empty())
        return box;
    // This is the largest single component anywhere in the grid, not a vector length, which suits
    // a box that grows along each axis separately.
    float fastest = 0;
    for (float s : speeds)
        fastest = std::max(fastest, s);
    // A speed of 12.5 over 0.1 reaches 1.25 cells, rounded up to 2, plus a margin of 3: 5 cells on
    // each side. The cap at the longest edge keeps a huge speed from overflowing the integer.
    const float reach = std::min(fastest * ADt, static_cast<float>(std::max({d.X, d.Y, d.Z})));
    return box.Grown(static_cast<int32_t>(std::ceil(reach)) + 3, d);
}
