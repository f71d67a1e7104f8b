// Makes the two default particle textures that ship beside the program:
// particle_default.dds (a soft, noisy fire-and-smoke puff) and
// spark_default.dds (a small hot glow). Both are uncompressed 32-bit BGRA DDS
// files with a full mip chain. The output is deterministic: the same build
// gives the same bytes, so sheets made from the defaults are reproducible.
//
// Usage: kerbloom-make-particles OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TRgba {
    float R, G, B, A;
};

using TImage = std::vector<TRgba>;

// Hash-based value noise: smooth, tileable enough for a puff, and free of
// any library's random sequence.
float Hash(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

float ValueNoise(float x, float y, uint32_t seed) {
    int xi = static_cast<int>(std::floor(x));
    int yi = static_cast<int>(std::floor(y));
    float fx = x - xi, fy = y - yi;
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
    float c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fbm(float x, float y, uint32_t seed, int octaves = 5) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += amp * ValueNoise(x, y, seed + octave * 101);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

float SmoothStep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A size x size image whose texel at (u, v) in [-1, 1]², r from the centre,
// is pixel(u, v, r).
template <typename TPixel> TImage MakeRadialImage(int size, TPixel pixel) {
    TImage img(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1;
            float v = (y + 0.5f) / size * 2 - 1;
            img[static_cast<size_t>(y) * size + x] = pixel(u, v, std::sqrt(u * u + v * v));
        }
    }
    return img;
}

// The base particle: billowing, with a hot yellow heart, orange body and a
// dark red, smoky rim. Alpha reaches 0 well inside the square, so rotated
// copies never show their edges.
TImage MakePuff(int size) {
    return MakeRadialImage(size, [](float u, float v, float r) {
        float angle = std::atan2(v, u);
        // A ragged outline: the radius at which the puff ends wanders.
        float edgeNoise = Fbm(std::cos(angle) * 1.6f + 7.0f, std::sin(angle) * 1.6f + 3.0f, 11, 2);
        float edge = 0.80f + 0.16f * (edgeNoise - 0.5f) * 2;
        float body = 1.0f - SmoothStep(edge * 0.2f, edge, r + 0.12f * (Fbm(u * 5 + 60, v * 5 + 60, 17, 3) - 0.5f));
        float billow = Fbm(u * 3.2f + 20, v * 3.2f + 20, 5);
        float detail = Fbm(u * 9.0f + 40, v * 9.0f + 40, 9);
        float density = body * (0.45f + 0.75f * billow) * (0.8f + 0.35f * detail);
        density = std::clamp(density, 0.0f, 1.0f);
        // Heat: highest in the middle and where the billows are dense.
        float heat = std::clamp((1.0f - r / edge) * 0.9f + (billow - 0.5f) * 0.8f, 0.0f, 1.0f);
        TRgba p;
        p.R = std::clamp(0.50f + 0.50f * std::sqrt(heat), 0.0f, 1.0f);
        p.G = std::clamp(0.07f + 0.62f * heat * heat, 0.0f, 1.0f);
        p.B = std::clamp(0.02f + 0.28f * heat * heat * heat, 0.0f, 1.0f);
        p.A = std::clamp(density * 0.6f, 0.0f, 1.0f);
        return p;
    });
}

// The spark: a small white-hot core with a yellow falloff.
TImage MakeSpark(int size) {
    return MakeRadialImage(size, [](float, float, float r) {
        float core = std::exp(-r * r * 18.0f);
        float glow = std::exp(-r * r * 5.0f) * (1.0f - SmoothStep(0.6f, 0.85f, r));
        float a = std::clamp(core + 0.55f * glow, 0.0f, 1.0f);
        TRgba p;
        p.R = 1.0f;
        p.G = std::clamp(0.78f + 0.22f * core, 0.0f, 1.0f);
        p.B = std::clamp(0.35f + 0.6f * core, 0.0f, 1.0f);
        p.A = a;
        return p;
    });
}

// Halves an image with a 2x2 box filter, weighting colour by alpha so that
// transparent texels do not darken the smaller levels.
TImage Downsample(const TImage& src, int size) {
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
                    sum.R += p.R * p.A;
                    sum.G += p.G * p.A;
                    sum.B += p.B * p.A;
                    sum.A += p.A;
                    weight += p.A;
                }
            }
            TRgba out{0, 0, 0, sum.A / 4};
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

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

std::vector<uint8_t> EncodeDds(const TImage& top, int size) {
    int levels = 1;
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
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    TImage level = top;
    int s = size;
    for (int l = 0; l < levels; ++l) {
        for (const TRgba& p : level) {
            out.push_back(ToByte(p.B));
            out.push_back(ToByte(p.G));
            out.push_back(ToByte(p.R));
            out.push_back(ToByte(p.A));
        }
        if (s > 1) {
            level = Downsample(level, s);
            s /= 2;
        }
    }
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    const int puffSize = 128, sparkSize = 32;
    if (!WriteFile(folder + "/particle_default.dds", EncodeDds(MakePuff(puffSize), puffSize)) ||
        !WriteFile(folder + "/spark_default.dds", EncodeDds(MakeSpark(sparkSize), sparkSize))) {
        std::fprintf(stderr, "cannot write the particle textures into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
