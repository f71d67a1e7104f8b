// Motion vectors from the frame list: every particle is walked over the
// texels of its square once per frame, its texture weighing how much of the
// texel's colour it gives, and each texel's point is followed to the
// particle's state in the next frame (or from half a step before to half a
// step after, TMotionOptions).
#include "sheet/MotionVectors.h"

#include "platform/Errors.h"
#include "platform/gdiplus/PngCodec.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace {

// How much of the texel's colour a particle gives there, from its texture
// at (s, t) and its colour.
float ParticleWeight(const TParticleState& p, const TCoverageImage* image, float s, float t) {
    float r = p.R, g = p.G, b = p.B, a = p.A;
    if (image && image->Width > 0 && image->Height > 0) {
        if (p.Blend == TParticleBlend::Additive) {
            r *= SampleCoverage(*image, s, t, 0);
            g *= SampleCoverage(*image, s, t, 1);
            b *= SampleCoverage(*image, s, t, 2);
        }
        a *= SampleCoverage(*image, s, t, 3);
    }
    if (p.Blend == TParticleBlend::Additive)
        return std::max({r, g, b}) * a;
    return a;
}

struct TAccumulator {
    std::vector<float> Weight, U, V;
};

// Where the point at quad-local (u, v) of a particle drawn in state AWalk
// lies when the particle is in state AAt: its offset from the centre scales
// with the size and turns with the rotation.
struct TFollow {
    TParticlePlacement At;
    float Grow;
    TFollow(float cellX, float cellY, float scale, const TParticleState& AWalk, const TParticleState& AAt)
        : At(cellX, cellY, scale, AAt), Grow(AWalk.Size > 0 ? AAt.Size / AWalk.Size : 1.0f) {}
    void Place(float u, float v, float& x, float& y) const {
        const float nu = u * Grow, nv = v * Grow;
        x = At.M00 * nu + At.M01 * nv + At.Tx;
        y = At.M10 * nu + At.M11 * nv + At.Ty;
    }
};

// Adds particle p's vectors: AGain times the way each of its points goes
// from its place in state AFrom to its place in state ATo.
void AddParticle(TAccumulator& acc, const TSheetLayout& layout, const TPixelRect& clip, float cellX, float cellY,
                 float scale, const TParticleState& p, const TParticleState& from, const TParticleState& to,
                 float gain, const TCoverageImage* image) {
    const float pxPerUnit = static_cast<float>(layout.Size) / (UnitsPerCell * layout.Cells);
    const TParticlePlacement now(cellX, cellY, scale, p);
    const TFollow before(cellX, cellY, scale, p, from), after(cellX, cellY, scale, p, to);
    const size_t size = static_cast<size_t>(layout.Size);
    ForEachParticleTexel(now, p, pxPerUnit, clip, [&](int32_t x, int32_t y, float u, float v, float s, float t) {
        const float w = ParticleWeight(p, image, s, t);
        if (!(w > 0))
            return;
        float bx, by, ax, ay;
        before.Place(u, v, bx, by);
        after.Place(u, v, ax, ay);
        // Cell units, v up.
        const float du = gain * (ax - bx) / UnitsPerCell, dv = -gain * (ay - by) / UnitsPerCell;
        const size_t i = static_cast<size_t>(y) * size + static_cast<size_t>(x);
        if (p.Blend == TParticleBlend::Additive) {
            acc.Weight[i] += w;
            acc.U[i] += w * du;
            acc.V[i] += w * dv;
        } else {
            // "Over": what lies behind shows through only as far as this
            // particle lets it.
            const float a = std::min(w, 1.0f);
            acc.Weight[i] = acc.Weight[i] * (1 - a) + a;
            acc.U[i] = acc.U[i] * (1 - a) + a * du;
            acc.V[i] = acc.V[i] * (1 - a) + a * dv;
        }
    });
}

// Replaces each of n values by the mean of the 2r + 1 around it (the end
// values repeated beyond the ends), in place.
void BoxLine(float* line, int32_t n, int32_t r, std::vector<float>& means) {
    means.resize(static_cast<size_t>(n));
    auto at = [&](int32_t i) { return line[std::clamp(i, 0, n - 1)]; };
    double sum = 0;
    for (int32_t i = -r; i <= r; ++i)
        sum += at(i);
    for (int32_t i = 0; i < n; ++i) {
        means[static_cast<size_t>(i)] = static_cast<float>(sum / (2 * r + 1));
        sum += at(i + r + 1) - at(i - r);
    }
    std::copy(means.begin(), means.end(), line);
}

// The same down the columns of a w x h block, a whole row at a time.
void BoxColumns(float* block, int32_t w, int32_t h, int32_t r, std::vector<float>& copy, std::vector<double>& sums) {
    copy.assign(block, block + static_cast<size_t>(w) * static_cast<size_t>(h));
    sums.assign(static_cast<size_t>(w), 0.0);
    auto row = [&](int32_t y) { return &copy[static_cast<size_t>(std::clamp(y, 0, h - 1)) * static_cast<size_t>(w)]; };
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = 0; x < w; ++x)
            sums[static_cast<size_t>(x)] += row(y)[x];
    for (int32_t y = 0; y < h; ++y) {
        float* out = block + static_cast<size_t>(y) * static_cast<size_t>(w);
        const float* enter = row(y + r + 1);
        const float* leave = row(y - r);
        for (int32_t x = 0; x < w; ++x) {
            out[x] = static_cast<float>(sums[static_cast<size_t>(x)] / (2 * r + 1));
            sums[static_cast<size_t>(x)] += enter[x] - leave[x];
        }
    }
}

// Three box passes each way: close to a Gaussian of deviation r, within the
// rectangle only.
void SmoothRect(std::vector<float>& values, size_t size, const TPixelRect& rect, int32_t r) {
    if (rect.W <= 0 || rect.H <= 0)
        return;
    const size_t w = static_cast<size_t>(rect.W);
    std::vector<float> block(w * static_cast<size_t>(rect.H)), means, copy;
    std::vector<double> sums;
    for (int32_t y = 0; y < rect.H; ++y) {
        const float* from = &values[static_cast<size_t>(rect.Y + y) * size + static_cast<size_t>(rect.X)];
        std::copy(from, from + w, &block[static_cast<size_t>(y) * w]);
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t y = 0; y < rect.H; ++y)
            BoxLine(&block[static_cast<size_t>(y) * w], rect.W, r, means);
        BoxColumns(block.data(), rect.W, rect.H, r, copy, sums);
    }
    for (int32_t y = 0; y < rect.H; ++y)
        std::copy(&block[static_cast<size_t>(y) * w], &block[static_cast<size_t>(y) * w] + w,
                  &values[static_cast<size_t>(rect.Y + y) * size + static_cast<size_t>(rect.X)]);
}

std::unordered_map<uint32_t, const TParticleState*> ById(const TFrame& AFrame) {
    std::unordered_map<uint32_t, const TParticleState*> byId;
    byId.reserve(AFrame.Particles.size());
    for (const TParticleState& p : AFrame.Particles)
        byId.emplace(p.Id, &p);
    return byId;
}

const TParticleState* Find(const std::unordered_map<uint32_t, const TParticleState*>& AById, uint32_t AId) {
    auto found = AById.find(AId);
    return found == AById.end() ? nullptr : found->second;
}

// Gives every uncovered texel of the rectangle the vector of its nearest
// covered one (8-connected steps), so outlines stay consistent.
void DilateCell(TMotionField& field, const TPixelRect& cell) {
    struct {
        int32_t X0, Y0, X1, Y1;
    } r{cell.X, cell.Y, cell.X + cell.W, cell.Y + cell.H};
    if (r.X1 <= r.X0 || r.Y1 <= r.Y0)
        return;
    const size_t size = static_cast<size_t>(field.Size);
    const size_t width = static_cast<size_t>(r.X1 - r.X0);
    std::deque<std::pair<int32_t, int32_t>> queue;
    std::vector<uint8_t> done(width * static_cast<size_t>(r.Y1 - r.Y0), 0);
    auto local = [&](int32_t x, int32_t y) {
        return static_cast<size_t>(y - r.Y0) * width + static_cast<size_t>(x - r.X0);
    };
    for (int32_t y = r.Y0; y < r.Y1; ++y)
        for (int32_t x = r.X0; x < r.X1; ++x)
            if (field.Covered[static_cast<size_t>(y) * size + static_cast<size_t>(x)]) {
                done[local(x, y)] = 1;
                queue.emplace_back(x, y);
            }
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        const size_t from = static_cast<size_t>(y) * size + static_cast<size_t>(x);
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < r.X0 || nx >= r.X1 || ny < r.Y0 || ny >= r.Y1 || done[local(nx, ny)])
                    continue;
                done[local(nx, ny)] = 1;
                const size_t to = static_cast<size_t>(ny) * size + static_cast<size_t>(nx);
                field.U[to] = field.U[from];
                field.V[to] = field.V[from];
                queue.emplace_back(nx, ny);
            }
    }
}

// Catmull-Rom weights of the four taps around a sample point at fraction
// f past the second tap. Bilinear sampling would blur the puffs' fine detail
// by more than the sub-pixel motions it tries to follow.
void CubicWeights(float f, float w[4]) {
    const float f2 = f * f, f3 = f2 * f;
    w[0] = 0.5f * (-f3 + 2 * f2 - f);
    w[1] = 0.5f * (3 * f3 - 5 * f2 + 2);
    w[2] = 0.5f * (-3 * f3 + 4 * f2 + f);
    w[3] = 0.5f * (f3 - f2);
}

// A cell's four-channel image at pixel position (x, y), measured from the
// cell's corner; outside the cell counts as transparent.
void SampleCell(const TCellImage& image, float x, float y, float out[4]) {
    const float fx0 = x - 0.5f, fy0 = y - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx0)), y0 = static_cast<int>(std::floor(fy0));
    float wx[4], wy[4];
    CubicWeights(fx0 - x0, wx);
    CubicWeights(fy0 - y0, wy);
    for (int c = 0; c < 4; ++c)
        out[c] = 0;
    for (int j = 0; j < 4; ++j) {
        const int yi = y0 - 1 + j;
        if (yi < 0 || yi >= image.Height)
            continue;
        for (int i = 0; i < 4; ++i) {
            const int xi = x0 - 1 + i;
            if (xi < 0 || xi >= image.Width)
                continue;
            const float w = wx[i] * wy[j];
            const float* texel = &image.Rgba[(static_cast<size_t>(yi) * image.Width + xi) * 4];
            for (int c = 0; c < 4; ++c)
                out[c] += w * texel[c];
        }
    }
    // The cubic undershoots a little beside hard edges; light and coverage
    // are never negative.
    for (int c = 0; c < 4; ++c)
        out[c] = std::max(out[c], 0.0f);
}

} // namespace

float SampleCoverage(const TCoverageImage& AImage, float AS, float AT, int AChannel) {
    const float x = AS * AImage.Width - 0.5f, y = AT * AImage.Height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto at = [&](int xi, int yi) {
        xi = std::clamp(xi, 0, AImage.Width - 1);
        yi = std::clamp(yi, 0, AImage.Height - 1);
        return AImage.Rgba[(static_cast<size_t>(yi) * AImage.Width + xi) * 4 + AChannel];
    };
    const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

TMotionField ComputeMotionField(const TFrameList& AFrames, const TSheetLayout& ALayout,
                                std::span<const TCoverageImage> ATextures, bool ALoop,
                                const TMotionOptions& AOptions) {
    TMotionField field;
    if (ALayout.Size <= 0 || ALayout.Cells <= 0)
        return field;
    const size_t texels = static_cast<size_t>(ALayout.Size) * static_cast<size_t>(ALayout.Size);
    field.Size = ALayout.Size;
    TAccumulator acc;
    acc.Weight.assign(texels, 0);
    acc.U.assign(texels, 0);
    acc.V.assign(texels, 0);

    const int32_t numFrames = ALayout.Cells * ALayout.Cells;
    const int32_t available = static_cast<int32_t>(AFrames.Frames.size());
    const TPixelRect sheet{0, 0, ALayout.Size, ALayout.Size};
    const bool clip = ALayout.Clip || ALayout.Margin > 0;
    for (int32_t f = 0; f < numFrames && f < available; ++f) {
        int32_t nextIndex = f + 1;
        if (nextIndex >= available || (ALoop && nextIndex == numFrames))
            nextIndex = 0;
        const TFrame& frame = AFrames.Frames[static_cast<size_t>(f)];
        const TFrameList* halves = AOptions.HalfSteps;
        const bool spanHalves = halves && halves->Frames.size() > static_cast<size_t>(2 * f + 1);
        const auto later = ById(spanHalves ? halves->Frames[static_cast<size_t>(2 * f + 1)]
                                           : AFrames.Frames[static_cast<size_t>(nextIndex)]);
        const auto earlier = spanHalves && f > 0 ? ById(halves->Frames[static_cast<size_t>(2 * f - 1)])
                                                  : std::unordered_map<uint32_t, const TParticleState*>{};

        float cellX = 0, cellY = 0;
        CellCentre(ALayout, f, cellX, cellY);
        const TPixelRect area = clip ? FrameDrawRect(ALayout, f) : sheet;
        for (const TParticleState& p : frame.Particles) {
            const TCoverageImage* image = p.Texture < ATextures.size() ? &ATextures[p.Texture] : nullptr;
            const TParticleState* to = Find(later, p.Id);
            const TParticleState* from = spanHalves ? Find(earlier, p.Id) : &p;
            // A particle born or gone within the span (or frame 0, which has
            // no half step before it) takes twice the half step it has.
            const float gain = from && to ? 1.0f : 2.0f;
            AddParticle(acc, ALayout, area, cellX, cellY, AFrames.Scale, p, from ? *from : p, to ? *to : p,
                        spanHalves ? gain : 1.0f, image);
        }
    }

    if (AOptions.Smoothing > 0) {
        const int32_t radius =
            std::max(1, static_cast<int32_t>(AOptions.Smoothing * static_cast<float>(ALayout.Size) / ALayout.Cells));
        for (int32_t f = 0; f < numFrames; ++f) {
            const TPixelRect cell = FrameCellRect(ALayout, f);
            for (std::vector<float>* values : {&acc.Weight, &acc.U, &acc.V})
                SmoothRect(*values, static_cast<size_t>(ALayout.Size), cell, radius);
        }
    }

    if (AOptions.Weights)
        *AOptions.Weights = acc.Weight;
    field.U.assign(texels, 0);
    field.V.assign(texels, 0);
    field.Covered.assign(texels, 0);
    for (size_t i = 0; i < texels; ++i) {
        if (acc.Weight[i] > 1e-6f) {
            field.U[i] = acc.U[i] / acc.Weight[i];
            field.V[i] = acc.V[i] / acc.Weight[i];
            field.Covered[i] = 1;
            field.MaxLength = std::max(field.MaxLength, std::hypot(field.U[i], field.V[i]));
        }
    }
    for (int32_t f = 0; f < numFrames; ++f)
        DilateCell(field, FrameCellRect(ALayout, f));
    return field;
}

void FillUncoveredMotion(TMotionField& AField, const TSheetLayout& ALayout, int32_t AFrames) {
    if (AField.Size != ALayout.Size || AField.Covered.size() != static_cast<size_t>(AField.Size) * AField.Size)
        return;
    for (int32_t f = 0; f < AFrames; ++f)
        DilateCell(AField, FrameCellRect(ALayout, f));
}

float MotionScale(const TMotionField& AField) {
    float scale = 1.0f / 64;
    while (scale < AField.MaxLength && scale < 1e6f)
        scale *= 2;
    return scale;
}

std::vector<uint16_t> EncodeMotionField(const TMotionField& AField, float AScale, bool AFlipY, int32_t ABits) {
    const size_t texels = static_cast<size_t>(AField.Size) * static_cast<size_t>(AField.Size);
    const float full = ABits == 16 ? 65535.0f : 255.0f;
    std::vector<uint16_t> out(texels * 4);
    auto encode = [&](float d) {
        const float unit = 0.5f + 0.5f * std::clamp(d / AScale, -1.0f, 1.0f);
        return static_cast<uint16_t>(std::lround(unit * full));
    };
    for (size_t i = 0; i < texels; ++i) {
        out[i * 4 + 0] = encode(AField.U[i]);
        out[i * 4 + 1] = encode(AFlipY ? -AField.V[i] : AField.V[i]);
        out[i * 4 + 2] = 0;
        out[i * 4 + 3] = static_cast<uint16_t>(full);
    }
    return out;
}

std::vector<uint8_t> EncodeMotionPng(const std::vector<uint16_t>& ATexels, int32_t ASize, int32_t ABits) {
    if (ASize <= 0 || ATexels.size() != static_cast<size_t>(ASize) * static_cast<size_t>(ASize) * 4)
        throw EKerbloomError("The motion-vector image is empty.");
    const uint32_t size = static_cast<uint32_t>(ASize);
    if (ABits == 16)
        return EncodePng16(ATexels.data(), size, size);
    std::vector<uint8_t> rgba(ATexels.size());
    for (size_t i = 0; i < ATexels.size(); ++i)
        rgba[i] = static_cast<uint8_t>(ATexels[i]);
    return EncodePng(rgba.data(), size, size, true);
}

TCellImage CellOfSheet(const uint8_t* ARgba, int32_t ASize, const TPixelRect& ACell, bool APremultiply) {
    TCellImage cell;
    cell.Width = ACell.W;
    cell.Height = ACell.H;
    cell.Rgba.resize(static_cast<size_t>(cell.Width) * static_cast<size_t>(cell.Height) * 4);
    for (int32_t y = 0; y < cell.Height; ++y)
        for (int32_t x = 0; x < cell.Width; ++x) {
            const uint8_t* from = ARgba + (static_cast<size_t>(ACell.Y + y) * ASize + (ACell.X + x)) * 4;
            float* to = &cell.Rgba[(static_cast<size_t>(y) * cell.Width + x) * 4];
            const float a = from[3] / 255.0f;
            const float k = APremultiply ? a : 1.0f;
            for (int c = 0; c < 3; ++c)
                to[c] = from[c] / 255.0f * k;
            to[3] = a;
        }
    return cell;
}

TCellMotion CellOfField(const TMotionField& AField, const TPixelRect& ACell) {
    TCellMotion cell;
    cell.Width = ACell.W;
    cell.Height = ACell.H;
    cell.U.resize(static_cast<size_t>(cell.Width) * static_cast<size_t>(cell.Height));
    cell.V.resize(cell.U.size());
    for (int32_t y = 0; y < cell.Height; ++y)
        for (int32_t x = 0; x < cell.Width; ++x) {
            const size_t from = static_cast<size_t>(ACell.Y + y) * AField.Size + (ACell.X + x);
            const size_t to = static_cast<size_t>(y) * cell.Width + x;
            cell.U[to] = AField.U[from];
            cell.V[to] = AField.V[from];
        }
    return cell;
}

TCellImage BlendAlongMotion(const TCellImage& A, const TCellMotion& AMotionA, const TCellImage& B,
                            const TCellMotion& AMotionB, float AT) {
    TCellImage out;
    out.Width = A.Width;
    out.Height = A.Height;
    out.Rgba.assign(A.Rgba.size(), 0);
    for (int32_t y = 0; y < A.Height; ++y)
        for (int32_t x = 0; x < A.Width; ++x) {
            const size_t i = static_cast<size_t>(y) * A.Width + x;
            const float px = x + 0.5f, py = y + 0.5f;
            // Cell units to pixels; v up is y down negated.
            float a[4], b[4];
            SampleCell(A, px - AT * AMotionA.U[i] * A.Width, py + AT * AMotionA.V[i] * A.Height, a);
            SampleCell(B, px + (1 - AT) * AMotionB.U[i] * B.Width, py - (1 - AT) * AMotionB.V[i] * B.Height, b);
            for (int c = 0; c < 4; ++c)
                out.Rgba[i * 4 + c] = (1 - AT) * a[c] + AT * b[c];
        }
    return out;
}
