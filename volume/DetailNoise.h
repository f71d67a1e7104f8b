// Noise for the gas: a hashed lattice noise for the pockets of the burst,
// and a tileable table of curl noise (a divergence-free field, the curl of
// a noise potential) with a scalar noise beside it, for the detail the
// renderer adds below the grid's cells. Pure functions of a seed: the same
// seed gives the same values on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Smooth value noise on the integer lattice, about -1 to 1, quintic
// interpolation; lattice indices wrap at APeriod when it is above 0.
float LatticeNoise(float x, float y, float z, uint32_t ASeed, int32_t APeriod = 0);

// A periodic table of Size^3 texels, four floats each: the curl field
// (x, y, z; root mean square 1) and a scalar noise (mean 0, root mean square
// 1), each two octaves, features about Size / 8 and Size / 16 texels across.
struct TCurlNoiseTable {
    static constexpr int32_t Size = 32;
    std::vector<float> Texels;

    // The four values at (x, y, z) in texels, trilinear, wrapping.
    void Sample(float x, float y, float z, float AOut[4]) const {
        const auto split = [](float p, int32_t& a, int32_t& b, float& f) {
            const float fl = static_cast<float>(static_cast<int32_t>(p) - (p < 0 ? 1 : 0));
            f = p - fl;
            a = static_cast<int32_t>(fl) & (Size - 1);
            b = (a + 1) & (Size - 1);
        };
        int32_t i0, i1, j0, j1, k0, k1;
        float fx, fy, fz;
        split(x, i0, i1, fx);
        split(y, j0, j1, fy);
        split(z, k0, k1, fz);
        const float* t = Texels.data();
        const auto at = [&](int32_t i, int32_t j, int32_t k) {
            return t + ((static_cast<size_t>(k) * Size + static_cast<size_t>(j)) * Size + static_cast<size_t>(i)) * 4;
        };
        const float *a = at(i0, j0, k0), *b = at(i1, j0, k0), *c = at(i0, j1, k0), *d = at(i1, j1, k0);
        const float *e = at(i0, j0, k1), *f = at(i1, j0, k1), *g = at(i0, j1, k1), *h = at(i1, j1, k1);
        for (int32_t n = 0; n < 4; ++n) {
            const float ab = a[n] + (b[n] - a[n]) * fx, cd = c[n] + (d[n] - c[n]) * fx;
            const float ef = e[n] + (f[n] - e[n]) * fx, gh = g[n] + (h[n] - g[n]) * fx;
            const float lower = ab + (cd - ab) * fy, upper = ef + (gh - ef) * fy;
            AOut[n] = lower + (upper - lower) * fz;
        }
    }
};

TCurlNoiseTable MakeCurlNoiseTable(uint32_t ASeed);
