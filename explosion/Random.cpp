// PCG32 (M. E. O'Neill, "PCG: A Family of Simple Fast Space-Efficient
// Statistically Good Algorithms for Random Number Generation"): 64-bit LCG
// state, XSH-RR output. Only fixed-width integer arithmetic, so the sequence
// of a seed is the same everywhere.
#include "explosion/Random.h"

#include <chrono>
#include <unistd.h>

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;
constexpr uint64_t kIncrement = 1442695040888963407ULL;  // any odd number

uint64_t State = 0x853c49e6748fea9bULL;
uint64_t Seed = 0;
bool Fresh = false;  // nothing drawn since Seed was set

uint32_t Next() {
    Fresh = false;
    uint64_t old = State;
    State = old * kMultiplier + kIncrement;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

} // namespace

void RandomSeed(uint64_t ASeed) {
    State = 0;
    Next();
    State += ASeed;
    Next();
    Seed = ASeed;
    Fresh = true;
}

bool FreshRandomSeed(uint64_t& ASeed) {
    if (Fresh)
        ASeed = Seed;
    return Fresh;
}

void RandomizeFromClock() {
    auto now = std::chrono::system_clock::now().time_since_epoch().count();
    auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    RandomSeed(static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(tick) << 21) ^
               (static_cast<uint64_t>(::getpid()) << 40));
}

int32_t Random(int32_t ARange) {
    if (ARange <= 1)
        return 0;
    // Lemire's multiply-and-reject: uniform without a modulo bias.
    uint32_t range = static_cast<uint32_t>(ARange);
    uint64_t product = uint64_t(Next()) * range;
    uint32_t low = static_cast<uint32_t>(product);
    if (low < range) {
        uint32_t threshold = (0u - range) % range;
        while (low < threshold) {
            product = uint64_t(Next()) * range;
            low = static_cast<uint32_t>(product);
        }
    }
    return static_cast<int32_t>(product >> 32);
}

float RandomFloat() {
    return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
}
