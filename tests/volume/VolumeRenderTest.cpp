// The renderer on small volumes: Beer-Lambert through a uniform ball, the
// side a light comes from, the six-way maps of a mirrored volume, motion
// vectors of a blob carried at a known velocity; and whole runs: the same
// bytes on one thread and on two, and a cancelled run.
#include "volume/GasOperators.h"
#include "volume/Volumetric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace {

TVolumeFrameGrids EmptyGrids(TVoxelDims d) {
    TVolumeFrameGrids g;
    g.Dims = d;
    for (TVoxelGrid* f : {&g.Density, &g.Temperature, &g.Flame, &g.Fuel, &g.VelocityX, &g.VelocityY, &g.VelocityZ})
        *f = TVoxelGrid(d);
    return g;
}

// AValue in the cells whose centres lie within ARadius of (cx, cy, cz); with
// ASoftEdge the value falls to 0 over the cell across the surface, so that
// the trilinear field ends at the sphere itself and not at the cells' steps.
void AddBall(TVoxelGrid& g, float cx, float cy, float cz, float ARadius, float AValue = 1, bool ASoftEdge = false) {
    for (int32_t k = 0; k < g.Dims.Z; ++k)
        for (int32_t j = 0; j < g.Dims.Y; ++j)
            for (int32_t i = 0; i < g.Dims.X; ++i) {
                const float x = i + 0.5f - cx, y = j + 0.5f - cy, z = k + 0.5f - cz;
                const float r = std::sqrt(x * x + y * y + z * z);
                if (ASoftEdge)
                    g.At(i, j, k) = AValue * std::clamp(ARadius + 0.5f - r, 0.0f, 1.0f);
                else if (r <= ARadius)
                    g.At(i, j, k) = AValue;
            }
}

// A look without detail, so results follow from the grids alone.
TVolumeLook PlainLook() {
    TVolumeLook look;
    look.DetailAmplitude = 0;
    look.DetailContrast = 0;
    return look;
}

TEST(VolumeRender, UniformBallFollowsBeerLambert) {
    const float radius = 12, sigma = 0.12f;
    TVolumeFrameGrids g = EmptyGrids({32, 32, 32});
    AddBall(g.Density, 16, 16, 16, radius, 1, true);
    TVolumeLook look = PlainLook();
    look.Extinction = sigma;
    look.HeatExtinction = 0;
    const TVolumeCamera camera{16, 16, 32};
    TVolumeOutputs outputs;
    outputs.Normals = true;
    const TVolumeFrameImages img = RenderVolumeFrame(g, camera, look, outputs, 32, 32, nullptr);
    // Pixel (px, py) looks down x = px + 0.5, y = 31.5 - py.
    for (const auto& [px, py] : {std::pair{16, 16}, std::pair{21, 16}, std::pair{16, 7}, std::pair{25, 22}}) {
        const float x = px + 0.5f - 16, y = 31.5f - py - 16;
        const float chord = 2 * std::sqrt(std::max(0.0f, radius * radius - x * x - y * y));
        const float alpha = img.Color[(static_cast<size_t>(py) * 32 + px) * 4 + 3];
        SCOPED_TRACE(testing::Message() << "pixel " << px << "," << py);
        EXPECT_NEAR(-std::log(1 - alpha), sigma * chord, 0.04 * sigma * chord + 0.02);
    }
    // Outside the ball nothing shows.
    EXPECT_EQ(img.Color[(static_cast<size_t>(1) * 32 + 1) * 4 + 3], 0.0f);
    // Normals: towards the viewer in the middle, outwards at the rim.
    const float* middle = &img.Normals[(static_cast<size_t>(16) * 32 + 16) * 4];
    EXPECT_GT(middle[2] / middle[3], 0.9f);
    const float* right = &img.Normals[(static_cast<size_t>(16) * 32 + 27) * 4];
    EXPECT_GT(right[0] / right[3], 0.6f);
}

// The mean brightness of the colour's left and right halves.
void HalfBrightness(const TVolumeFrameImages& img, double& ALeft, double& ARight) {
    ALeft = ARight = 0;
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
            const float* c = &img.Color[(static_cast<size_t>(y) * img.Width + x) * 4];
            (x < img.Width / 2 ? ALeft : ARight) += c[0] + c[1] + c[2];
        }
}

TEST(VolumeRender, LightFromTheRightBrightensTheRightHalf) {
    TVolumeFrameGrids g = EmptyGrids({16, 16, 16});
    AddBall(g.Density, 8, 8, 8, 6, 2);
    TVolumeLook look = PlainLook();
    look.Light = {0, 0, 0.1f};  // from the right, in the image plane
    const TVolumeCamera camera{8, 8, 16};
    double left, right;
    HalfBrightness(RenderVolumeFrame(g, camera, look, {}, 16, 16, nullptr), left, right);
    EXPECT_GT(right, 1.5 * left);
    look.Light.AngleDeg = 180;  // and from the left, the other way round
    HalfBrightness(RenderVolumeFrame(g, camera, look, {}, 16, 16, nullptr), left, right);
    EXPECT_GT(left, 1.5 * right);
}

TEST(VolumeRender, RightMapOfAMirroredVolumeIsTheLeftMapOfTheOriginal) {
    const TVoxelDims d{16, 12, 14};
    TVolumeFrameGrids g = EmptyGrids(d), mirrored = EmptyGrids(d);
    AddBall(g.Density, 5, 6, 7, 4, 1.5f);
    AddBall(g.Density, 11, 4, 5, 3, 0.7f);
    AddBall(g.Temperature, 6, 7, 7, 2, 0.8f);
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                mirrored.Density.At(d.X - 1 - i, j, k) = g.Density.At(i, j, k);
                mirrored.Temperature.At(d.X - 1 - i, j, k) = g.Temperature.At(i, j, k);
            }
    const TVolumeCamera camera{8, 6, 16};
    TVolumeOutputs outputs;
    outputs.Lightmaps = true;
    const TVolumeLook look = PlainLook();
    const TVolumeFrameImages a = RenderVolumeFrame(g, camera, look, outputs, 16, 16, nullptr);
    const TVolumeFrameImages b = RenderVolumeFrame(mirrored, camera, look, outputs, 16, 16, nullptr);
    double lit = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const size_t at = (static_cast<size_t>(y) * 16 + x) * 4, mirror = (static_cast<size_t>(y) * 16 + 15 - x) * 4;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            ASSERT_NEAR(b.Rtb[mirror + 0], a.Lbf[at + 0], 1e-4f);  // right of the mirror, left of the original
            ASSERT_NEAR(b.Lbf[mirror + 0], a.Rtb[at + 0], 1e-4f);
            ASSERT_NEAR(b.Rtb[mirror + 1], a.Rtb[at + 1], 1e-4f);  // top, back, bottom, front: mirrored alike
            ASSERT_NEAR(b.Rtb[mirror + 2], a.Rtb[at + 2], 1e-4f);
            ASSERT_NEAR(b.Lbf[mirror + 1], a.Lbf[at + 1], 1e-4f);
            ASSERT_NEAR(b.Lbf[mirror + 2], a.Lbf[at + 2], 1e-4f);
            lit += a.Rtb[at];
        }
    // Not a mirror of nothing: the maps hold light, and right differs from left.
    EXPECT_GT(lit, 1.0);
    double differs = 0;
    for (size_t i = 0; i < a.Rtb.size(); i += 4)
        differs += std::fabs(a.Rtb[i] - a.Lbf[i]);
    EXPECT_GT(differs, 0.5);
}

TEST(VolumeRender, MotionVectorsOfABlobCarriedAtAKnownVelocity) {
    const TVoxelDims d{16, 16, 16};
    const float vx = 12, vy = -8, frameTime = 0.25f;
    TVolumeFrameGrids g = EmptyGrids(d);
    AddBall(g.Density, 7, 9, 8, 3, 1);
    g.VelocityX.Fill(vx);
    g.VelocityY.Fill(vy);
    TVolumeLook look = PlainLook();
    look.FrameTime = frameTime;
    look.CellWidth = 40;  // the frame's 32 pixels within a cell of 40
    const TVolumeCamera camera{8, 8, 16};
    TVolumeOutputs outputs;
    outputs.Motion = true;
    const TVolumeFrameImages now = RenderVolumeFrame(g, camera, look, outputs, 32, 32, nullptr);
    // Half a cell of the grid a pixel: the vector in cells of 40 pixels, v up.
    const float u = vx * frameTime * 2 / 40, v = vy * frameTime * 2 / 40;
    int32_t covered = 0;
    for (size_t i = 0; i < now.MotionU.size(); ++i)
        if (now.Color[i * 4 + 3] > 0) {
            ++covered;
            ASSERT_NEAR(now.MotionU[i], u, 1e-5f);
            ASSERT_NEAR(now.MotionV[i], v, 1e-5f);
        }
    EXPECT_GT(covered, 50);

    // The blob carried along that velocity for one frame's time moves its
    // image by the vector.
    TMacVelocity vel(d);
    vel.U.Fill(vx);
    vel.V.Fill(vy);
    TAdvectionScratch scratch;
    TVolumeFrameGrids next = g;
    for (int32_t s = 0; s < 4; ++s)
        AdvectMacCormack(TraceAdvection(vel, next.Density, frameTime / 4), next.Density, scratch);
    const TVolumeFrameImages later = RenderVolumeFrame(next, camera, look, outputs, 32, 32, nullptr);
    const auto centroid = [](const TVolumeFrameImages& img, double& cx, double& cy) {
        double m = 0;
        cx = cy = 0;
        for (int32_t y = 0; y < img.Height; ++y)
            for (int32_t x = 0; x < img.Width; ++x) {
                const double a = img.Color[(static_cast<size_t>(y) * img.Width + x) * 4 + 3];
                m += a;
                cx += a * x;
                cy += a * y;
            }
        cx /= m;
        cy /= m;
    };
    double x0, y0, x1, y1;
    centroid(now, x0, y0);
    centroid(later, x1, y1);
    EXPECT_NEAR((x1 - x0) / 40, u, 0.1 * std::fabs(u));
    EXPECT_NEAR(-(y1 - y0) / 40, v, 0.1 * std::fabs(v));
}

// A whole run small enough for a test: every output.
TVolumeRequest SmallRequest() {
    TVolumeRequest r;
    r.Voxels = 16;
    r.FrameCount = 4;
    r.FrameWidth = r.FrameHeight = 20;
    r.Outputs = {true, true, true, true};
    r.Seed = 7;
    return r;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(VolumeRun, OneThreadAndTwoGiveTheSameBytes) {
    TVolumeRequest one = SmallRequest(), two = SmallRequest();
    one.Threads = 1;
    two.Threads = 2;
    const TVolumeResult a = MakeVolumeFrames(one), b = MakeVolumeFrames(two);
    ASSERT_EQ(a.Frames.size(), 4u);
    ASSERT_EQ(b.Frames.size(), 4u);
    EXPECT_TRUE(SameBytes(a.TotalDensity, b.TotalDensity));
    double shown = 0;
    for (size_t f = 0; f < a.Frames.size(); ++f) {
        SCOPED_TRACE(f);
        const TVolumeFrameImages &x = a.Frames[f], &y = b.Frames[f];
        EXPECT_TRUE(SameBytes(x.Color, y.Color));
        EXPECT_TRUE(SameBytes(x.Rtb, y.Rtb));
        EXPECT_TRUE(SameBytes(x.Lbf, y.Lbf));
        EXPECT_TRUE(SameBytes(x.Emission, y.Emission));
        EXPECT_TRUE(SameBytes(x.Normals, y.Normals));
        EXPECT_TRUE(SameBytes(x.MotionU, y.MotionU));
        EXPECT_TRUE(SameBytes(x.MotionV, y.MotionV));
        for (size_t i = 3; i < x.Color.size(); i += 4)
            shown += x.Color[i];
    }
    EXPECT_GT(shown, 10.0);  // the frames show an explosion
    // Another seed, another explosion.
    TVolumeRequest other = SmallRequest();
    other.Seed = 8;
    EXPECT_FALSE(SameBytes(MakeVolumeFrames(other).Frames[2].Color, a.Frames[2].Color));
}

// The first frame shows the burst already lit (a first cell left empty
// makes the effect blink on), and any grid's in-between frames are those of
// the next grid down: frame 4k + 2 of 16 frames lies half-way between
// frames k and k + 1 of 4, which is what blending along the vectors is
// judged against.
TEST(VolumeRun, TheFirstFrameIsLitAndGridsShareTheirInBetweens) {
    TVolumeRequest coarse = SmallRequest(), fine = SmallRequest();
    fine.FrameCount = 16;
    const TVolumeSimulation a = SimulateVolume(coarse), b = SimulateVolume(fine);
    ASSERT_EQ(a.Animation.FrameCount(), 4);
    ASSERT_EQ(b.Animation.FrameCount(), 16);
    EXPECT_FALSE(a.Animation.VisibleBox(0).Empty());
    EXPECT_GT(a.Animation.TotalDensity(0), 0.0);
    float hottest = 0;
    for (float t : a.Animation.Frame(0).Temperature.Values)
        hottest = std::max(hottest, t);
    EXPECT_GT(hottest, 0.5f) << "the burst glows";
    for (int32_t k = 0; k + 1 < 4; ++k) {
        const float half = 0.5f * (a.Animation.Frame(k).Time + a.Animation.Frame(k + 1).Time);
        EXPECT_NEAR(b.Animation.Frame(4 * k + 2).Time, half, 1e-5f) << k;
        EXPECT_LT(a.Animation.Frame(k).Time, a.Animation.Frame(k + 1).Time);
    }
}

TEST(VolumeRun, CancelStopsTheRunAndReturnsNoFrames) {
    for (const TVolumePhase stopIn : {TVolumePhase::Simulating, TVolumePhase::Rendering}) {
        TVolumeRequest r = SmallRequest();
        int32_t calls = 0;
        int32_t lastDone = -1;
        r.Progress = [&](TVolumePhase phase, int32_t done, int32_t total) {
            EXPECT_LE(done, total);
            lastDone = done;
            ++calls;
            return !(phase == stopIn && done >= 2);
        };
        const TVolumeResult result = MakeVolumeFrames(r);
        EXPECT_TRUE(result.Cancelled);
        EXPECT_TRUE(result.Frames.empty());
        EXPECT_EQ(lastDone, 2);
        EXPECT_GT(calls, 2);
    }
}

TEST(VolumeRun, ProgressIsAskedWithinEachStepAndFrame) {
    // A cancel must be heard within a fraction of a second on a large
    // sheet: the callback comes between the parts of a step and between
    // bands of a frame's rows, not only once a step or a frame.
    TVolumeRequest r = SmallRequest();
    r.FrameHeight = 40;
    std::map<std::pair<TVolumePhase, int32_t>, int32_t> asked;
    r.Progress = [&](TVolumePhase phase, int32_t done, int32_t) {
        ++asked[{phase, done}];
        return true;
    };
    ASSERT_FALSE(MakeVolumeFrames(r).Cancelled);
    EXPECT_GE((asked[{TVolumePhase::Simulating, 3}]), 3);
    EXPECT_GE((asked[{TVolumePhase::Rendering, 1}]), 40 / 8);
}

} // namespace
