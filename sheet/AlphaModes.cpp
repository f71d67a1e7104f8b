// Alpha modes: coverage, division and dilation. The dilation is one
// breadth-first pass per cell (or over the whole image) from the texels with
// colour that border a transparent one, so it costs about one step per
// transparent texel however the colour lies.
#include "sheet/AlphaModes.h"

#include "sheet/SheetLayout.h"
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
// The region's own map of texels done has a frame of done texels around
// it, so no step needs a bounds check.
void DilateRegion(std::span<uint8_t> rgba, size_t width, const TRegion& r, std::vector<uint8_t>& done,
                  std::vector<uint32_t>& queue) {
    const size_t w = static_cast<size_t>(r.X1 - r.X0), h = static_cast<size_t>(r.Y1 - r.Y0);
    const size_t stride = w + 2;
    done.assign(stride * (h + 2), 1);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            done[(y + 1) * stride + x + 1] =
                rgba[((static_cast<size_t>(r.Y0) + y) * width + static_cast<size_t>(r.X0) + x) * 4 + 3] != 0;
    auto image = [&](size_t local) {
        return (static_cast<size_t>(r.Y0) + local / stride - 1) * width + static_cast<size_t>(r.X0) + local % stride - 1;
    };
    queue.clear();
    queue.reserve(w * h);  // every texel is queued at most once; growing by copies costs more
    // A texel with colour and no transparent neighbour would offer nothing
    // when its turn came, so it is not queued at all.
    for (size_t y = 1; y <= h; ++y)
        for (size_t i = y * stride + 1; i <= y * stride + w; ++i)
            if (done[i] && (!done[i + 1] || !done[i - 1] || !done[i + stride] || !done[i - stride]))
                queue.push_back(static_cast<uint32_t>(i));
    const ptrdiff_t steps[4] = {1, -1, static_cast<ptrdiff_t>(stride), -static_cast<ptrdiff_t>(stride)};
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t i = queue[head];
        const uint8_t* colour = &rgba[image(i) * 4];
        for (ptrdiff_t step : steps) {
            const size_t n = static_cast<size_t>(static_cast<ptrdiff_t>(i) + step);
            if (done[n])
                continue;
            done[n] = 1;
            std::copy_n(colour, 3, &rgba[image(n) * 4]);  // colour only; alpha stays 0
            queue.push_back(static_cast<uint32_t>(n));
        }
    }
}

// Region maps are at most the image with a frame: their indices fit 32 bits
// (a sheet is at most 16384 px a side).
void Dilate(std::span<uint8_t> rgba, int32_t width, int32_t height, int32_t cells) {
    std::vector<uint8_t> done;
    std::vector<uint32_t> queue;
    const size_t w = static_cast<size_t>(width);
    if (cells <= 1) {
        DilateRegion(rgba, w, {0, 0, width, height}, done, queue);
        return;
    }
    for (int32_t row = 0; row < cells; ++row)
        for (int32_t column = 0; column < cells; ++column) {
            // The cells of CellRect, cut to the image.
            const TPixelRect cx = CellRect(width, cells, column, 0), cy = CellRect(height, cells, row, 0);
            const TRegion r{cx.X, cy.X, std::min(cx.X + cx.W, width), std::min(cy.X + cy.W, height)};
            if (r.X1 > r.X0 && r.Y1 > r.Y0)
                DilateRegion(rgba, w, r, done, queue);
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
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &ARgba[i * 4];
        const uint8_t coverage = AKind == TFramebufferKind::Additive ? std::max({p[0], p[1], p[2]}) : p[3];
        p[3] = coverage;
        if (coverage == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        if (straight) {
            const uint8_t* row = &divide[static_cast<size_t>(coverage) * 256];
            p[0] = row[p[0]];
            p[1] = row[p[1]];
            p[2] = row[p[2]];
        }
    }
    if (straight)
        Dilate(ARgba, AWidth, AHeight, ACellsPerSide);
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
