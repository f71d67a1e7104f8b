// Alpha modes: coverage, division and dilation. The dilation is one
// breadth-first pass from every texel with colour, so it costs the same
// however much of a cell is empty.
#include "explosion/AlphaModes.h"

#include "explosion/FrameDrawing.h"
#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <vector>

namespace {

// Image column (or row) -> cell column (or row), with the rounding of CellRect.
std::vector<int32_t> CellIndexOf(int32_t length, int32_t cells) {
    std::vector<int32_t> index(static_cast<size_t>(length), 0);
    if (cells <= 1)
        return index;
    for (int32_t c = 0; c < cells; ++c) {
        const TPixelRect r = CellRect(length, cells, c, 0);
        for (int32_t x = r.X; x < r.X + r.W && x < length; ++x)
            index[static_cast<size_t>(x)] = c;
    }
    return index;
}

void Dilate(std::span<uint8_t> rgba, int32_t width, int32_t height, int32_t cells) {
    const std::vector<int32_t> column = CellIndexOf(width, cells);
    const std::vector<int32_t> row = CellIndexOf(height, cells);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> filled(count, 0);
    // Texel indices fit 32 bits (a sheet is at most 16384 px a side) and
    // halve the queue of a 4096 px sheet.
    std::vector<uint32_t> queue;
    queue.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (rgba[i * 4 + 3] != 0) {
            filled[i] = 1;
            queue.push_back(static_cast<uint32_t>(i));
        }
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t i = queue[head];
        const int32_t x = static_cast<int32_t>(i % static_cast<size_t>(width));
        const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(width));
        const int32_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int d = 0; d < 4; ++d) {
            const int32_t nx = x + dx[d], ny = y + dy[d];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            if (column[static_cast<size_t>(nx)] != column[static_cast<size_t>(x)] ||
                row[static_cast<size_t>(ny)] != row[static_cast<size_t>(y)])
                continue;
            const size_t n = static_cast<size_t>(ny) * static_cast<size_t>(width) + static_cast<size_t>(nx);
            if (filled[n])
                continue;
            filled[n] = 1;
            std::copy_n(&rgba[i * 4], 3, &rgba[n * 4]);  // colour only; alpha stays 0
            queue.push_back(static_cast<uint32_t>(n));
        }
    }
}

} // namespace

TFramebufferKind FramebufferKindOf(const TFrameList& AList) {
    for (const TFrame& frame : AList.Frames)
        for (const TParticleState& p : frame.Particles)
            if (p.Blend == TParticleBlend::PremultipliedOver)
                return TFramebufferKind::Premultiplied;
    return TFramebufferKind::Additive;
}

void ConvertAlpha(std::span<uint8_t> ARgba, int32_t AWidth, int32_t AHeight, TAlphaMode AMode,
                  TFramebufferKind AKind, int32_t ACellsPerSide) {
    if (AMode == TAlphaMode::Drawn || AWidth <= 0 || AHeight <= 0)
        return;
    const size_t count = static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &ARgba[i * 4];
        const uint8_t coverage = AKind == TFramebufferKind::Additive ? std::max({p[0], p[1], p[2]}) : p[3];
        p[3] = coverage;
        if (coverage == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        if (AMode == TAlphaMode::Straight)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::min<unsigned>((p[c] * 255u + coverage / 2) / coverage, 255u));
    }
    if (AMode == TAlphaMode::Straight)
        Dilate(ARgba, AWidth, AHeight, ACellsPerSide);
}

void ConvertAlpha(TGpBitmap& ABitmap, TAlphaMode AMode, TFramebufferKind AKind, int32_t ACellsPerSide) {
    if (AMode == TAlphaMode::Drawn)
        return;
    const uint32_t w = ABitmap.Width(), h = ABitmap.Height();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    const uint32_t* argb = ABitmap.Scan0();
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(argb[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(argb[i]);
        rgba[i * 4 + 3] = static_cast<uint8_t>(argb[i] >> 24);
    }
    ConvertAlpha(rgba, static_cast<int32_t>(w), static_cast<int32_t>(h), AMode, AKind, ACellsPerSide);
    uint32_t* out = ABitmap.Scan0();
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        out[i] = static_cast<uint32_t>(rgba[i * 4 + 3]) << 24 | static_cast<uint32_t>(rgba[i * 4 + 0]) << 16 |
                 static_cast<uint32_t>(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
}
