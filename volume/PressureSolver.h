// Makes the gas incompressible: solves the pressure equation so that the
// velocity's divergence in every cell equals what combustion asks for (the
// expansion), then takes the pressure's gradient off the faces.
//
// The domain is open air: pressure is 0 just outside every side (Dirichlet),
// so gas may leave and expanding gas has somewhere to go. The equation,
// A p = expansion - div(u), with A the 7-point Laplacian (6 on the diagonal
// everywhere, -1 to each neighbour inside), is solved by conjugate gradients
// preconditioned with one geometric multigrid V-cycle (red-black
// Gauss-Seidel smoothing, restriction by averaging eight cells, piecewise
// constant prolongation, Galerkin-scaled coarse operators), until the
// residual's 2-norm is at most Tolerance times the right-hand side's. The
// residual is then exactly what remains of the divergence error after the
// projection, so the tolerance bounds it.
#pragma once

#include "volume/VoxelGrid.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TPressureOptions {
    float Tolerance = 1e-3f;      // relative 2-norm of the residual to stop at
    int32_t MaxIterations = 60;   // a solve that reaches it stops unconverged
};

struct TPressureReport {
    int32_t Iterations = 0;
    double InitialResidual = 0;   // ||b - A p0|| / ||b||, p0 the pressure handed in
    double FinalResidual = 0;     // ||b - A p|| / ||b||
    bool Converged = false;
    bool Cancelled = false;
};

// What a solve works in, kept between solves so that a run of steps on one
// grid allocates (and the system zeroes) its memory once.
struct TPressureWorkspace {
    // One level of the multigrid hierarchy: the operator is Scale times the
    // 7-point stencil with 6 on the diagonal.
    struct TLevel {
        TVoxelDims Dims;
        float Scale = 1;
        std::vector<float> X, B, R;
        size_t Index(int32_t i, int32_t j, int32_t k) const {
            return (static_cast<size_t>(k) * static_cast<size_t>(Dims.Y) + static_cast<size_t>(j)) *
                       static_cast<size_t>(Dims.X) +
                   static_cast<size_t>(i);
        }
    };
    std::vector<TLevel> Levels;
    std::vector<float> B, R, Z, P, AP;
};

// Projects AVelocity. APressure (cell-centred, the velocity's cells) is the
// first guess and receives the pressure; the last step's pressure is a good
// guess. AExpansion may be empty (no source). AContinue, when set, is asked
// between iterations; false stops the solve (the velocity is left projected
// as far as it got).
// AWork, when given, is reused from solve to solve.
TPressureReport SolvePressure(TMacVelocity& AVelocity, const TVoxelGrid& AExpansion, TVoxelGrid& APressure,
                              const TPressureOptions& AOptions, const std::function<bool()>& AContinue = {},
                              TPressureWorkspace* AWork = nullptr);
