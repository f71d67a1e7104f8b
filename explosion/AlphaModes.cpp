// Alpha modes: coverage, division and dilation. The dilation is one
// breadth-first pass per cell (or over the whole image) from the texels with
// colour that border a transparent one, so it costs about one step per
// transparent texel however the colour lies.
#include "explosion/AlphaModes.h"

#include "explosion/FrameDrawing.h"
#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// (v * 255 + c / 2) / c, at most 255, for every colour value v and coverage
// c above 0, at [c * 256 + v]: three divisions a texel become three loads.
const std::array<uint8_t, 256 * 256>& StraightTable() {
    static const std::array<uint8_t, 256 * 256> table = [] {
        std::array<uint8_t, 256 * 256> t{};
        for (unsigned c = 1; c < 256; ++c)
            for (unsigned v = 0; v < 256; ++v)
                t[c * 256 + v] = static_cast<uint8_t>(std::min((v * 255u + c / 2) / c, 255u));
        return t;
    }();
    return table;
}

struct TRegion {
    int32_t X0, Y0, X1, Y1;  // [X0, X1) x [Y0, Y1)
};

// Fills the transparent texels of one region from its texels with colour,
// nearest first; a texel reached from two sides at once takes the colour
// of the one queued first, the queue starting in row order and each texel
// offering its neighbours right, left, below, above. Regions do not touch
// each other, so a pass per region gives what one pass over all would.
// filled marks the texels that have colour (alpha above 0) on entry.
void DilateRegion(std::span<uint8_t> rgba, size_t width, const TRegion& r, std::vector<uint8_t>& filled,
                  std::vector<uint32_t>& queue) {
    auto open = [&](int32_t x, int32_t y) {
        return x >= r.X0 && y >= r.Y0 && x < r.X1 && y < r.Y1 &&
               !filled[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    };
    queue.clear();
    // A texel with colour and no transparent neighbour would offer nothing
    // when its turn came, so it is not queued at all.
    for (int32_t y = r.Y0; y < r.Y1; ++y)
        for (int32_t x = r.X0; x < r.X1; ++x) {
            const size_t i = static_cast<size_t>(y) * width + static_cast<size_t>(x);
            if (filled[i] && (open(x + 1, y) || open(x - 1, y) || open(x, y + 1) || open(x, y - 1)))
                queue.push_back(static_cast<uint32_t>(i));
        }
    static constexpr int32_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t i = queue[head];
        const int32_t x = static_cast<int32_t>(i % width);
        const int32_t y = static_cast<int32_t>(i / width);
        for (int d = 0; d < 4; ++d) {
            const int32_t nx = x + dx[d], ny = y + dy[d];
            if (!open(nx, ny))
                continue;
            const size_t n = static_cast<size_t>(ny) * width + static_cast<size_t>(nx);
            filled[n] = 1;
            std::copy_n(&rgba[i * 4], 3, &rgba[n * 4]);  // colour only; alpha stays 0
            queue.push_back(static_cast<uint32_t>(n));
        }
    }
}

// Texel indices fit 32 bits: a sheet is at most 16384 px a side.
void Dilate(std::span<uint8_t> rgba, int32_t width, int32_t height, int32_t cells, std::vector<uint8_t>& filled) {
    std::vector<uint32_t> queue;
    const size_t w = static_cast<size_t>(width);
    if (cells <= 1) {
        queue.reserve(w * static_cast<size_t>(height));
        DilateRegion(rgba, w, {0, 0, width, height}, filled, queue);
        return;
    }
    for (int32_t row = 0; row < cells; ++row)
        for (int32_t column = 0; column < cells; ++column) {
            // The cells of CellRect, cut to the image.
            const TPixelRect cx = CellRect(width, cells, column, 0), cy = CellRect(height, cells, row, 0);
            const TRegion r{cx.X, cy.X, std::min(cx.X + cx.W, width), std::min(cy.X + cy.W, height)};
            if (r.X1 > r.X0 && r.Y1 > r.Y0)
                DilateRegion(rgba, w, r, filled, queue);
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
    const bool straight = AMode == TAlphaMode::Straight;
    const std::array<uint8_t, 256 * 256>& divide = StraightTable();
    std::vector<uint8_t> filled(straight ? count : 0);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &ARgba[i * 4];
        const uint8_t coverage = AKind == TFramebufferKind::Additive ? std::max({p[0], p[1], p[2]}) : p[3];
        p[3] = coverage;
        if (coverage == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        if (straight) {
            filled[i] = 1;
            const uint8_t* row = &divide[static_cast<size_t>(coverage) * 256];
            p[0] = row[p[0]];
            p[1] = row[p[1]];
            p[2] = row[p[2]];
        }
    }
    if (straight)
        Dilate(ARgba, AWidth, AHeight, ACellsPerSide, filled);
}

void ConvertAlpha(TGpBitmap& ABitmap, TAlphaMode AMode, TFramebufferKind AKind, int32_t ACellsPerSide) {
    // An ARGB value lies in memory as B, G, R, A bytes on the little-endian
    // machines we build for. Nothing above tells the colour channels apart
    // (coverage is the largest of the three, each is divided alike, the
    // dilation copies all three), so the bitmap's own bytes are converted.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ARGB values are taken as BGRA bytes");
    const size_t bytes = static_cast<size_t>(ABitmap.Width()) * ABitmap.Height() * 4;
    ConvertAlpha(std::span<uint8_t>(reinterpret_cast<uint8_t*>(ABitmap.Scan0()), bytes),
                 static_cast<int32_t>(ABitmap.Width()), static_cast<int32_t>(ABitmap.Height()), AMode, AKind,
                 ACellsPerSide);
}
