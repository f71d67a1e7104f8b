// The gas' operators on grids of a few cells: the pressure solve leaves no
// more divergence error than its tolerance, MacCormack advection keeps the
// smoke it carries, hot gas rises, and a frame between two steps shows the
// gas between them.
#include "volume/GasSimulation.h"
#include "volume/PressureSolver.h"
#include "volume/VolumeParallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tbb/task_arena.h>

namespace {

// A velocity with every face set from a fixed sequence: plenty of divergence.
TMacVelocity RoughVelocity(TVoxelDims d) {
    TMacVelocity v(d);
    uint32_t x = 12345;
    const auto next = [&] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / 16777216.0f * 2 - 1;
    };
    for (TVoxelGrid* g : {&v.U, &v.V, &v.W})
        for (float& f : g->Values)
            f = 5 * next();
    return v;
}

double Norm2(const std::vector<float>& v) {
    double s = 0;
    for (float f : v)
        s += static_cast<double>(f) * f;
    return std::sqrt(s);
}

TEST(PressureSolve, LeavesDivergenceBelowTolerance) {
    struct TCase {
        TVoxelDims Dims;
        float Tolerance;
    };
    for (const TCase& c : {TCase{{8, 8, 8}, 1e-3f}, TCase{{12, 10, 14}, 1e-5f}, TCase{{5, 3, 7}, 1e-4f}, TCase{{2, 2, 2}, 1e-4f}}) {
        SCOPED_TRACE(testing::Message() << c.Dims.X << "x" << c.Dims.Y << "x" << c.Dims.Z);
        TMacVelocity vel = RoughVelocity(c.Dims);
        // Combustion's expansion: a source in one corner.
        TVoxelGrid expansion(c.Dims);
        expansion.At(0, 0, 0) = 7;
        expansion.At(c.Dims.X - 1, 1 % c.Dims.Y, 0) = 3;
        std::vector<float> before(c.Dims.Count());
        for (int32_t k = 0; k < c.Dims.Z; ++k)
            for (int32_t j = 0; j < c.Dims.Y; ++j)
                for (int32_t i = 0; i < c.Dims.X; ++i)
                    before[expansion.Index(i, j, k)] = expansion.At(i, j, k) - CellDivergence(vel, i, j, k);
        TVoxelGrid pressure;
        TPressureOptions options;
        options.Tolerance = c.Tolerance;
        const TPressureReport report = SolvePressure(vel, expansion, pressure, options);
        EXPECT_TRUE(report.Converged);
        EXPECT_LT(report.Iterations, options.MaxIterations);
        std::vector<float> after(c.Dims.Count());
        for (int32_t k = 0; k < c.Dims.Z; ++k)
            for (int32_t j = 0; j < c.Dims.Y; ++j)
                for (int32_t i = 0; i < c.Dims.X; ++i)
                    after[expansion.Index(i, j, k)] = expansion.At(i, j, k) - CellDivergence(vel, i, j, k);
        // The error left is the solver's residual, which it brought below
        // the tolerance (float rounding in the faces' update aside).
        EXPECT_LE(Norm2(after) / Norm2(before), 1.05 * c.Tolerance);
        EXPECT_NEAR(Norm2(after) / Norm2(before), report.FinalResidual, 0.05 * c.Tolerance + 1e-6);
    }
}

TEST(PressureSolve, ConvergesInFewIterationsOnALargerGrid) {
    // Multigrid preconditioning: the count barely grows with the grid.
    for (int32_t n : {16, 32}) {
        TMacVelocity vel = RoughVelocity({n, n, n});
        TVoxelGrid pressure;
        const TPressureReport report = SolvePressure(vel, TVoxelGrid(), pressure, TPressureOptions{1e-4f, 60});
        EXPECT_TRUE(report.Converged) << n;
        EXPECT_LE(report.Iterations, 20) << n;
    }
}

// A velocity turning about the grid's z axis through its middle: u depends
// on y alone and v on x alone, so it has no divergence.
TMacVelocity Whirl(TVoxelDims d, float AOmega) {
    TMacVelocity v(d);
    const float cx = 0.5f * d.X, cy = 0.5f * d.Y;
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i <= d.X; ++i)
                v.U.At(i, j, k) = -AOmega * (static_cast<float>(j) + 0.5f - cy);
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j <= d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i)
                v.V.At(i, j, k) = AOmega * (static_cast<float>(i) + 0.5f - cx);
    return v;
}

double Total(const TVoxelGrid& g) {
    double s = 0;
    for (float f : g.Values)
        s += f;
    return s;
}

TEST(Advection, MacCormackKeepsTheSmokeItCarries) {
    // A soft ball of smoke off the axis of a whirl, carried a quarter turn
    // in twenty steps with nothing dissipating it: the total stays within
    // 1%, no value leaves the range it started in, and the peak keeps far
    // more than a first-order step leaves of it (0.54).
    const TVoxelDims d{24, 24, 12};
    const TMacVelocity vel = Whirl(d, 1.0f);
    TVoxelGrid smoke(d);
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                const float x = i + 0.5f - 17, y = j + 0.5f - 12, z = k + 0.5f - 6;
                const float r = std::sqrt(x * x + y * y + z * z) / 5;
                smoke.At(i, j, k) = r < 1 ? 0.5f + 0.5f * std::cos(3.14159265f * r) : 0.0f;
            }
    const double total = Total(smoke);
    const float dt = (3.14159265f / 2) / 20;
    TAdvectionScratch scratch;
    for (int32_t s = 0; s < 20; ++s)
        AdvectMacCormack(TraceAdvection(vel, smoke, dt), smoke, scratch, true);
    EXPECT_NEAR(Total(smoke) / total, 1.0, 0.01);
    float peak = 0;
    for (float f : smoke.Values) {
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
        peak = std::max(peak, f);
    }
    EXPECT_GT(peak, 0.65f);
    // A quarter turn anticlockwise takes the ball from (17, 12) to (12, 17).
    double mx = 0, my = 0, m = 0;
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                m += smoke.At(i, j, k);
                mx += smoke.At(i, j, k) * (i + 0.5);
                my += smoke.At(i, j, k) * (j + 0.5);
            }
    EXPECT_NEAR(mx / m, 12.0, 0.5);
    EXPECT_NEAR(my / m, 17.0, 0.5);
}

TEST(GasStep, HotGasRises) {
    const TVoxelDims d{12, 16, 12};
    TGasState gas(d);
    for (int32_t k = 4; k < 8; ++k)
        for (int32_t j = 3; j < 7; ++j)
            for (int32_t i = 4; i < 8; ++i)
                gas.Temperature.At(i, j, k) = 1;
    const auto heightOfHeat = [&] {
        double m = 0, my = 0;
        for (int32_t k = 0; k < d.Z; ++k)
            for (int32_t j = 0; j < d.Y; ++j)
                for (int32_t i = 0; i < d.X; ++i) {
                    m += gas.Temperature.At(i, j, k);
                    my += gas.Temperature.At(i, j, k) * (j + 0.5);
                }
        return my / m;
    };
    const double start = heightOfHeat();
    TGasParameters params;
    params.Dt = 0.02f;
    params.Lift = 200;
    params.Cooling = 0;
    params.Radiation = 0;
    for (int32_t s = 0; s < 10; ++s)
        ASSERT_TRUE(StepGas(gas, {}, params));
    EXPECT_GT(heightOfHeat(), start + 1.0);
    float u, v, w;
    gas.Velocity.AtCentre(6, 6, 6, u, v, w);
    EXPECT_GT(v, 0.0f);
    EXPECT_GT(v, 5 * std::fabs(u));
}

TEST(GasFrames, AFrameBetweenTwoStepsShowsTheGasBetweenThem) {
    // A ball of smoke carried along x at 2 cells a step by a uniform flow,
    // its heat halved by the step. A frame a quarter and half-way through
    // the step has the ball a quarter and half-way along, as much smoke,
    // the heat between, and the detail coordinates carried that far (they
    // start where their cells lie) with the weights of the frame's time.
    const TVoxelDims d{24, 12, 12};
    TGasParameters params;
    params.Dt = 0.01f;
    params.DetailPeriod = 0.25f;
    constexpr float kSpeed = 200, kStart = 8;
    TGasState after(d);
    after.Time = 0.04f + params.Dt;
    for (float& u : after.Velocity.U.Values)
        u = kSpeed;
    TGasKeyframe before;
    KeepGas(after, before);
    before.Time = 0.04f;
    const auto ball = [&](TVoxelGrid& smoke, TVoxelGrid& heat, float centre, float hot) {
        for (int32_t k = 0; k < d.Z; ++k)
            for (int32_t j = 0; j < d.Y; ++j)
                for (int32_t i = 0; i < d.X; ++i) {
                    const float x = i + 0.5f - centre, y = j + 0.5f - 6, z = k + 0.5f - 6;
                    const float r = std::sqrt(x * x + y * y + z * z) / 4;
                    smoke.At(i, j, k) = r < 1 ? 0.5f + 0.5f * std::cos(3.14159265f * r) : 0.0f;
                    heat.At(i, j, k) = hot * smoke.At(i, j, k);
                }
    };
    ball(before.Density, before.Temperature, kStart, 2);
    ball(after.Density, after.Temperature, kStart + kSpeed * params.Dt, 1);
    const double total = Total(before.Density);
    const auto centreOf = [&](const TVoxelGrid& g) {
        double m = 0, mx = 0;
        for (int32_t k = 0; k < d.Z; ++k)
            for (int32_t j = 0; j < d.Y; ++j)
                for (int32_t i = 0; i < d.X; ++i) {
                    m += g.At(i, j, k);
                    mx += g.At(i, j, k) * (i + 0.5);
                }
        return mx / m;
    };
    TVolumeFrameGrids frame;
    for (const float share : {0.25f, 0.5f}) {
        SCOPED_TRACE(share);
        SnapshotBetween(before, after, share, params, 1.0f, frame);
        EXPECT_FLOAT_EQ(frame.Time, before.Time + share * params.Dt);
        EXPECT_NEAR(centreOf(frame.Density), kStart + share * kSpeed * params.Dt, 0.05);
        EXPECT_NEAR(Total(frame.Density) / total, 1.0, 0.01);
        EXPECT_NEAR(Total(frame.Temperature) / total, 2 - share, 0.03);
        EXPECT_NEAR(frame.VelocityX.At(12, 6, 6), kSpeed, 1e-3);
        float rest[6];
        frame.Detail.Sample(11, 7, 5, rest);
        EXPECT_NEAR(rest[0], 11 - share * kSpeed * params.Dt, 0.01);
        EXPECT_NEAR(rest[3], 11 - share * kSpeed * params.Dt, 0.01);
        EXPECT_NEAR(rest[1], 7, 1e-4);
        // A quarter of a period after A's start, a quarter before B's.
        const float age = frame.Time / params.DetailPeriod;
        EXPECT_NEAR(frame.Detail.WeightA, 1 - std::fabs(2 * (age - std::floor(age)) - 1), 1e-5);
        EXPECT_NEAR(frame.Detail.WeightA + frame.Detail.WeightB, 1, 1e-5);
    }
}

} // namespace
