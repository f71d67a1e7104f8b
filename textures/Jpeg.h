// JPEG decoding without GL, through libjpeg-turbo: baseline, progressive and
// arithmetic-coded files in grey, YCbCr, RGB, CMYK or YCCK. Embedded colour
// profiles are ignored. A file that ends before its image data is complete
// (with or without an end marker), or whose data does not decode, is refused
// rather than shown with a grey or guessed remainder; so is a file too small
// to hold the image its header claims, before anything is decoded.
#pragma once

#include "textures/DecodedImage.h"

#include <cstddef>
#include <cstdint>

// Largest image decoded: checked against the header before any pixel buffer
// is allocated.
constexpr uint32_t MaxJpegSide = 16384;
constexpr uint64_t MaxJpegPixels = uint64_t(8192) * 8192;

struct TJpegHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// Reads the markers up to the first scan and applies the limits above;
// decodes no pixels. Raises EBadData as DecodeJpeg does for the header.
TJpegHeader ProbeJpeg(const uint8_t* data, size_t size);

// Decodes a whole JPEG file into R, G, B, 255 pixels (Channels 4), bottom row
// first. Raises EBadData for data libjpeg rejects, for truncated data and for
// images beyond the limits above.
TDecodedImage DecodeJpeg(const uint8_t* data, size_t size);
