// Reading the animations back in the tests: WebP and GIF with their own
// libraries (libwebpdemux, giflib), APNG by walking its chunks as the format
// lays them out, checking each CRC and sequence number, and decoding each
// frame's image data as a still PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDecodedAnimation {
    uint32_t Width = 0, Height = 0;
    int LoopCount = -1;                       // 0: forever
    std::vector<std::vector<uint8_t>> Frames; // straight RGBA, whole canvas
    std::vector<double> DelaysMs;
    std::string Error; // why it could not be read; the rest is then incomplete
};

TDecodedAnimation DecodeWebPAnimation(const std::vector<uint8_t>& file);
TDecodedAnimation DecodeGifAnimation(const std::vector<uint8_t>& file);
TDecodedAnimation DecodePngAnimation(const std::vector<uint8_t>& file);
TDecodedAnimation DecodeAnimation(const std::string& path);
