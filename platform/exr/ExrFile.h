// OpenEXR images in memory: the maps and sheets written as half floats,
// linear, any value, and read back to check what was written. The codec's
// own headers stay in ExrFile.cpp: they are heavy, and nothing else needs
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the pixels are compressed; both are lossless.
enum class TExrCompression : uint8_t {
    Zip,  // deflate of 16 scanlines at a time
    Piz,  // wavelet and Huffman coding of 32 scanlines at a time
};

// One image: AChannels values a texel, rows top first, each channel named
// by the matching entry of Names ("R", "G", "B", "A"). Written as half
// floats; values past a half's range become its infinities.
struct TExrImage {
    int32_t Width = 0, Height = 0;
    std::vector<std::string> Names;
    std::vector<float> Values;  // Width * Height * Names.size()
};

// The bytes of an OpenEXR file of AImage, scanlines, with the
// compression given (ZIP at AZipLevel, 1 to 9; 0: the library's default).
// Compressed on up to AThreads threads (0: one). EKerbloomError when the
// image is empty or its values do not match its size.
std::vector<uint8_t> EncodeExr(const TExrImage& AImage, TExrCompression ACompression, int32_t AThreads = 0,
                               int32_t AZipLevel = 0);

// What a file read back holds.
struct TExrFileInfo {
    TExrImage Image;          // the channels in the order of Names, as floats
    std::string Compression;  // "zip", "piz" or another of the library's names
    bool AllHalf = false;     // every channel stored as half floats
};

// What the reader takes: sides, channels and values of the image (a
// 4096² RGBA sheet at most), and bytes of the file.
constexpr int32_t kExrMaxSide = 16384;
constexpr int32_t kExrMaxChannels = 16;
constexpr int64_t kExrMaxValues = int64_t(4096) * 4096 * 4;
constexpr uint64_t kExrMaxFileBytes = uint64_t(256) << 20;

// Reads an OpenEXR image from its bytes: any bytes, from anyone. False,
// with the reason in AError (the library's words or ours) and AInfo
// empty, when they are no OpenEXR file, a damaged or truncated one, or one
// beyond the limits above; memory is taken as the pixels decode, never
// for what a header merely claims.
bool DecodeExr(const uint8_t* AData, size_t ASize, TExrFileInfo& AInfo, std::string& AError);

// Reads an OpenEXR file (a regular file of at most kExrMaxFileBytes) as
// DecodeExr does; false with the reason in AError when it cannot.
bool ReadExrFile(const std::string& APath, TExrFileInfo& AInfo, std::string& AError);
