// The typed grids the gas lives on: a box of cells, scalar fields at the
// cells' centres and the velocity's components on the cells' faces (a
// staggered, "MAC" layout). Flat arrays, x fastest, then y, then z; no
// virtual calls, so the per-cell loops stay plain.
//
// Grid space: cell (i, j, k) spans [i, i + 1] x [j, j + 1] x [k, k + 1];
// +x right, +y up, +z towards the viewer. A field's values sit at
// (i, j, k) + Offset: (0.5, 0.5, 0.5) for centres, (0, 0.5, 0.5) for the
// x faces and so on. Sampling beyond the stored values repeats the nearest
// one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct TVoxelDims {
    int32_t X = 0, Y = 0, Z = 0;
    size_t Count() const { return static_cast<size_t>(X) * static_cast<size_t>(Y) * static_cast<size_t>(Z); }
    bool operator==(const TVoxelDims&) const = default;
};

struct TVoxelGrid {
    TVoxelDims Dims;
    float OffsetX = 0.5f, OffsetY = 0.5f, OffsetZ = 0.5f;
    std::vector<float> Values;

    TVoxelGrid() = default;
    TVoxelGrid(TVoxelDims ADims, float AOffsetX = 0.5f, float AOffsetY = 0.5f, float AOffsetZ = 0.5f)
        : Dims(ADims), OffsetX(AOffsetX), OffsetY(AOffsetY), OffsetZ(AOffsetZ), Values(ADims.Count(), 0.0f) {}

    size_t Index(int32_t i, int32_t j, int32_t k) const {
        return (static_cast<size_t>(k) * static_cast<size_t>(Dims.Y) + static_cast<size_t>(j)) *
                   static_cast<size_t>(Dims.X) +
               static_cast<size_t>(i);
    }
    float& At(int32_t i, int32_t j, int32_t k) { return Values[Index(i, j, k)]; }
    float At(int32_t i, int32_t j, int32_t k) const { return Values[Index(i, j, k)]; }
    // The value at a cell, the nearest stored one for indices outside.
    float Clamped(int32_t i, int32_t j, int32_t k) const {
        return Values[Index(std::clamp(i, 0, Dims.X - 1), std::clamp(j, 0, Dims.Y - 1), std::clamp(k, 0, Dims.Z - 1))];
    }
    void Fill(float AValue) { std::fill(Values.begin(), Values.end(), AValue); }
};

// Where a point of grid space falls among a field's values: the lower
// corner of the eight around it and the weights towards the upper ones.
struct TTrilinear {
    int32_t I0, J0, K0, I1, J1, K1;
    float Fx, Fy, Fz;
};

inline TTrilinear LocateTrilinear(TVoxelDims ADims, float x, float y, float z) {
    TTrilinear t;
    const auto axis = [](float p, int32_t n, int32_t& a, int32_t& b, float& f) {
        p = std::clamp(p, 0.0f, static_cast<float>(n - 1));
        a = std::min(static_cast<int32_t>(p), n - 1);
        b = std::min(a + 1, n - 1);
        f = p - static_cast<float>(a);
    };
    axis(x, ADims.X, t.I0, t.I1, t.Fx);
    axis(y, ADims.Y, t.J0, t.J1, t.Fy);
    axis(z, ADims.Z, t.K0, t.K1, t.Fz);
    return t;
}

// Trilinear value of a field at a point of grid space.
inline float SampleGrid(const TVoxelGrid& AGrid, float x, float y, float z) {
    const TTrilinear t = LocateTrilinear(AGrid.Dims, x - AGrid.OffsetX, y - AGrid.OffsetY, z - AGrid.OffsetZ);
    const float* v = AGrid.Values.data();
    const size_t sy = static_cast<size_t>(AGrid.Dims.X), sz = sy * static_cast<size_t>(AGrid.Dims.Y);
    const size_t b00 = t.K0 * sz + t.J0 * sy, b01 = t.K0 * sz + t.J1 * sy;
    const size_t b10 = t.K1 * sz + t.J0 * sy, b11 = t.K1 * sz + t.J1 * sy;
    const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
    const float c00 = lerp(v[b00 + t.I0], v[b00 + t.I1], t.Fx), c01 = lerp(v[b01 + t.I0], v[b01 + t.I1], t.Fx);
    const float c10 = lerp(v[b10 + t.I0], v[b10 + t.I1], t.Fx), c11 = lerp(v[b11 + t.I0], v[b11 + t.I1], t.Fx);
    return lerp(lerp(c00, c01, t.Fy), lerp(c10, c11, t.Fy), t.Fz);
}

// The least and greatest of the eight values a trilinear sample mixes.
inline void SampleRange(const TVoxelGrid& AGrid, float x, float y, float z, float& ALow, float& AHigh) {
    const TTrilinear t = LocateTrilinear(AGrid.Dims, x - AGrid.OffsetX, y - AGrid.OffsetY, z - AGrid.OffsetZ);
    const float a[8] = {AGrid.At(t.I0, t.J0, t.K0), AGrid.At(t.I1, t.J0, t.K0), AGrid.At(t.I0, t.J1, t.K0),
                        AGrid.At(t.I1, t.J1, t.K0), AGrid.At(t.I0, t.J0, t.K1), AGrid.At(t.I1, t.J0, t.K1),
                        AGrid.At(t.I0, t.J1, t.K1), AGrid.At(t.I1, t.J1, t.K1)};
    ALow = *std::min_element(a, a + 8);
    AHigh = *std::max_element(a, a + 8);
}

// The velocity on the faces: U on the x faces ((X + 1) x Y x Z values),
// V on the y faces, W on the z faces, in cells per unit of time.
struct TMacVelocity {
    TVoxelGrid U, V, W;

    TMacVelocity() = default;
    explicit TMacVelocity(TVoxelDims ACells)
        : U({ACells.X + 1, ACells.Y, ACells.Z}, 0.0f, 0.5f, 0.5f),
          V({ACells.X, ACells.Y + 1, ACells.Z}, 0.5f, 0.0f, 0.5f),
          W({ACells.X, ACells.Y, ACells.Z + 1}, 0.5f, 0.5f, 0.0f) {}

    TVoxelDims Cells() const { return {V.Dims.X, U.Dims.Y, U.Dims.Z}; }
    void Sample(float x, float y, float z, float& u, float& v, float& w) const {
        u = SampleGrid(U, x, y, z);
        v = SampleGrid(V, x, y, z);
        w = SampleGrid(W, x, y, z);
    }
    // The velocity at a cell's centre: the mean of its two faces on each axis.
    void AtCentre(int32_t i, int32_t j, int32_t k, float& u, float& v, float& w) const {
        u = 0.5f * (U.At(i, j, k) + U.At(i + 1, j, k));
        v = 0.5f * (V.At(i, j, k) + V.At(i, j + 1, k));
        w = 0.5f * (W.At(i, j, k) + W.At(i, j, k + 1));
    }
};

// The divergence of the velocity in cell (i, j, k): what flows out through
// its faces per unit of time, in cells.
inline float CellDivergence(const TMacVelocity& AVel, int32_t i, int32_t j, int32_t k) {
    return (AVel.U.At(i + 1, j, k) - AVel.U.At(i, j, k)) + (AVel.V.At(i, j + 1, k) - AVel.V.At(i, j, k)) +
           (AVel.W.At(i, j, k + 1) - AVel.W.At(i, j, k));
}
