#include "volume/GasOperators.h"

#include "volume/VolumeParallel.h"

#include <cmath>

namespace {

// Calls AWork(i, j, k, index) for every value of a layout, slices in parallel.
template <typename F>
void ForEachValue(TVoxelDims d, const F& AWork) {
    ForEachSlice(d.Z, [&](int32_t k) {
        for (int32_t j = 0; j < d.Y; ++j) {
            size_t at = (static_cast<size_t>(k) * static_cast<size_t>(d.Y) + static_cast<size_t>(j)) *
                        static_cast<size_t>(d.X);
            for (int32_t i = 0; i < d.X; ++i, ++at)
                AWork(i, j, k, at);
        }
    });
}

} // namespace

TAdvectionPaths TraceAdvection(const TMacVelocity& AVelocity, const TVoxelGrid& AField, float ADt) {
    TAdvectionPaths paths;
    paths.Dims = AField.Dims;
    paths.Back.resize(AField.Dims.Count() * 3);
    paths.Forward.resize(AField.Dims.Count() * 3);
    ForEachValue(AField.Dims, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        const float x = static_cast<float>(i) + AField.OffsetX, y = static_cast<float>(j) + AField.OffsetY,
                    z = static_cast<float>(k) + AField.OffsetZ;
        float u, v, w;
        AVelocity.Sample(x, y, z, u, v, w);
        float um, vm, wm;
        AVelocity.Sample(x - 0.5f * ADt * u, y - 0.5f * ADt * v, z - 0.5f * ADt * w, um, vm, wm);
        float* b = &paths.Back[at * 3];
        b[0] = x - ADt * um;
        b[1] = y - ADt * vm;
        b[2] = z - ADt * wm;
        AVelocity.Sample(x + 0.5f * ADt * u, y + 0.5f * ADt * v, z + 0.5f * ADt * w, um, vm, wm);
        float* f = &paths.Forward[at * 3];
        f[0] = x + ADt * um;
        f[1] = y + ADt * vm;
        f[2] = z + ADt * wm;
    });
    return paths;
}

void AdvectSemiLagrange(const TAdvectionPaths& APaths, TVoxelGrid& AField, std::vector<float>& AScratch) {
    AScratch.resize(AField.Values.size());
    ForEachValue(AField.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        const float* b = &APaths.Back[at * 3];
        AScratch[at] = AField.ZeroOutside && OutsideBox(AField, b[0], b[1], b[2]) ? 0.0f : SampleGrid(AField, b[0], b[1], b[2]);
    });
    AField.Values.swap(AScratch);
}

void AdvectMacCormack(const TAdvectionPaths& APaths, TVoxelGrid& AField, std::vector<float>& AScratch, bool AKeepTotal) {
    // The forward step's result, then the field it gives when stepped back.
    TVoxelGrid ahead(AField.Dims, AField.OffsetX, AField.OffsetY, AField.OffsetZ);
    ahead.ZeroOutside = AField.ZeroOutside;
    ForEachValue(AField.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        const float* b = &APaths.Back[at * 3];
        ahead.Values[at] = AField.ZeroOutside && OutsideBox(AField, b[0], b[1], b[2]) ? 0.0f : SampleGrid(AField, b[0], b[1], b[2]);
    });
    // AScratch: the correction, 0 where it would leave the range of the
    // values the first step mixed; there the first-order value stands
    // (clamping instead would cut one side of an oscillation only).
    AScratch.resize(AField.Values.size());
    ForEachValue(AField.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        const float* b = &APaths.Back[at * 3];
        const float* f = &APaths.Forward[at * 3];
        if (AField.ZeroOutside && (OutsideBox(AField, b[0], b[1], b[2]) || OutsideBox(AField, f[0], f[1], f[2]))) {
            AScratch[at] = 0;
            return;
        }
        const float correction = 0.5f * (AField.Values[at] - SampleGrid(ahead, f[0], f[1], f[2]));
        const float corrected = ahead.Values[at] + correction;
        float low, high;
        SampleRange(AField, b[0], b[1], b[2], low, high);
        AScratch[at] = (corrected < low || corrected > high) ? 0.0f : correction;
    });
    float gainUp = 1, gainDown = 1;
    if (AKeepTotal) {
        // The corrections that stand are mostly the peaks' (a fringe's
        // negative ones leave the range and fall): scale the larger side
        // down so they add up to nothing, and the step keeps the total the
        // first-order step keeps. Both stay within range.
        const TVoxelDims d = AField.Dims;
        const size_t slice = static_cast<size_t>(d.X) * static_cast<size_t>(d.Y);
        const auto sum = [&](bool positive) {
            return SumOverSlices(d.Z, [&](int32_t k) {
                double s = 0;
                for (size_t i = static_cast<size_t>(k) * slice, e = i + slice; i < e; ++i)
                    if ((AScratch[i] > 0) == positive)
                        s += AScratch[i];
                return s;
            });
        };
        const double up = sum(true), down = -sum(false);
        if (up > down && up > 0)
            gainUp = static_cast<float>(down / up);
        else if (down > up && down > 0)
            gainDown = static_cast<float>(up / down);
    }
    ForEachValue(AField.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        const float c = AScratch[at];
        AScratch[at] = ahead.Values[at] + c * (c > 0 ? gainUp : gainDown);
    });
    AField.Values.swap(AScratch);
}

void AdvectVelocity(TMacVelocity& AVelocity, float ADt, std::vector<float>& AScratch) {
    // Every component's paths through the velocity as it was before the step.
    const TAdvectionPaths pu = TraceAdvection(AVelocity, AVelocity.U, ADt);
    const TAdvectionPaths pv = TraceAdvection(AVelocity, AVelocity.V, ADt);
    const TAdvectionPaths pw = TraceAdvection(AVelocity, AVelocity.W, ADt);
    AdvectMacCormack(pu, AVelocity.U, AScratch);
    AdvectMacCormack(pv, AVelocity.V, AScratch);
    AdvectMacCormack(pw, AVelocity.W, AScratch);
}

void DiluteByExpansion(TVoxelGrid& AField, const TVoxelGrid& AExpansion, float ADt) {
    ForEachValue(AField.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        AField.Values[at] *= std::exp(-ADt * std::max(AExpansion.Values[at], 0.0f));
    });
}

void AddBuoyancy(TMacVelocity& AVelocity, const TVoxelGrid& ATemperature, const TVoxelGrid& ADensity, float ALift,
                 float AWeight, float ADt) {
    const TVoxelDims d = ATemperature.Dims;
    ForEachValue(AVelocity.V.Dims, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        const int32_t below = std::max(j - 1, 0), above = std::min(j, d.Y - 1);
        const float t = 0.5f * (ATemperature.At(i, below, k) + ATemperature.At(i, above, k));
        const float rho = 0.5f * (ADensity.At(i, below, k) + ADensity.At(i, above, k));
        AVelocity.V.Values[at] += ADt * (ALift * t - AWeight * rho);
    });
}

void Combust(TVoxelGrid& AFuel, TVoxelGrid& ATemperature, TVoxelGrid& ADensity, TVoxelGrid& AFlame,
             TVoxelGrid& AExpansion, const TCombustion& AParams, float ADt) {
    const float share = 1.0f - std::exp(-ADt / std::max(AParams.BurnTime, 1e-4f));
    const float perTime = 1.0f / std::max(ADt, 1e-6f);
    ForEachValue(AFuel.Dims, [&](int32_t, int32_t, int32_t, size_t at) {
        const float burnt = AFuel.Values[at] * share;
        AFuel.Values[at] -= burnt;
        ATemperature.Values[at] += AParams.Heat * burnt;
        ADensity.Values[at] += AParams.Smoke * burnt;
        AFlame.Values[at] = burnt * perTime;
        AExpansion.Values[at] = AParams.Expansion * burnt * perTime;
    });
}

void CoolAndDissipate(TVoxelGrid& ATemperature, TVoxelGrid& ADensity, float ACooling, float ARadiation,
                      float ADissipation, float ADt) {
    const float keepHeat = std::exp(-ADt * ACooling), keepSmoke = std::exp(-ADt * ADissipation);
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

void ConfineVorticity(TMacVelocity& AVelocity, float AStrength, float ADt, std::vector<float>& AScratch) {
    const TVoxelDims d = AVelocity.Cells();
    const size_t n = d.Count();
    if (n == 0 || AStrength == 0)
        return;
    // Per cell: the centre velocity (3), then the vorticity (3) and its
    // magnitude (1), then the force (3).
    AScratch.assign(n * 10, 0.0f);
    float* centre = AScratch.data();
    float* omega = centre + n * 3;
    float* magnitude = omega + n * 3;
    float* force = magnitude + n;
    const auto index = [&](int32_t i, int32_t j, int32_t k) {
        return (static_cast<size_t>(std::clamp(k, 0, d.Z - 1)) * static_cast<size_t>(d.Y) +
                static_cast<size_t>(std::clamp(j, 0, d.Y - 1))) *
                   static_cast<size_t>(d.X) +
               static_cast<size_t>(std::clamp(i, 0, d.X - 1));
    };
    ForEachValue(d, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        AVelocity.AtCentre(i, j, k, centre[at * 3], centre[at * 3 + 1], centre[at * 3 + 2]);
    });
    ForEachValue(d, [&](int32_t i, int32_t j, int32_t k, size_t at) {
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
    ForEachValue(d, [&](int32_t i, int32_t j, int32_t k, size_t at) {
        const float gx = 0.5f * (magnitude[index(i + 1, j, k)] - magnitude[index(i - 1, j, k)]);
        const float gy = 0.5f * (magnitude[index(i, j + 1, k)] - magnitude[index(i, j - 1, k)]);
        const float gz = 0.5f * (magnitude[index(i, j, k + 1)] - magnitude[index(i, j, k - 1)]);
        const float length = std::sqrt(gx * gx + gy * gy + gz * gz);
        if (length < 1e-6f)
            return;
        const float nx = gx / length, ny = gy / length, nz = gz / length;
        const float* w = &omega[at * 3];
        force[at * 3] = AStrength * (ny * w[2] - nz * w[1]);
        force[at * 3 + 1] = AStrength * (nz * w[0] - nx * w[2]);
        force[at * 3 + 2] = AStrength * (nx * w[1] - ny * w[0]);
    });
    // Each inner face takes the mean of its two cells' forces.
    ForEachSlice(d.Z, [&](int32_t k) {
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                const size_t at = index(i, j, k);
                if (i > 0)
                    AVelocity.U.At(i, j, k) += ADt * 0.5f * (force[at * 3] + force[index(i - 1, j, k) * 3]);
                if (j > 0)
                    AVelocity.V.At(i, j, k) += ADt * 0.5f * (force[at * 3 + 1] + force[index(i, j - 1, k) * 3 + 1]);
                if (k > 0)
                    AVelocity.W.At(i, j, k) += ADt * 0.5f * (force[at * 3 + 2] + force[index(i, j, k - 1) * 3 + 2]);
            }
    });
}
