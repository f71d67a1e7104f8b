// The pixels an image reader hands to the upload: 8 bits per channel, rows
// tightly packed (width × Channels bytes, no padding), the image's bottom row
// first. Channels is 3 (R, G, B) or 4 (R, G, B, A, alpha not premultiplied).
#pragma once

#include <cstdint>
#include <vector>

struct TDecodedImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Channels = 0;
    std::vector<uint8_t> Pixels;
};
