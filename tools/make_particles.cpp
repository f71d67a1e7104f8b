// Makes the particle textures that ship beside the program: the two
// defaults, particle_default.dds (a soft, noisy fire-and-smoke puff) and
// spark_default.dds (a small hot glow), and the textures of the smoky type
// (SmokyParticles.h). All are uncompressed 32-bit BGRA DDS files with a full
// mip chain. The output is deterministic: the same build gives the same
// bytes, so sheets made from these textures are reproducible.
//
// Usage: kerbloom-make-particles OUTPUT_FOLDER
#include "ParticleImage.h"
#include "SmokyParticles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The base particle: billowing, with a hot yellow heart, orange body and a
// dark red, smoky rim. Alpha reaches 0 well inside the square, so rotated
// copies never show their edges.
TImage MakePuff(int size) {
    TImage img(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1;
            float v = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(u * u + v * v);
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
            img[static_cast<size_t>(y) * size + x] = p;
        }
    }
    return img;
}

// The spark: a small white-hot core with a yellow falloff.
TImage MakeSpark(int size) {
    TImage img(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1;
            float v = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(u * u + v * v);
            float core = std::exp(-r * r * 18.0f);
            float glow = std::exp(-r * r * 5.0f) * (1.0f - SmoothStep(0.6f, 0.85f, r));
            float a = std::clamp(core + 0.55f * glow, 0.0f, 1.0f);
            TRgba p;
            p.R = 1.0f;
            p.G = std::clamp(0.78f + 0.22f * core, 0.0f, 1.0f);
            p.B = std::clamp(0.35f + 0.6f * core, 0.0f, 1.0f);
            p.A = a;
            img[static_cast<size_t>(y) * size + x] = p;
        }
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    const int puffSize = 128, sparkSize = 32;
    bool ok = WriteFile(folder + "/particle_default.dds", EncodeDds(MakePuff(puffSize), puffSize)) &&
              WriteFile(folder + "/spark_default.dds", EncodeDds(MakeSpark(sparkSize), sparkSize));
    // The smoky type's textures; their names (up to the first '.') are the
    // registry names the model asks for.
    const int smokySize = 128, streakSize = 64, emberSize = 32;
    for (int variant = 1; ok && variant <= 3; ++variant) {
        const std::string n = std::to_string(variant);
        ok = WriteFile(folder + "/fire_puff" + n + ".dds", EncodeDds(MakeFirePuff(smokySize, variant), smokySize)) &&
             WriteFile(folder + "/smoke_puff" + n + ".dds",
                       EncodeDds(MakeSmokePuff(smokySize, variant), smokySize, true));
    }
    for (int variant = 1; ok && variant <= 2; ++variant) {
        const std::string n = std::to_string(variant);
        ok = WriteFile(folder + "/spark_streak" + n + ".dds",
                       EncodeDds(MakeSparkStreak(streakSize, variant), streakSize)) &&
             WriteFile(folder + "/ember" + n + ".dds", EncodeDds(MakeEmber(emberSize, variant), emberSize));
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the particle textures into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
