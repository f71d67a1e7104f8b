/*
 * Makes repeatable noise out of integer hashes: a smooth lattice noise that can be made periodic,
 * and a table built from it. The table first samples three potentials and a scalar, then takes the
 * curl of the potentials across its wrapped edges. A last run over the texels scales both, since
 * the scales need sums over the whole table.
 */
#include "volume/DetailNoise.h"

#include <cmath>

namespace {

// Every step can be undone, so two different inputs never collide; 0 stays 0.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

float LatticeValue(int32_t i, int32_t j, int32_t k, uint32_t seed) {
    const uint32_t h = Hash(static_cast<uint32_t>(i) * 0x8da6b343U ^ Hash(static_cast<uint32_t>(j) * 0xd8163841U ^
                                                                          Hash(static_cast<uint32_t>(k) * 0xcb1ab31fU ^ seed)));
    // The top 24 bits fit a float exactly, so the result runs from -1 to just under 1; 8388608
    // gives 0.
    return static_cast<float>(h >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

// First and second derivatives are 0 at both ends, so neighbouring lattice cells join without
// creases, even in the curl.
float Quintic(float t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

} // namespace

float LatticeNoise(float x, float y, float z, uint32_t ASeed, int32_t APeriod) {
    // Floor, not truncation, keeps the fractions from 0 up for negative positions: -0.25 gives
    // cell -1 and fraction 0.75.
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int32_t i = static_cast<int32_t>(fx), j = static_cast<int32_t>(fy), k = static_cast<int32_t>(fz);
    const float u = Quintic(x - fx), v = Quintic(y - fy), w = Quintic(z - fz);
    // The remainder of a negative index is negative, hence the second step: -1 with period 8 goes
    // to -1, then 7.
    const auto wrap = [APeriod](int32_t n) { return APeriod > 0 ? ((n % APeriod) + APeriod) % APeriod : n; };
    float c[2][2][2];
    for (int32_t dk = 0; dk < 2; ++dk)
        for (int32_t dj = 0; dj < 2; ++dj)
            for (int32_t di = 0; di < 2; ++di)
                c[dk][dj][di] = LatticeValue(wrap(i + di), wrap(j + dj), wrap(k + dk), ASeed);
    const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    return lerp(lerp(lerp(c[0][0][0], c[0][0][1], u), lerp(c[0][1][0], c[0][1][1], u), v),
                lerp(lerp(c[1][0][0], c[1][0][1], u), lerp(c[1][1][0], c[1][1][1], u), v), w);
}

TCurlNoiseTable MakeCurlNoiseTable(uint32_t ASeed) {
    constexpr int32_t n = TCurlNoiseTable::Size;
    constexpr int32_t lattice = 8;  // lattice cells per period
    constexpr float step = static_cast<float>(lattice) / n;
    const size_t count = static_cast<size_t>(n) * n * n;
    // The potential: three independent periodic noises.
    std::vector<float> psi(count * 3);
    std::vector<float> scalar(count);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                const size_t at = (static_cast<size_t>(k) * n + j) * n + i;
                const float x = i * step, y = j * step, z = k * step;
                // Two octaves in one texel, the finer at half the
                // amplitude: billows on billows for the price of one lookup.
                const auto octaves = [&](uint32_t seed) {
                    // A texel is 0.25 lattice cells, so texel 32 would land on x = 8, which wraps
                    // to 0. The finer octave doubles position and period together and closes at
                    // the same texel.
                    return LatticeNoise(x, y, z, seed, lattice) +
                           0.5f * LatticeNoise(2 * x + 0.37f, 2 * y + 0.71f, 2 * z + 0.13f, seed + 97, 2 * lattice);
                };
                for (uint32_t c = 0; c < 3; ++c)
                    psi[at * 3 + c] = octaves(ASeed * 4 + c + 1);
                scalar[at] = octaves(ASeed * 4 + 4);
            }
    const auto p = [&](int32_t i, int32_t j, int32_t k, int32_t c) {
        i = (i + n) % n;
        j = (j + n) % n;
        k = (k + n) % n;
        return psi[((static_cast<size_t>(k) * n + j) * n + i) * 3 + static_cast<size_t>(c)];
    };
    TCurlNoiseTable table;
    table.Texels.resize(count * 4);
    double curl2 = 0, sum = 0, sum2 = 0;
    for (int32_t k = 0; k < n; ++k)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                const size_t at = (static_cast<size_t>(k) * n + j) * n + i;
                float* t = &table.Texels[at * 4];
                // The same central differences applied to this field cancel in its divergence, but
                // for rounding; one common scale for all three components keeps that.
                t[0] = 0.5f * ((p(i, j + 1, k, 2) - p(i, j - 1, k, 2)) - (p(i, j, k + 1, 1) - p(i, j, k - 1, 1)));
                t[1] = 0.5f * ((p(i, j, k + 1, 0) - p(i, j, k - 1, 0)) - (p(i + 1, j, k, 2) - p(i - 1, j, k, 2)));
                t[2] = 0.5f * ((p(i + 1, j, k, 1) - p(i - 1, j, k, 1)) - (p(i, j + 1, k, 0) - p(i, j - 1, k, 0)));
                t[3] = scalar[at];
                curl2 += t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
                sum += t[3];
                sum2 += static_cast<double>(t[3]) * t[3];
            }
    // The mean is per component, so the vector's length has root mean square √3, not 1.
    const float curlScale = static_cast<float>(1.0 / std::sqrt(curl2 / (3.0 * count)));
    const double mean = sum / count;
    const float scalarScale = static_cast<float>(1.0 / std::sqrt(std::max(1e-12, sum2 / count - mean * mean)));
    for (size_t at = 0; at < count; ++at) {
        float* t = &table.Texels[at * 4];
        for (int32_t c = 0; c < 3; ++c)
            t[c] *= curlScale;
        t[3] = static_cast<float>(t[3] - mean) * scalarScale;
    }
    return table;
}
