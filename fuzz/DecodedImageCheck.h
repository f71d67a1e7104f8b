// What every image fuzz target demands of a decoded image: a real size, a
// pixel buffer of exactly width x height x channels bytes, and both ends
// readable (a short buffer then shows up under the sanitizers). Anything
// else aborts, which the fuzzer reports as a finding.
#pragma once

#include "textures/DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void CheckDecodedImage(const TDecodedImage& image) {
    if (image.Width == 0 || image.Height == 0 ||
        image.Pixels.size() != size_t(image.Width) * image.Height * image.Channels)
        std::abort();
    volatile uint8_t sink = image.Pixels.front() ^ image.Pixels.back();
    (void)sink;
}
