// How the volume's loops share the cores. Work is cut into z-slices (or
// other fixed pieces) that write apart from each other, and sums are taken
// per piece and added in piece order afterwards: the bytes a run makes do
// not depend on how many threads ran it or how the work was scheduled.
#pragma once

#include <cstdint>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

// Calls AWork(k) for k in [0, ACount), in parallel. AWork must write only
// what belongs to its k.
template <typename F>
void ForEachSlice(int32_t ACount, const F& AWork) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, ACount, 1), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t k = r.begin(); k != r.end(); ++k)
            AWork(k);
    });
}

// The sum over k in [0, ACount) of ASlice(k) (a double per slice), taken in
// slice order whatever the scheduling.
template <typename F>
double SumOverSlices(int32_t ACount, const F& ASlice) {
    std::vector<double> parts(static_cast<size_t>(ACount > 0 ? ACount : 0), 0.0);
    ForEachSlice(ACount, [&](int32_t k) { parts[static_cast<size_t>(k)] = ASlice(k); });
    double sum = 0;
    for (double p : parts)
        sum += p;
    return sum;
}
