// Motion vectors of one-particle sheets against their known motion, the
// weighting of overlaps, the dilation into empty texels, the encoding and
// the blend along the vectors against plain cross-fading.
#include "sheet/MotionVectors.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

TParticleState Particle(uint32_t id, float x, float y, float size, float rotation) {
    TParticleState p;
    p.Id = id;
    p.X = x;
    p.Y = y;
    p.Size = size;
    p.Rotation = rotation;
    return p;
}

// A 2x2 grid of 64 px cells; frame 0 holds APrev, frame 1 (and the step
// after it) ANext, so the vectors of cell 0 show APrev -> ANext.
TFrameList TwoFrames(const TParticleState& APrev, const TParticleState& ANext) {
    TFrameList list;
    list.Scale = 1;
    for (int f = 0; f < 5; ++f) {
        TFrame frame;
        frame.Particles.push_back(f == 0 ? APrev : ANext);
        list.Frames.push_back(frame);
    }
    return list;
}

const TSheetLayout kLayout{2, 128, false, false, 0};

// The vector at a texel of cell 0, given as an offset in pixels from the
// cell centre (x right, y down), as a 16-bit map encodes it and an engine
// decodes it.
void VectorAt(const TMotionField& field, int dx, int dy, float& u, float& v) {
    const size_t i = static_cast<size_t>(32 + dy) * field.Size + static_cast<size_t>(32 + dx);
    const float scale = MotionScale(field);
    const std::vector<uint16_t> map = EncodeMotionField(field, scale, false, 16);
    u = (map[i * 4] / 65535.0f - 0.5f) * 2 * scale;
    v = (map[i * 4 + 1] / 65535.0f - 0.5f) * 2 * scale;
}

struct TMotionCase {
    const char* Name;
    TParticleState Prev, Next;
    // Expected (u, v) in cell units, v up, at three probe texels.
    int Probe[3][2];
    float Expected[3][2];
};

// 64 px per cell, 20 units per cell: one unit is 3.2 px, 0.05 cell.
const TMotionCase kCases[] = {
    {"MovingRight", Particle(1, 0, 0, 10, 0), Particle(1, 2, 0, 10, 0),
     {{0, 0}, {10, 5}, {-12, -12}}, {{0.1f, 0}, {0.1f, 0}, {0.1f, 0}}},
    // y down in the sheet: moving up the sheet is a negative Y, a positive v.
    {"MovingUp", Particle(1, 0, 0, 10, 0), Particle(1, 0, -4, 10, 0),
     {{0, 0}, {10, 5}, {-12, -12}}, {{0, 0.2f}, {0, 0.2f}, {0, 0.2f}}},
    // Growing about the centre by 1.5: a point at offset o moves 0.5 o.
    {"Growing", Particle(1, 0, 0, 10, 0), Particle(1, 0, 0, 15, 0),
     {{0, 0}, {12, 0}, {0, -12}}, {{0, 0}, {0.5f * 12 / 64, 0}, {0, 0.5f * 12 / 64}}},
};

TEST(MotionVectors, OneParticleSheetsMoveAsTheirParticle) {
    for (const TMotionCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const TMotionField field = ComputeMotionField(TwoFrames(c.Prev, c.Next), kLayout, {}, false);
        const float step = 1.0f / 64;  // a texel centre is within half a pixel of the probe point
        for (int k = 0; k < 3; ++k) {
            float u = 0, v = 0;
            VectorAt(field, c.Probe[k][0], c.Probe[k][1], u, v);
            // Probes sit on texel centres offset by half a pixel from the
            // cell centre, which growing turns into a small extra motion.
            EXPECT_NEAR(u, c.Expected[k][0], step);
            EXPECT_NEAR(v, c.Expected[k][1], step);
        }
    }
}

TEST(MotionVectors, TurningMovesPointsAlongTheirCircle) {
    // A quarter turn of the drawing's rotation: local (r, 0) goes to (0, r)
    // in world units with y down, i.e. straight down the sheet.
    const TMotionField field = ComputeMotionField(TwoFrames(Particle(1, 0, 0, 16, 0), Particle(1, 0, 0, 16, 90)),
                                                  kLayout, {}, false);
    float u = 0, v = 0;
    VectorAt(field, 16, 0, u, v);  // 16 px right of the centre = 5 units
    const float r = 16.5f / 64;    // the texel centre's distance, in cells
    EXPECT_NEAR(u, -r, 1.0f / 64);
    EXPECT_NEAR(v, -r, 1.0f / 64);  // down the sheet is negative v
}

TEST(MotionVectors, OverlapsAverageByContributionAndEmptyTexelsTakeTheNearest) {
    TFrameList list;
    list.Scale = 1;
    TParticleState bright = Particle(1, 0, 0, 10, 0), dim = Particle(2, 0, 0, 10, 0);
    dim.R = dim.G = dim.B = 0.25f;
    TParticleState brightNext = bright, dimNext = dim;
    brightNext.X += 4;  // 0.2 cell right
    dimNext.X -= 4;     // 0.2 cell left
    for (int f = 0; f < 5; ++f) {
        TFrame frame;
        frame.Particles = f == 0 ? std::vector<TParticleState>{bright, dim} : std::vector<TParticleState>{brightNext, dimNext};
        list.Frames.push_back(frame);
    }
    const TMotionField field = ComputeMotionField(list, kLayout, {}, false);
    float u = 0, v = 0;
    VectorAt(field, 0, 0, u, v);
    EXPECT_NEAR(u, (1.0f * 0.2f - 0.25f * 0.2f) / 1.25f, 1e-4);
    // Far outside both squares, in the same cell: dilated, not zero.
    VectorAt(field, -30, -30, u, v);
    EXPECT_NEAR(u, (1.0f * 0.2f - 0.25f * 0.2f) / 1.25f, 1e-4);
    EXPECT_EQ(field.Covered[2 * 128 + 2], 0);
}

TEST(MotionVectors, LastFrameLeadsOnOrLoopsToTheFirst) {
    TFrameList list;
    list.Scale = 1;
    for (int f = 0; f < 5; ++f) {
        TFrame frame;
        frame.Particles.push_back(Particle(1, static_cast<float>(f), 0, 10, 0));
        list.Frames.push_back(frame);
    }
    // Frame 3 is the last cell, at the lower right.
    auto lastCellU = [&](bool loop) {
        const TMotionField field = ComputeMotionField(list, kLayout, {}, loop);
        return field.U[static_cast<size_t>(96) * 128 + 96];
    };
    EXPECT_NEAR(lastCellU(false), 1.0f / 20, 1e-5);   // on to frame 4
    EXPECT_NEAR(lastCellU(true), -3.0f / 20, 1e-5);   // back to frame 0
}

// Half steps: a particle speeding up along x (x = 0.05 j^2 units at half
// step j) and one that first appears at half step 4, sheet frame 2.
TEST(MotionVectors, HalfStepsSpanFromHalfBeforeToHalfAfter) {
    auto x = [](int j) { return 0.05f * static_cast<float>(j * j); };
    TFrameList halves, sheet;
    halves.Scale = sheet.Scale = 1;
    for (int j = 0; j <= 9; ++j) {
        TFrame frame;
        frame.Particles.push_back(Particle(1, x(j), 0, 10, 0));
        if (j >= 4)
            frame.Particles.push_back(Particle(2, x(j), 0, 10, 0));
        halves.Frames.push_back(frame);
        if (j % 2 == 0)
            sheet.Frames.push_back(frame);
    }
    TMotionOptions options;
    options.HalfSteps = &halves;
    const TMotionField field = ComputeMotionField(sheet, kLayout, {}, false, options);
    auto centreU = [&](int f) {
        return field.U[static_cast<size_t>((f / 2) * 64 + 32) * 128 + static_cast<size_t>((f % 2) * 64 + 32)];
    };
    // Frame 0 has nothing before it: twice its half step.
    EXPECT_NEAR(centreU(0), 2 * (x(1) - x(0)) / 20, 1e-5);
    EXPECT_NEAR(centreU(1), (x(3) - x(1)) / 20, 1e-5);
    // Particle 1 spans half steps 3 to 5, particle 2 (as bright, on top of
    // it) twice its half step from 4 to 5: the texel takes their mean.
    EXPECT_NEAR(centreU(2), ((x(5) - x(3)) + 2 * (x(5) - x(4))) / 2 / 20, 1e-5);
    // Without half steps: on to the next sheet frame.
    const TMotionField chord = ComputeMotionField(sheet, kLayout, {}, false);
    EXPECT_NEAR(chord.U[static_cast<size_t>(32) * 128 + 96], (x(4) - x(2)) / 20, 1e-5);
}

// Smoothing blends vectors that differ within a cell and leaves a cell's
// one motion as it is, whatever its neighbour does.
TEST(MotionVectors, SmoothingStaysWithinTheCell) {
    TFrameList list;
    list.Scale = 1;
    // Cells 0 and 1 side by side: cell 0 shows two particles, left moving
    // up and right moving down, touching at the centre; cell 1 one moving
    // left. Each frame holds all three, those of the other cell unseen.
    for (int f = 0; f < 5; ++f) {
        TFrame frame;
        const float t = static_cast<float>(f);
        frame.Particles = {Particle(1, -5, -t, 10, 0), Particle(2, 5, t, 10, 0), Particle(3, -t, 0, 16, 0)};
        for (size_t i = 0; i < 3; ++i)
            if ((i == 2) != (f % 2 == 1))
                frame.Particles[i].A = 0;
        list.Frames.push_back(frame);
    }
    for (const float smoothing : {0.0f, 0.1f}) {
        SCOPED_TRACE(smoothing);
        TMotionOptions options;
        options.Smoothing = smoothing;
        const TMotionField field = ComputeMotionField(list, kLayout, {}, false, options);
        auto at = [&](int x, int y) { return static_cast<size_t>(y) * 128 + static_cast<size_t>(x); };
        // Cell 1 moves left as one, up to its edge beside cell 0.
        for (int x : {64, 80, 96, 127})
            EXPECT_NEAR(field.U[at(x, 32)], -1.0f / 20, 1e-5) << x;
        // Far from the seam in cell 0, each particle's own motion.
        EXPECT_NEAR(field.V[at(4, 32)], 1.0f / 20, 1e-5);
        EXPECT_NEAR(field.V[at(59, 32)], -1.0f / 20, 1e-5);
        // Two texels left of the seam: the upward particle's own, or mixed.
        const float v = field.V[at(30, 32)];
        if (smoothing == 0)
            EXPECT_NEAR(v, 1.0f / 20, 1e-5);
        else
            EXPECT_TRUE(v > 0 && v < 0.8f / 20) << v;
    }
}

TEST(MotionVectors, ScaleIsAPowerOfTwoAndEncodingCentresZero) {
    TMotionField field;
    field.Size = 1;
    field.U = {0.3f};
    field.V = {-0.3f};
    field.Covered = {1};
    field.MaxLength = 0.3f * std::sqrt(2.0f);
    const float scale = MotionScale(field);
    EXPECT_EQ(scale, 0.5f);
    const auto texels16 = EncodeMotionField(field, scale, false, 16);
    EXPECT_NEAR((texels16[0] / 65535.0 - 0.5) * 2 * scale, 0.3, 1.0 / 65535);
    EXPECT_NEAR((texels16[1] / 65535.0 - 0.5) * 2 * scale, -0.3, 1.0 / 65535);
    EXPECT_EQ(texels16[2], 0);
    EXPECT_EQ(texels16[3], 65535);
    const auto flipped = EncodeMotionField(field, scale, true, 8);
    EXPECT_NEAR((flipped[1] / 255.0 - 0.5) * 2 * scale, 0.3, 1.0 / 255);
    TMotionField still;
    still.Size = 1;
    EXPECT_EQ(MotionScale(still), 1.0f / 64);
}

TEST(MotionVectors, EncodedPngDecodesToTheSameTexels) {
    const std::vector<uint16_t> texels = {0, 65535, 0, 65535, 32768, 12345, 0, 65535,
                                          1, 2, 0, 65535, 65534, 32767, 0, 65535};
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        std::vector<uint16_t> expected = texels;
        if (bits == 8)
            for (uint16_t& t : expected)
                t &= 0xFF;
        const std::vector<uint8_t> png = EncodeMotionPng(expected, 2, bits);
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, png.data(), png.size());
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
        EXPECT_EQ(ihdr.bit_depth, bits);
        std::vector<uint16_t> decoded(16);
        if (bits == 16) {
            ASSERT_EQ(spng_decode_image(ctx, decoded.data(), decoded.size() * 2, SPNG_FMT_RGBA16, 0), 0);
        } else {
            std::vector<uint8_t> bytes(16);
            ASSERT_EQ(spng_decode_image(ctx, bytes.data(), bytes.size(), SPNG_FMT_RGBA8, 0), 0);
            decoded.assign(bytes.begin(), bytes.end());
        }
        spng_ctx_free(ctx);
        EXPECT_EQ(decoded, expected);
    }
}

// A frame drawn on the CPU as the sheet shows it: untextured additive
// squares, premultiplied RGBA.
TCellImage RenderCell(const TFrame& frame, int32_t cellPx) {
    TCellImage cell;
    cell.Width = cell.Height = cellPx;
    cell.Rgba.assign(static_cast<size_t>(cellPx) * cellPx * 4, 0);
    const float pxPerUnit = cellPx / UnitsPerCell;
    for (const TParticleState& p : frame.Particles) {
        const TParticlePlacement at(UnitsPerCell / 2, UnitsPerCell / 2, 1, p);
        ForEachParticleTexel(at, p, pxPerUnit, {0, 0, cellPx, cellPx}, [&](int x, int y, float u, float v, float, float) {
            // A soft round puff, so sampling between texels matters.
            const float r = std::hypot(u, v) / (p.Size / 2);
            const float a = std::max(0.0f, 1 - r * r) * p.A;
            float* t = &cell.Rgba[(static_cast<size_t>(y) * cellPx + x) * 4];
            t[0] += p.R * a;
            t[1] += p.G * a;
            t[2] += p.B * a;
            t[3] += a * a;
        });
    }
    return cell;
}

double Difference(const TCellImage& a, const TCellImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Rgba.size(); ++i)
        sum += std::fabs(a.Rgba[i] - b.Rgba[i]);
    return sum;
}

TEST(MotionVectors, BlendingAlongTheVectorsBeatsCrossFading) {
    // Three puffs moving apart and one turning: frame 0, frame 1 and the
    // true state half-way between them.
    auto at = [](float t) {
        TFrame frame;
        for (uint32_t i = 0; i < 3; ++i) {
            const float angle = static_cast<float>(i) * 2.1f;
            TParticleState p = Particle(i, std::cos(angle) * (1 + 2 * t), std::sin(angle) * (1 + 2 * t), 6 + 1.5f * t, 25 * t);
            frame.Particles.push_back(p);
        }
        return frame;
    };
    TFrameList list;
    list.Scale = 1;
    list.Frames = {at(0), at(1), at(2)};
    const TSheetLayout layout{1, 64, false, false, 0};
    // Each frame needs its own forward vectors: frame 0 -> 1 and 1 -> 2.
    TFrameList from1;
    from1.Scale = 1;
    from1.Frames = {at(1), at(2)};
    const TMotionField mv0 = ComputeMotionField(list, layout, {}, false);
    const TMotionField mv1 = ComputeMotionField(from1, layout, {}, false);
    const TPixelRect cell{0, 0, 64, 64};

    const TCellImage a = RenderCell(list.Frames[0], 64), b = RenderCell(list.Frames[1], 64);
    const TCellImage truth = RenderCell(at(0.5f), 64);
    TCellImage crossFade = a;
    for (size_t i = 0; i < a.Rgba.size(); ++i)
        crossFade.Rgba[i] = 0.5f * (a.Rgba[i] + b.Rgba[i]);
    const double fadeError = Difference(crossFade, truth);

    // Frame 1 taken along its own view back to frame 0 (negated, so it
    // points forward in time) ...
    TFrameList back;
    back.Scale = 1;
    back.Frames = {at(1), at(0)};
    TMotionField backward = ComputeMotionField(back, layout, {}, false);
    for (float& x : backward.U)
        x = -x;
    for (float& x : backward.V)
        x = -x;
    const double exactError =
        Difference(BlendAlongMotion(a, CellOfField(mv0, cell), b, CellOfField(backward, cell), 0.5f), truth);
    EXPECT_LT(exactError, 0.5 * fadeError) << "backward view " << exactError << ", cross-fading " << fadeError;
    // ... and as an engine does with the one map, frame 1's forward vectors.
    const double mapError =
        Difference(BlendAlongMotion(a, CellOfField(mv0, cell), b, CellOfField(mv1, cell), 0.5f), truth);
    EXPECT_LT(mapError, 0.55 * fadeError) << "map only " << mapError << ", cross-fading " << fadeError;
}

} // namespace
