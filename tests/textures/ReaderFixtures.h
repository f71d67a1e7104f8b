// Helpers shared by the TGA, JPEG and PNG reader tests: fixture files, the
// reference decodes written beside them (<name>.rgba: R, G, B, A, top row
// first, made by another tool), and a comparison that names the first pixel
// that differs.
#pragma once

#include "platform/Files.h"
#include "textures/DecodedImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace readerfixtures {

inline std::string DataPath(const std::string& relative) { return std::string(KERBLOOM_TEST_DATA) + "/" + relative; }

inline std::vector<uint8_t> ReadData(const std::string& relative) { return ReadWholeFile(DataPath(relative)); }

// The reference decode of fixture "dir/name.ext": dir/name.rgba.
inline std::vector<uint8_t> ReferenceOf(const std::string& relative) {
    return ReadData(relative.substr(0, relative.rfind('.')) + ".rgba");
}

// Compares a decoded image (bottom row first, 3 or 4 channels) with R, G, B, A
// bytes top row first. Channel values may differ by up to tolerance; a
// 3-channel image is compared on R, G, B only.
inline ::testing::AssertionResult MatchesTopFirstRgba(const TDecodedImage& image, const std::vector<uint8_t>& rgba,
                                                      int tolerance = 0) {
    const size_t pixels = static_cast<size_t>(image.Width) * image.Height;
    if (rgba.size() != pixels * 4)
        return ::testing::AssertionFailure() << "reference holds " << rgba.size() / 4 << " pixels, image " << pixels;
    if (image.Pixels.size() != pixels * image.Channels)
        return ::testing::AssertionFailure() << "pixel buffer of " << image.Pixels.size() << " bytes";
    for (uint32_t y = 0; y < image.Height; ++y)
        for (uint32_t x = 0; x < image.Width; ++x)
            for (uint32_t c = 0; c < image.Channels; ++c) {
                int ours = image.Pixels[(static_cast<size_t>(y) * image.Width + x) * image.Channels + c];
                int theirs = rgba[(static_cast<size_t>(image.Height - 1 - y) * image.Width + x) * 4 + c];
                if (std::abs(ours - theirs) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << " from the bottom) channel " << c << ": " << ours
                           << " where the reference has " << theirs;
            }
    return ::testing::AssertionSuccess();
}

// A TGA file: the 18-byte header with the given fields, the image-ID field,
// then body as stored.
inline std::vector<uint8_t> MakeTga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth,
                                    const std::vector<uint8_t>& body, uint8_t descriptor = 0,
                                    const std::string& id = "", uint8_t colorMapType = 0) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(id.size()), colorMapType, type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), depth, descriptor};
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Every file of tests/data/malformed whose name starts with prefix.
inline std::vector<std::string> MalformedFiles(const std::string& prefix) {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(KERBLOOM_TEST_DATA) / ".." / ".." / "data" / "malformed";
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path().string());
    return files;
}

} // namespace readerfixtures
