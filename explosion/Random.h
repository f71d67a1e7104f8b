// The one process-wide pseudo-random generator of the explosion model.
// Start-up seeds it once from the clock; tests and reproducible sheets seed
// it with a number. The algorithm (PCG32, XSH-RR output) is our own code, so
// one seed gives the same sequence on every platform and compiler.
// Not thread-safe: only the GUI thread (or the command line's one thread)
// draws from it.
#pragma once

#include <cstdint>

// Seeds from the clock, so that every run draws other numbers.
void RandomizeFromClock();

// Seeds with a fixed number: the same seed gives the same sequence.
void RandomSeed(uint64_t ASeed);

// The seed of the sequence when nothing has been drawn since it was seeded
// (the next sheet is then the one that seed gives), otherwise false.
bool FreshRandomSeed(uint64_t& ASeed);

// A whole number drawn uniformly from 0 to ARange - 1; 0 when ARange <= 1.
int32_t Random(int32_t ARange);

// A real drawn uniformly from [0, 1): a multiple of 2^-24, so that
// RandomFloat() * s stays below s in 32-bit arithmetic.
float RandomFloat();
