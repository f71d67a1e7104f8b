// Noise and the DDS writer of the particle texture tools.
#include "ParticleImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Makes repeatable noise and packs a square float image, with its mip chain, into the bytes of an
// uncompressed 32-bit DDS file. Fbm layers octaves of ValueNoise, which blends the Hash values of
// the four lattice points around a position. EncodeDds writes the header and then each level,
// deriving the next one with Downsample, and WriteFile stores the bytes. No state is kept, so
// equal arguments give equal results. Hash mixes in unsigned arithmetic, where negative
// coordinates wrap harmlessly, and keeps 24 bits, which a float holds exactly, for a result from 0
// to 1 inclusive.
float Hash(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

float ValueNoise(float x, float y, uint32_t seed) {
    // Floor, unlike a plain cast, keeps the fraction within 0 to 1 for negative positions: x =
    // -0.25 gives xi = -1 and fx = 0.75.
    int xi = static_cast<int>(std::floor(x));
    int yi = static_cast<int>(std::floor(y));
    float fx = x - xi, fy = y - yi;
    // This fade has zero slope at 0 and 1, so neighbouring cells join without a visible crease.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
    float c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fbm(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int octave = 0; octave < octaves; ++octave) {
        // Each octave takes its own seed, so the layers do not repeat one lattice pattern at
        // different scales.
        sum += amp * ValueNoise(x, y, seed + octave * 101);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    // Dividing by the summed weights keeps the result in 0 to 1: two octaves weigh 0.5 + 0.25 =
    // 0.75. At least one octave is needed for a nonzero divisor.
    return sum / norm;
}

float SmoothStep(float e0, float e1, float x) {
    // The edges must differ; with e0 above e1 the ramp falls instead of rising.
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

namespace {

// Halves an image with a 2x2 box filter; straight-alpha colour is weighted by
// alpha (see EncodeDds).
TImage Downsample(const TImage& src, int size, bool premultiplied) {
    int half = std::max(1, size / 2);
    TImage dst(static_cast<size_t>(half) * half);
    for (int y = 0; y < half; ++y) {
        for (int x = 0; x < half; ++x) {
            TRgba sum{0, 0, 0, 0};
            float weight = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    int sx = std::min(size - 1, x * 2 + dx), sy = std::min(size - 1, y * 2 + dy);
                    const TRgba& p = src[static_cast<size_t>(sy) * size + sx];
                    // One opaque red pixel among three transparent black ones stays full red at
                    // alpha 0.25; equal weights would darken it to 0.25 red.
                    const float w = premultiplied ? 1.0f : p.A;
                    sum.R += p.R * w;
                    sum.G += p.G * w;
                    sum.B += p.B * w;
                    sum.A += p.A;
                    weight += w;
                }
            }
            TRgba out{0, 0, 0, sum.A / 4};
            // A fully transparent straight-alpha block has no weight, so it stays black rather
            // than dividing by zero.
            if (weight > 0) {
                out.R = sum.R / weight;
                out.G = sum.G / weight;
                out.B = sum.B / weight;
            }
            dst[static_cast<size_t>(y) * half + x] = out;
        }
    }
    return dst;
}

// Shifting emits the low byte first on any host, as DDS requires.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

std::vector<uint8_t> EncodeDds(const TImage& top, int size, bool premultiplied) {
    int levels = 1;
    // Counts the halvings down to 1, matching the loop that writes the levels: size 64 gives 7.
    for (int s = size; s > 1; s /= 2)
        ++levels;
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    Put32(out, 124);                                   // header size
    Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000); // caps, height, width, pitch, pixel format, mip count
    Put32(out, static_cast<uint32_t>(size));           // height
    Put32(out, static_cast<uint32_t>(size));           // width
    Put32(out, static_cast<uint32_t>(size * 4));       // pitch
    Put32(out, 0);                                     // depth
    Put32(out, static_cast<uint32_t>(levels));
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);                                 // reserved
    Put32(out, 32);                                    // pixel format size
    Put32(out, 0x1 | 0x40);                            // alpha pixels, RGB
    Put32(out, 0);                                     // FourCC
    Put32(out, 32);                                    // bits per pixel
    Put32(out, 0x00FF0000);                            // red mask
    Put32(out, 0x0000FF00);                            // green mask
    Put32(out, 0x000000FF);                            // blue mask
    Put32(out, 0xFF000000);                            // alpha mask
    Put32(out, 0x1000 | 0x400000 | 0x8);               // texture, mipmap, complex
    // These words complete the 124-byte header, so pixels start at byte 128.
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    TImage level = top;
    int s = size;
    for (int l = 0; l < levels; ++l) {
        for (const TRgba& p : level) {
            // Blue first matches the masks above when the pixel is read as a little-endian word.
            out.push_back(ToByte(p.B));
            out.push_back(ToByte(p.G));
            out.push_back(ToByte(p.R));
            out.push_back(ToByte(p.A));
        }
        if (s > 1) {
            level = Downsample(level, s, premultiplied);
            s /= 2;
        }
    }
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Writing beside the target and renaming at the end keeps a failed write from leaving a
    // truncated file at path.
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the expression so it runs even after a short write; it can also
    // report a failed flush.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

