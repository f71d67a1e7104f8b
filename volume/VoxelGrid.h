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

// A box of cells, [I0, I1) x [J0, J1) x [K0, K1): where a step's work is
// done when the gas fills only part of the grid.
struct TCellRange {
    int32_t I0 = 0, J0 = 0, K0 = 0, I1 = 0, J1 = 0, K1 = 0;
    static TCellRange All(TVoxelDims d) { return {0, 0, 0, d.X, d.Y, d.Z}; }
    bool Empty() const { return I0 >= I1 || J0 >= J1 || K0 >= K1; }
    bool Contains(int32_t i, int32_t j, int32_t k) const {
        return i >= I0 && i < I1 && j >= J0 && j < J1 && k >= K0 && k < K1;
    }
    // ACells more on every side, kept within ADims.
    TCellRange Grown(int32_t ACells, TVoxelDims ADims) const {
        if (Empty())
            return *this;
        return {std::max(I0 - ACells, 0),      std::max(J0 - ACells, 0),      std::max(K0 - ACells, 0),
                std::min(I1 + ACells, ADims.X), std::min(J1 + ACells, ADims.Y), std::min(K1 + ACells, ADims.Z)};
    }
    // The box around both; an empty one adds nothing.
    TCellRange Joined(const TCellRange& AOther) const {
        if (AOther.Empty())
            return *this;
        if (Empty())
            return AOther;
        return {std::min(I0, AOther.I0), std::min(J0, AOther.J0), std::min(K0, AOther.K0),
                std::max(I1, AOther.I1), std::max(J1, AOther.J1), std::max(K1, AOther.K1)};
    }
    // The values of a layout of ALayout values that belong to these cells:
    // a layout one larger along an axis (faces) takes the far face too.
    TCellRange ForLayout(TVoxelDims ACells, TVoxelDims ALayout) const {
        if (Empty())
            return *this;
        return {I0, J0, K0, I1 + (ALayout.X > ACells.X ? 1 : 0), J1 + (ALayout.Y > ACells.Y ? 1 : 0),
                K1 + (ALayout.Z > ACells.Z ? 1 : 0)};
    }
};

struct TVoxelGrid {
    TVoxelDims Dims;
    float OffsetX = 0.5f, OffsetY = 0.5f, OffsetZ = 0.5f;
    std::vector<float> Values;
    // Advection that looks beyond the box finds 0 there (open air) rather
    // than the nearest value: for smoke, heat and fuel, not velocity.
    bool ZeroOutside = false;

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
// corner of the eight around it, the steps to the upper ones (0 at the last
// value along an axis) and the weights towards them.
struct TTrilinear {
    int32_t I0, J0, K0, Di, Dj, Dk;
    float Fx, Fy, Fz;
    int32_t I1() const { return I0 + Di; }
    int32_t J1() const { return J0 + Dj; }
    int32_t K1() const { return K0 + Dk; }
};

[[gnu::always_inline]] inline void LocateAxis(float p, int32_t n, int32_t& a, int32_t& step, float& f) {
    p = p > 0 ? p : 0.0f;
    const float top = static_cast<float>(n - 1);
    if (p >= top) {
        a = n - 1;
        step = 0;
        f = 0;
        return;
    }
    a = static_cast<int32_t>(p);
    step = 1;
    f = p - static_cast<float>(a);
}

[[gnu::always_inline]] inline TTrilinear LocateTrilinear(TVoxelDims ADims, float x, float y, float z) {
    TTrilinear t;
    LocateAxis(x, ADims.X, t.I0, t.Di, t.Fx);
    LocateAxis(y, ADims.Y, t.J0, t.Dj, t.Fy);
    LocateAxis(z, ADims.Z, t.K0, t.Dk, t.Fz);
    return t;
}

// Trilinear value of a field at a point of grid space.
[[gnu::always_inline]] inline float SampleGrid(const TVoxelGrid& AGrid, float x, float y, float z) {
    const TTrilinear t = LocateTrilinear(AGrid.Dims, x - AGrid.OffsetX, y - AGrid.OffsetY, z - AGrid.OffsetZ);
    const size_t sy = static_cast<size_t>(AGrid.Dims.X), sz = sy * static_cast<size_t>(AGrid.Dims.Y);
    const float* v = AGrid.Values.data() + static_cast<size_t>(t.K0) * sz + static_cast<size_t>(t.J0) * sy +
                     static_cast<size_t>(t.I0);
    const size_t dx = static_cast<size_t>(t.Di), dy = t.Dj * sy, dz = t.Dk * sz;
    const float c00 = v[0] + (v[dx] - v[0]) * t.Fx;
    const float c01 = v[dy] + (v[dy + dx] - v[dy]) * t.Fx;
    const float c10 = v[dz] + (v[dz + dx] - v[dz]) * t.Fx;
    const float c11 = v[dz + dy] + (v[dz + dy + dx] - v[dz + dy]) * t.Fx;
    const float c0 = c00 + (c01 - c00) * t.Fy, c1 = c10 + (c11 - c10) * t.Fy;
    return c0 + (c1 - c0) * t.Fz;
}

// Several fields of one layout interleaved, Channels floats a cell, so that
// one lookup serves them all.
struct TInterleavedGrid {
    TVoxelDims Dims;
    int32_t Channels = 0;
    float OffsetX = 0.5f, OffsetY = 0.5f, OffsetZ = 0.5f;
    std::vector<float> Values;

    TInterleavedGrid() = default;
    TInterleavedGrid(TVoxelDims ADims, int32_t AChannels)
        : Dims(ADims), Channels(AChannels), Values(ADims.Count() * static_cast<size_t>(AChannels), 0.0f) {}
    float* At(size_t ACell) { return &Values[ACell * static_cast<size_t>(Channels)]; }

    // AOut[0 .. Channels) at a point of grid space, trilinear.
    [[gnu::always_inline]] void Sample(float x, float y, float z, float* AOut) const {
        const TTrilinear t = LocateTrilinear(Dims, x - OffsetX, y - OffsetY, z - OffsetZ);
        const size_t c = static_cast<size_t>(Channels);
        const size_t sy = static_cast<size_t>(Dims.X) * c, sz = sy * static_cast<size_t>(Dims.Y);
        const float* v = Values.data() + static_cast<size_t>(t.K0) * sz + static_cast<size_t>(t.J0) * sy +
                         static_cast<size_t>(t.I0) * c;
        const size_t dx = t.Di * c, dy = t.Dj * sy, dz = t.Dk * sz;
        const float w00 = (1 - t.Fy) * (1 - t.Fz), w01 = t.Fy * (1 - t.Fz), w10 = (1 - t.Fy) * t.Fz, w11 = t.Fy * t.Fz;
        for (size_t n = 0; n < c; ++n) {
            const float* p = v + n;
            const float c00 = p[0] + (p[dx] - p[0]) * t.Fx;
            const float c01 = p[dy] + (p[dy + dx] - p[dy]) * t.Fx;
            const float c10 = p[dz] + (p[dz + dx] - p[dz]) * t.Fx;
            const float c11 = p[dz + dy] + (p[dz + dy + dx] - p[dz + dy]) * t.Fx;
            AOut[n] = w00 * c00 + w01 * c01 + w10 * c10 + w11 * c11;
        }
    }
};

// Whether a point of grid space lies outside AGrid's box of cells.
inline bool OutsideBox(const TVoxelGrid& AGrid, float x, float y, float z) {
    return x < 0 || y < 0 || z < 0 || x > static_cast<float>(AGrid.Dims.X) || y > static_cast<float>(AGrid.Dims.Y) ||
           z > static_cast<float>(AGrid.Dims.Z);
}

// The least and greatest of the eight values a trilinear sample mixes.
[[gnu::always_inline]] inline void SampleRange(const TVoxelGrid& AGrid, float x, float y, float z, float& ALow, float& AHigh) {
    const TTrilinear t = LocateTrilinear(AGrid.Dims, x - AGrid.OffsetX, y - AGrid.OffsetY, z - AGrid.OffsetZ);
    const size_t sy = static_cast<size_t>(AGrid.Dims.X), sz = sy * static_cast<size_t>(AGrid.Dims.Y);
    const float* v = AGrid.Values.data() + static_cast<size_t>(t.K0) * sz + static_cast<size_t>(t.J0) * sy +
                     static_cast<size_t>(t.I0);
    const size_t dx = static_cast<size_t>(t.Di), dy = t.Dj * sy, dz = t.Dk * sz;
    const float a[8] = {v[0], v[dx], v[dy], v[dy + dx], v[dz], v[dz + dx], v[dz + dy], v[dz + dy + dx]};
    float low = a[0], high = a[0];
    for (int32_t n = 1; n < 8; ++n) {
        low = std::min(low, a[n]);
        high = std::max(high, a[n]);
    }
    ALow = low;
    AHigh = high;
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
