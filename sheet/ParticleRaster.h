// Walking a particle's square over the texels of a sheet, on the CPU, with
// the same transform the drawing's matrices apply: cell centre, explosion
// scale, the particle's translation and rotation, the square centred there
// with texture coordinate (0, 0) at its corner (-Size/2, +Size/2). Used where
// the sheet's texels must be related to the particles exactly (motion
// vectors) and by tests that check the drawing against the frame list.
#pragma once

#include "sheet/SheetLayout.h"
#include "explosion/FrameList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

inline constexpr float UnitsPerCell = 20.0f;

// A particle's place on the sheet: p' = M p + T maps quad-local points to
// world units (20 per cell, y down).
struct TParticlePlacement {
    float M00 = 1, M01 = 0, M10 = 0, M11 = 1, Tx = 0, Ty = 0;

    TParticlePlacement(float cellX, float cellY, float scale, const TParticleState& p) {
        const double radians = p.Rotation * std::numbers::pi / 180.0;
        const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
        M00 = scale * c;
        M01 = -scale * s;
        M10 = scale * s;
        M11 = scale * c;
        Tx = cellX + scale * p.X;
        Ty = cellY + scale * p.Y;
    }
};

// The world position of frame AFrame's cell centre.
inline void CellCentre(const TSheetLayout& ALayout, int32_t AFrame, float& AX, float& AY) {
    int32_t column = 0, row = 0;
    FrameCell(ALayout, AFrame, column, row);
    AX = UnitsPerCell * column + UnitsPerCell / 2;
    AY = UnitsPerCell * row + UnitsPerCell / 2;
}

// Calls AVisit(x, y, u, v, s, t) for every texel (x, y) inside AClip whose
// centre lies on the particle's square; (u, v) is that centre in quad-local
// units, (s, t) its texture coordinate. Particles outside the drawing's depth
// range [-1, 1] are clipped away by GL and visit nothing here either.
// AReach, when given, leaves out the texels farther than that (quad-local
// units) from the particle's centre: where a texture is transparent beyond
// a circle, a turned square's bounding box holds up to twice the texels
// that can show.
template <typename TVisit>
void ForEachParticleTexel(const TParticlePlacement& AAt, const TParticleState& AParticle, float APxPerUnit,
                          const TPixelRect& AClip, TVisit&& AVisit,
                          float AReach = std::numeric_limits<float>::infinity()) {
    if (AParticle.Size <= 0 || !(std::fabs(AParticle.Z) <= 1.0f))
        return;
    const float half = AParticle.Size / 2;
    float ex = (std::fabs(AAt.M00) + std::fabs(AAt.M01)) * half;
    float ey = (std::fabs(AAt.M10) + std::fabs(AAt.M11)) * half;
    // The rows of M have the length of the particle's scale.
    const float reach = AReach * std::hypot(AAt.M00, AAt.M01);
    ex = std::min(ex, reach);
    ey = std::min(ey, reach);
    const int32_t x0 = std::max(AClip.X, static_cast<int32_t>(std::floor((AAt.Tx - ex) * APxPerUnit)));
    const int32_t x1 = std::min(AClip.X + AClip.W, static_cast<int32_t>(std::ceil((AAt.Tx + ex) * APxPerUnit)));
    const int32_t y0 = std::max(AClip.Y, static_cast<int32_t>(std::floor((AAt.Ty - ey) * APxPerUnit)));
    const int32_t y1 = std::min(AClip.Y + AClip.H, static_cast<int32_t>(std::ceil((AAt.Ty + ey) * APxPerUnit)));
    const float det = AAt.M00 * AAt.M11 - AAt.M01 * AAt.M10;
    if (std::fabs(det) < 1e-12f)
        return;
    const float i00 = AAt.M11 / det, i01 = -AAt.M01 / det, i10 = -AAt.M10 / det, i11 = AAt.M00 / det;
    const float reach2 = AReach * AReach;
    for (int32_t y = y0; y < y1; ++y) {
        const float qy = (y + 0.5f) / APxPerUnit - AAt.Ty;
        for (int32_t x = x0; x < x1; ++x) {
            const float qx = (x + 0.5f) / APxPerUnit - AAt.Tx;
            const float u = i00 * qx + i01 * qy, v = i10 * qx + i11 * qy;
            if (std::fabs(u) > half || std::fabs(v) > half || u * u + v * v > reach2)
                continue;
            AVisit(x, y, u, v, u / AParticle.Size + 0.5f, 0.5f - v / AParticle.Size);
        }
    }
}
