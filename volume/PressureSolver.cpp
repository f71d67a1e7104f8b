// Multigrid-preconditioned conjugate gradients on a box of cells. Every
// loop runs over z-slices in parallel; sums are taken per slice and added in
// order, so the result does not depend on the thread count.
#include "volume/PressureSolver.h"

#include "volume/VolumeParallel.h"

#include <cmath>
#include <vector>

namespace {

using TLevel = TPressureWorkspace::TLevel;

// The sum of the six neighbours of cell (i, j, k) in AValues; those outside
// the box are 0.
inline float NeighbourSum(const TVoxelDims& d, const float* v, int32_t i, int32_t j, int32_t k, size_t at) {
    // One step in y is a whole row and one step in z a whole slice: in a 4 x 3 x 2 box sy is 4 and
    // sz is 12. The index passed in must be the one for (i, j, k), as it is not checked against
    // them.
    const size_t sy = static_cast<size_t>(d.X), sz = sy * static_cast<size_t>(d.Y);
    float s = 0;
    if (i > 0) s += v[at - 1];
    if (i + 1 < d.X) s += v[at + 1];
    if (j > 0) s += v[at - sy];
    if (j + 1 < d.Y) s += v[at + sy];
    if (k > 0) s += v[at - sz];
    if (k + 1 < d.Z) s += v[at + sz];
    return s;
}

// AOut = Scale * stencil * AIn.
void ApplyOperator(const TLevel& l, const float* in, float* out) {
    // The two arrays must be different ones: a slice reads cells of the slices next to it while
    // other threads write theirs.
    ForEachSlice(l.Dims.Z, [&](int32_t k) {
        for (int32_t j = 0; j < l.Dims.Y; ++j)
            for (int32_t i = 0; i < l.Dims.X; ++i) {
                const size_t at = l.Index(i, j, k);
                // The diagonal stays 6 at the walls too, which is how the zero pressure outside
                // enters. For a field of ones with Scale 1, an inner cell gives 6 - 6 = 0 and a
                // corner cell of a larger box 6 - 3 = 3.
                out[at] = l.Scale * (6.0f * in[at] - NeighbourSum(l.Dims, in, i, j, k, at));
            }
    });
}

// One Gauss-Seidel sweep over the cells of one colour ((i + j + k) even or
// odd): cells of a colour have no neighbours of their own colour, so any
// order of them gives the same values.
void SmoothColour(TLevel& l, int32_t colour) {
    // Solving Scale * (6x - sum) = b for x gives (b + Scale * sum) / (6 * Scale), so the division
    // is done once here.
    const float invDiag = 1.0f / (6.0f * l.Scale);
    ForEachSlice(l.Dims.Z, [&](int32_t k) {
        // The start of i makes i + j + k + colour even, so colour 0 takes the even cells. With j =
        // 1, k = 0 and colour 0, i starts at 1.
        for (int32_t j = 0; j < l.Dims.Y; ++j)
            for (int32_t i = (j + k + colour) & 1; i < l.Dims.X; i += 2) {
                const size_t at = l.Index(i, j, k);
                // X is updated in place across threads; this works because the neighbours read
                // here are of the other colour, which this sweep does not write.
                l.X[at] = (l.B[at] + l.Scale * NeighbourSum(l.Dims, l.X.data(), i, j, k, at)) * invDiag;
            }
    });
}

// The levels belong to the caller and are held by reference, so they must outlive this object. Two
// objects on one set of levels must not run at once, since a cycle writes X, B and R.
class TMultigrid {
public:
    // The levels for ADims, made in ALevels unless they are there already.
    TMultigrid(TVoxelDims ADims, std::vector<TLevel>& ALevels) : Levels(ALevels) {
        // Comparing the finest level is enough, since the coarser ones follow from it. Old values
        // left in the arrays do no harm: Apply and Cycle overwrite them before reading.
        if (!Levels.empty() && Levels[0].Dims == ADims)
            return;
        Levels.clear();
        TVoxelDims d = ADims;
        float scale = 1;
        for (;;) {
            TLevel l;
            l.Dims = d;
            l.Scale = scale;
            l.X.assign(d.Count(), 0);
            l.B.assign(d.Count(), 0);
            l.R.assign(d.Count(), 0);
            Levels.push_back(std::move(l));
            // Halving ends when the longest side is 4 or less: 20 x 10 x 3 becomes 10 x 5 x 2, 5 x
            // 3 x 1 and 3 x 2 x 1, four levels in all.
            if (std::max({d.X, d.Y, d.Z}) <= 4)
                break;
            // Rounding up gives the last cell of an odd side a parent: 5 cells become 3, and cell
            // 4 belongs to coarse cell 2.
            d = {(d.X + 1) / 2, (d.Y + 1) / 2, (d.Z + 1) / 2};
            // A coarse face covers four fine faces and Restrict weighs by 1/8, so the coarse
            // stencil is 4/8 = 0.5 times the fine one.
            scale *= 0.5f;
        }
    }

    const TLevel& Fine() const { return Levels[0]; }

    // AOut = M^-1 AIn: one V-cycle from zero. Symmetric (each pre-smoothing
    // sweep is mirrored after), so it serves conjugate gradients.
    void Apply(const std::vector<float>& AIn, std::vector<float>& AOut) {
        // Both vectors must already have the fine level's size, as copying does not grow them.
        std::copy(AIn.begin(), AIn.end(), Levels[0].B.begin());
        Cycle(0);
        std::copy(Levels[0].X.begin(), Levels[0].X.end(), AOut.begin());
    }

private:
    // Fixed sweep counts, rather than a test on the residual, keep the preconditioner the same
    // linear operator in every iteration, which conjugate gradients rely on.
    static constexpr int32_t kSweeps = 2;
    static constexpr int32_t kCoarsestSweeps = 16;

    // Takes the right-hand side from this level's B and leaves the approximate solution in X. R
    // and the arrays of the coarser levels are overwritten on the way.
    void Cycle(size_t AIndex) {
        TLevel& l = Levels[AIndex];
        // Starting from zero makes the result depend on B alone; leftovers of an earlier cycle
        // would make the preconditioner change between calls.
        std::fill(l.X.begin(), l.X.end(), 0.0f);
        if (AIndex + 1 == Levels.size()) {
            // At most 4 x 4 x 4 cells remain here, so plain sweeps stand in for a direct solve.
            // The second loop runs the colours backwards to keep the whole symmetric.
            for (int32_t s = 0; s < kCoarsestSweeps; ++s) {
                SmoothColour(l, 0);
                SmoothColour(l, 1);
            }
            for (int32_t s = 0; s < kCoarsestSweeps; ++s) {
                SmoothColour(l, 1);
                SmoothColour(l, 0);
            }
            return;
        }
        for (int32_t s = 0; s < kSweeps; ++s) {
            SmoothColour(l, 0);
            SmoothColour(l, 1);
        }
        // R first receives the operator applied to X, and the loop below turns that into the
        // residual B - A X.
        ApplyOperator(l, l.X.data(), l.R.data());
        ForEachSlice(l.Dims.Z, [&](int32_t k) {
            for (int32_t j = 0; j < l.Dims.Y; ++j)
                for (int32_t i = 0; i < l.Dims.X; ++i) {
                    const size_t at = l.Index(i, j, k);
                    l.R[at] = l.B[at] - l.R[at];
                }
        });
        TLevel& c = Levels[AIndex + 1];
        Restrict(l, c);
        Cycle(AIndex + 1);
        Prolong(c, l);
        // The colours run in the opposite order to the sweeps before the coarse correction. The
        // same order on both sides would lose the symmetry.
        for (int32_t s = 0; s < kSweeps; ++s) {
            SmoothColour(l, 1);
            SmoothColour(l, 0);
        }
    }

    // The coarse right-hand side: the mean of the fine residuals a coarse
    // cell covers (fewer than eight at an odd edge).
    static void Restrict(const TLevel& f, TLevel& c) {
        ForEachSlice(c.Dims.Z, [&](int32_t k) {
            for (int32_t j = 0; j < c.Dims.Y; ++j)
                for (int32_t i = 0; i < c.Dims.X; ++i) {
                    float sum = 0;
                    for (int32_t dk = 0; dk < 2; ++dk)
                        for (int32_t dj = 0; dj < 2; ++dj)
                            for (int32_t di = 0; di < 2; ++di) {
                                const int32_t fi = 2 * i + di, fj = 2 * j + dj, fk = 2 * k + dk;
                                if (fi < f.Dims.X && fj < f.Dims.Y && fk < f.Dims.Z)
                                    sum += f.R[f.Index(fi, fj, fk)];
                            }
                    // The factor stays 1/8 at an odd edge, so absent cells count as 0: four cells
                    // of residual 4 give 2. This keeps the restriction an exact multiple of
                    // Prolong's transpose, which the symmetry needs.
                    c.B[c.Index(i, j, k)] = 0.125f * sum;
                }
        });
    }

    // Adds each coarse cell's correction to the fine cells it covers.
    static void Prolong(const TLevel& c, TLevel& f) {
        // Running over the fine cells lets each slice write its own cells, though two fine slices
        // read the same coarse one: fine cells 6 and 7 both take coarse cell 3.
        ForEachSlice(f.Dims.Z, [&](int32_t k) {
            for (int32_t j = 0; j < f.Dims.Y; ++j)
                for (int32_t i = 0; i < f.Dims.X; ++i)
                    f.X[f.Index(i, j, k)] += c.X[c.Index(i / 2, j / 2, k / 2)];
        });
    }

    std::vector<TLevel>& Levels;
};

// Products are summed in double, since a float sum over many cells would lose the small terms that
// the stopping test and step lengths depend on.
double Dot(const TLevel& l, const std::vector<float>& a, const std::vector<float>& b) {
    const size_t slice = static_cast<size_t>(l.Dims.X) * static_cast<size_t>(l.Dims.Y);
    return SumOverSlices(l.Dims.Z, [&](int32_t k) {
        double s = 0;
        const size_t from = static_cast<size_t>(k) * slice;
        for (size_t i = from; i < from + slice; ++i)
            s += static_cast<double>(a[i]) * static_cast<double>(b[i]);
        return s;
    });
}

// y += a * x, over the level's cells.
void AddScaled(const TLevel& l, std::vector<float>& y, float a, const std::vector<float>& x) {
    const size_t slice = static_cast<size_t>(l.Dims.X) * static_cast<size_t>(l.Dims.Y);
    ForEachSlice(l.Dims.Z, [&](int32_t k) {
        const size_t from = static_cast<size_t>(k) * slice;
        for (size_t i = from; i < from + slice; ++i)
            y[i] += a * x[i];
    });
}

} // namespace

// Builds the right-hand side, improves the pressure if the guess is not good enough, then
// subtracts its gradient however the iteration ended. An empty box returns at once with a default
// report, so Converged is false.
TPressureReport SolvePressure(TMacVelocity& AVelocity, const TVoxelGrid& AExpansion, TVoxelGrid& APressure,
                              const TPressureOptions& AOptions, const std::function<bool()>& AContinue,
                              TPressureWorkspace* AWork) {
    TPressureReport report;
    const TVoxelDims d = AVelocity.Cells();
    if (d.Count() == 0)
        return report;
    if (!(APressure.Dims == d))
        APressure = TVoxelGrid(d);
    TPressureWorkspace local;
    TPressureWorkspace& work = AWork ? *AWork : local;
    TMultigrid mg(d, work.Levels);
    const TLevel& fine = mg.Fine();
    // A source grid of any other size, an empty one included, counts as no expansion.
    const bool expands = AExpansion.Dims == d;

    // Resizing may leave values of an earlier solve in place; each of the five is written in full
    // before it is read.
    for (std::vector<float>* v : {&work.B, &work.R, &work.Z, &work.P, &work.AP})
        v->resize(d.Count());
    std::vector<float> &b = work.B, &r = work.R, &z = work.Z, &p = work.P, &ap = work.AP;
    std::vector<float>& x = APressure.Values;
    ForEachSlice(d.Z, [&](int32_t k) {
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                const size_t at = fine.Index(i, j, k);
                b[at] = (expands ? AExpansion.Values[at] : 0.0f) - CellDivergence(AVelocity, i, j, k);
            }
    });
    const double bNorm = std::sqrt(Dot(fine, b, b));
    ApplyOperator(fine, x.data(), r.data());
    ForEachSlice(d.Z, [&](int32_t k) {
        const size_t slice = static_cast<size_t>(d.X) * static_cast<size_t>(d.Y), from = static_cast<size_t>(k) * slice;
        for (size_t i = from; i < from + slice; ++i)
            r[i] = b[i] - r[i];
    });
    double rNorm = std::sqrt(Dot(fine, r, r));
    // With a right-hand side of zero there is nothing to be relative to, so 0 is reported instead
    // of dividing.
    report.InitialResidual = bNorm > 0 ? rNorm / bNorm : 0.0;
    report.FinalResidual = report.InitialResidual;
    const double target = static_cast<double>(AOptions.Tolerance) * bNorm;
    // For a zero right-hand side the exact pressure is 0, and a nonzero guess must be cleared or
    // its gradient would still disturb the velocity. A guess already within tolerance is kept,
    // with Iterations at 0.
    if (bNorm == 0 || rNorm <= target) {
        if (bNorm == 0)
            APressure.Fill(0);
        report.Converged = true;
    } else {
        mg.Apply(r, z);
        p = z;
        double rz = Dot(fine, r, z);
        for (report.Iterations = 1; report.Iterations <= AOptions.MaxIterations; ++report.Iterations) {
            ApplyOperator(fine, p.data(), ap.data());
            const double pap = Dot(fine, p, ap);
            // Written as a negation so that NaN stops the loop as well as zero or a negative
            // value; the pressure keeps its last good step.
            if (!(pap > 0))
                break;
            const float alpha = static_cast<float>(rz / pap);
            AddScaled(fine, x, alpha, p);
            // The residual follows the same step as the pressure, since b - A(x + alpha p) = r -
            // alpha A p, which saves applying the operator again.
            AddScaled(fine, r, -alpha, ap);
            rNorm = std::sqrt(Dot(fine, r, r));
            report.FinalResidual = rNorm / bNorm;
            if (rNorm <= target) {
                report.Converged = true;
                break;
            }
            // Asked after the convergence test, so a solve that has just finished is not reported
            // as cancelled.
            if (AContinue && !AContinue()) {
                report.Cancelled = true;
                break;
            }
            mg.Apply(r, z);
            const double rzNext = Dot(fine, r, z);
            // Needs the previous product, so rz may be replaced only after this line.
            const float beta = static_cast<float>(rzNext / rz);
            rz = rzNext;
            ForEachSlice(d.Z, [&](int32_t k) {
                const size_t slice = static_cast<size_t>(d.X) * static_cast<size_t>(d.Y),
                             from = static_cast<size_t>(k) * slice;
                for (size_t i = from; i < from + slice; ++i)
                    p[i] = z[i] + beta * p[i];
            });
        }
        // A loop that runs out leaves the counter one too high: with a limit of 60 it ends at 61.
        report.Iterations = std::min(report.Iterations, AOptions.MaxIterations);
    }

    // u -= grad p on every face, with p = 0 outside the box.
    const auto pAt = [&](int32_t i, int32_t j, int32_t k) {
        return (i < 0 || j < 0 || k < 0 || i >= d.X || j >= d.Y || k >= d.Z) ? 0.0f : APressure.At(i, j, k);
    };
    // There is one more face than cells along each axis, hence the extra slice; the tests inside
    // skip indices a component does not have. Slice k writes faces of index k alone, so threads do
    // not meet.
    ForEachSlice(d.Z + 1, [&](int32_t k) {
        for (int32_t j = 0; j <= d.Y; ++j)
            for (int32_t i = 0; i <= d.X; ++i) {
                // Face i lies between cells i - 1 and i. With a pressure of 2 in cell 0, face 0
                // loses 2 - 0, which drives gas out through the low side.
                if (k < d.Z && j < d.Y)
                    AVelocity.U.At(i, j, k) -= pAt(i, j, k) - pAt(i - 1, j, k);
                if (k < d.Z && i < d.X)
                    AVelocity.V.At(i, j, k) -= pAt(i, j, k) - pAt(i, j - 1, k);
                if (j < d.Y && i < d.X)
                    AVelocity.W.At(i, j, k) -= pAt(i, j, k) - pAt(i, j, k - 1);
            }
    });
    return report;
}
