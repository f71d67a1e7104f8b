// Small synthetic sheets for the animation tests, made in memory: no GL.
#pragma once

#include "animation/Animation.h"
#include "animation/SheetFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace testsheet {

inline uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A sheet whose pixels live in the object.
struct TSheet {
    uint32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    TSheetPixels View() const { return {Pixels.data(), Width, Height}; }
    uint32_t At(uint32_t x, uint32_t y) const { return Pixels[size_t(y) * Width + x]; }
};

// The red of the cell in grid row `row`, column `column` (counted from the
// top-left), so a decoded frame tells which cell it came from.
inline uint8_t CellRed(int row, int column, int cells) {
    return uint8_t(20 + (row * cells + column) * 230 / (cells * cells));
}

// Every cell a different pattern: red names the cell, green and blue run
// across and down it, alpha is a soft disc that is 0 in the corners, where
// colour is still present (so dropping the colour of transparent texels
// shows).
inline TSheet PatternSheet(uint32_t width, uint32_t height, int cells) {
    TSheet s{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            const uint32_t x0 = uint32_t(uint64_t(width) * column / cells), x1 = uint32_t(uint64_t(width) * (column + 1) / cells);
            const uint32_t y0 = uint32_t(uint64_t(height) * row / cells), y1 = uint32_t(uint64_t(height) * (row + 1) / cells);
            const double cx = (x1 - x0) / 2.0, cy = (y1 - y0) / 2.0, radius = std::min(cx, cy);
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    const double dx = (x - x0 + 0.5 - cx) / radius, dy = (y - y0 + 0.5 - cy) / radius;
                    const double fall = std::clamp(1.2 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
                    s.Pixels[size_t(y) * width + x] =
                        Argb(CellRed(row, column, cells), uint8_t((x - x0) * 255 / (x1 - x0)),
                             uint8_t((y - y0) * 255 / (y1 - y0)), uint8_t(std::lround(fall * 255)));
                }
        }
    return s;
}

// Every cell one flat colour: any resampling of a cell gives that colour
// back exactly, so a frame with any other colour has read outside its cell.
inline TSheet FlatSheet(uint32_t width, uint32_t height, int cells) {
    TSheet s{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column)
            for (uint32_t y = uint32_t(uint64_t(height) * row / cells); y < uint64_t(height) * (row + 1) / cells; ++y)
                for (uint32_t x = uint32_t(uint64_t(width) * column / cells); x < uint64_t(width) * (column + 1) / cells; ++x)
                    s.Pixels[size_t(y) * width + x] = Argb(CellRed(row, column, cells), uint8_t(255 - row * 9),
                                                           uint8_t(column * 13), uint8_t(100 + row * 7 + column));
    return s;
}

// Cell (row, column) of the sheet as straight RGBA bytes, top row first.
inline std::vector<uint8_t> CellRgba(const TSheet& s, const TCellRect& r) {
    std::vector<uint8_t> out;
    for (uint32_t y = r.Y0; y < r.Y1; ++y)
        for (uint32_t x = r.X0; x < r.X1; ++x) {
            const uint32_t v = s.At(x, y);
            out.insert(out.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
        }
    return out;
}

} // namespace testsheet
