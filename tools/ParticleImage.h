// What the particle texture tools share: a float RGBA image, deterministic
// hash-based noise to draw with, and the writer of uncompressed 32-bit BGRA
// DDS files with a full mip chain. Nothing here draws from a random
// generator or the clock, so one build always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRgba {
    float R, G, B, A;
};

// A square image, rows top to bottom.
using TImage = std::vector<TRgba>;

// A value in [0, 1] for each lattice point and seed.
float Hash(int x, int y, uint32_t seed);

// Smoothly interpolated lattice noise in [0, 1].
float ValueNoise(float x, float y, uint32_t seed);

// Fractal sum of value noise, normalised to [0, 1]; each octave doubles the
// frequency and halves the amplitude.
float Fbm(float x, float y, uint32_t seed, int octaves = 5);

float SmoothStep(float e0, float e1, float x);

// The DDS file of a square image of edge ASize (a power of two) with every
// mip level. Straight-alpha images are reduced with colour weighted by
// alpha, so transparent texels do not darken the small levels; images whose
// colour is already multiplied by alpha (APremultiplied) are reduced with a
// plain average, which is what keeps them premultiplied.
std::vector<uint8_t> EncodeDds(const TImage& ATop, int ASize, bool APremultiplied = false);

// Writes through a temporary file and a rename, so a failed build never
// leaves half a texture behind. False when anything fails.
bool WriteFile(const std::string& APath, const std::vector<uint8_t>& ABytes);
