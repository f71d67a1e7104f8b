/*
 * Packs simulated gas frames into 16-bit integers and opens them again as float grids. Add finds
 * the largest magnitude of each field, derives the stored box and the scales from it, and
 * quantises; Frame multiplies back and leaves zeros outside the box. Both walk the box with x
 * fastest, then y, then z, and use the same field order, so a change to one needs the same change
 * in the other. The column sums and the total are taken from the floats before packing, so queries
 * on them need no unpacking.
 */
#include "volume/VolumeAnimation.h"

#include "volume/VolumeParallel.h"

#include <cmath>

// Blends the eight surrounding cells for six interleaved channels at once, first along x, then y,
// then z. The grid must hold at least one cell.
void TDetailCoords::Sample(float x, float y, float z, float AOut[6]) const {
    // Half-fine cell (i, j, k) is centred on (2i + 1, 2j + 1, 2k + 1).
    const TTrilinear t = LocateTrilinear(Dims, 0.5f * x - 0.5f, 0.5f * y - 0.5f, 0.5f * z - 0.5f);
    const size_t sy = static_cast<size_t>(Dims.X), sz = sy * static_cast<size_t>(Dims.Y);
    const float* v = Values.data() + (static_cast<size_t>(t.K0) * sz + static_cast<size_t>(t.J0) * sy + t.I0) * 6;
    // Steps in floats to the next cell along each axis: in a 10 x 8 grid, unit steps give 6, 60
    // and 480. A step of 0 makes both ends of a blend the same cell.
    const size_t dx = t.Di * 6, dy = t.Dj * sy * 6, dz = t.Dk * sz * 6;
    for (int32_t n = 0; n < 6; ++n) {
        const float* p = v + n;
        const float a = p[0] + (p[dx] - p[0]) * t.Fx, b = p[dy] + (p[dy + dx] - p[dy]) * t.Fx;
        const float d = p[dz] + (p[dz + dx] - p[dz]) * t.Fx, e = p[dz + dy] + (p[dz + dy + dx] - p[dz + dy]) * t.Fx;
        const float lower = a + (b - a) * t.Fy, upper = d + (e - d) * t.Fy;
        AOut[n] = lower + (upper - lower) * t.Fz;
    }
}

namespace {

// Below this share of the frame's largest value a cell holds nothing to keep.
constexpr float kNegligible = 1e-4f;
// A cell shows when its smoke or heat is above this.
constexpr float kVisibleDensity = 0.04f, kVisibleHeat = 0.15f;

// The first cell has to replace the empty box. Its default low corner is 0, so taking minima
// against it would stretch a box starting at cell 5 back to the origin.
void Grow(TVoxelBox& b, int32_t i, int32_t j, int32_t k) {
    if (b.Empty()) {
        b = {i, j, k, i, j, k};
        return;
    }
    b.LowX = std::min(b.LowX, i);
    b.LowY = std::min(b.LowY, j);
    b.LowZ = std::min(b.LowZ, k);
    b.HighX = std::max(b.HighX, i);
    b.HighY = std::max(b.HighY, j);
    b.HighZ = std::max(b.HighZ, k);
}

} // namespace

void TVolumeAnimation::Add(const TVolumeFrameGrids& AGrids) {
    TPacked p;
    p.Time = AGrids.Time;
    // The order matters: 0 to 3 are stored unsigned, 4 to 6 signed, and Scale is indexed the same
    // way.
    const TVoxelGrid* fields[7] = {&AGrids.Density,   &AGrids.Temperature, &AGrids.Flame,    &AGrids.Fuel,
                                   &AGrids.VelocityX, &AGrids.VelocityY,   &AGrids.VelocityZ};
    // Magnitudes are taken because velocities have both signs.
    float largest[7] = {};
    for (int32_t f = 0; f < 7; ++f)
        for (float v : fields[f]->Values)
            largest[f] = std::max(largest[f], std::fabs(v));
    for (int32_t k = 0; k < Dims.Z; ++k)
        for (int32_t j = 0; j < Dims.Y; ++j)
            for (int32_t i = 0; i < Dims.X; ++i) {
                const size_t at = AGrids.Density.Index(i, j, k);
                bool keep = false;
                // Velocity has no say here, so moving air without gas is not stored. With a
                // largest density of 2, a cell counts from just above 0.0002; the strict
                // comparison keeps a field of zeros from keeping everything.
                for (int32_t f = 0; f < 4; ++f)
                    keep = keep || fields[f]->Values[at] > kNegligible * largest[f];
                if (keep)
                    Grow(p.Kept, i, j, k);
                // These limits are absolute, unlike the relative ones above, so a faint frame can
                // have a stored box and yet no visible one.
                if (AGrids.Density.Values[at] > kVisibleDensity || AGrids.Temperature.Values[at] > kVisibleHeat)
                    Grow(p.Visible, i, j, k);
            }
    p.ColumnDensity.assign(static_cast<size_t>(Dims.X) * static_cast<size_t>(Dims.Y), 0.0f);
    p.ColumnHeat.assign(p.ColumnDensity.size(), 0.0f);
    // Split by y rather than z: a column adds up over z, so z-slices would write the same sums
    // from several threads.
    ForEachSlice(Dims.Y, [&](int32_t j) {
        for (int32_t k = 0; k < Dims.Z; ++k)
            for (int32_t i = 0; i < Dims.X; ++i) {
                const size_t at = AGrids.Density.Index(i, j, k), column = static_cast<size_t>(j) * Dims.X + i;
                p.ColumnDensity[column] += std::max(AGrids.Density.Values[at], 0.0f);
                p.ColumnHeat[column] += std::max(AGrids.Temperature.Values[at], 0.0f);
            }
    });
    // Summed from the raw values, so negative densities count here, while the column sums take
    // them as 0.
    p.TotalDensity = SumOverSlices(Dims.Z, [&](int32_t k) {
        double s = 0;
        for (int32_t j = 0; j < Dims.Y; ++j)
            for (int32_t i = 0; i < Dims.X; ++i)
                s += AGrids.Density.At(i, j, k);
        return s;
    });
    // A frame without gas stores no cells and keeps its scales at 0; Frame then returns zero
    // fields.
    if (!p.Kept.Empty()) {
        // One cell more on every side, so trilinear lookups at the edge of
        // the gas see the velocity that carries it.
        p.Kept = {std::max(p.Kept.LowX - 1, 0), std::max(p.Kept.LowY - 1, 0), std::max(p.Kept.LowZ - 1, 0),
                  std::min(p.Kept.HighX + 1, Dims.X - 1), std::min(p.Kept.HighY + 1, Dims.Y - 1),
                  std::min(p.Kept.HighZ + 1, Dims.Z - 1)};
        // The largest value maps to the end of the integer range. With a largest temperature of 2,
        // a value of 2 is stored as 65535 and 0.5 as 16384. A field of zeros gets scale 0, which
        // the loops below test before dividing.
        for (int32_t f = 0; f < 7; ++f)
            p.Scale[f] = largest[f] > 0 ? largest[f] / (f < 4 ? 65535.0f : 32767.0f) : 0.0f;
        const TVoxelBox& b = p.Kept;
        const size_t cells = static_cast<size_t>(b.HighX - b.LowX + 1) * static_cast<size_t>(b.HighY - b.LowY + 1) *
                             static_cast<size_t>(b.HighZ - b.LowZ + 1);
        p.Scalars.resize(cells * 4);
        p.Velocity.resize(cells * 3);
        size_t n = 0;
        for (int32_t k = b.LowZ; k <= b.HighZ; ++k)
            for (int32_t j = b.LowY; j <= b.HighY; ++j)
                for (int32_t i = b.LowX; i <= b.HighX; ++i, ++n) {
                    const size_t at = AGrids.Density.Index(i, j, k);
                    // The clamp turns negative scalars into 0 and stops a quotient rounded
                    // slightly above 65535 from wrapping round to a small number.
                    for (int32_t f = 0; f < 4; ++f)
                        p.Scalars[n * 4 + f] = p.Scale[f] > 0 ? static_cast<uint16_t>(std::lround(std::clamp(
                                                                    fields[f]->Values[at] / p.Scale[f], 0.0f, 65535.0f)))
                                                              : 0;
                    for (int32_t f = 0; f < 3; ++f)
                        p.Velocity[n * 3 + f] = p.Scale[4 + f] > 0
                                                    ? static_cast<int16_t>(std::lround(std::clamp(
                                                          fields[4 + f]->Values[at] / p.Scale[4 + f], -32767.0f, 32767.0f)))
                                                    : 0;
                }
    }
    // The detail grid is stored whole, not cut to the kept box.
    p.DetailDims = AGrids.Detail.Dims;
    p.Detail.resize(AGrids.Detail.Values.size());
    for (int32_t k = 0; k < p.DetailDims.Z; ++k)
        for (int32_t j = 0; j < p.DetailDims.Y; ++j)
            for (int32_t i = 0; i < p.DetailDims.X; ++i) {
                const size_t at = ((static_cast<size_t>(k) * p.DetailDims.Y + j) * p.DetailDims.X + i) * 6;
                // A detail cell spans two gas cells, so cell 3 is centred at 7 in the gas' grid
                // space.
                const float centre[3] = {2.0f * i + 1, 2.0f * j + 1, 2.0f * k + 1};
                // Both generations are stored relative to the same centre, hence c % 3. An offset
                // of 1.5 cells becomes 384; offsets beyond about 128 cells either way are clamped.
                for (size_t c = 0; c < 6; ++c)
                    p.Detail[at + c] = static_cast<int16_t>(
                        std::lround(std::clamp((AGrids.Detail.Values[at + c] - centre[c % 3]) * 256.0f, -32767.0f, 32767.0f)));
            }
    p.WeightA = AGrids.Detail.WeightA;
    p.WeightB = AGrids.Detail.WeightB;
    Frames.push_back(std::move(p));
}

TVolumeFrameGrids TVolumeAnimation::Frame(int32_t AFrame) const {
    TVolumeFrameGrids g;
    Frame(AFrame, g);
    return g;
}

// Every part of the target is overwritten or resized, so a grid set used for another frame can be
// passed in again.
void TVolumeAnimation::Frame(int32_t AFrame, TVolumeFrameGrids& g) const {
    const TPacked& p = Frames[static_cast<size_t>(AFrame)];
    g.Time = p.Time;
    g.VoxelSize = VoxelSize;
    g.Dims = Dims;
    TVoxelGrid* fields[7] = {&g.Density, &g.Temperature, &g.Flame, &g.Fuel, &g.VelocityX, &g.VelocityY, &g.VelocityZ};
    for (TVoxelGrid* f : fields) {
        // Reused grids must be cleared, because the loop below writes only the cells inside the
        // stored box.
        if (f->Dims == Dims)
            f->Fill(0);
        else
            *f = TVoxelGrid(Dims);
        f->ZeroOutside = false;
    }
    if (!p.Kept.Empty()) {
        const TVoxelBox& b = p.Kept;
        const size_t row = static_cast<size_t>(b.HighX - b.LowX + 1);
        const size_t rows = static_cast<size_t>(b.HighY - b.LowY + 1);
        ForEachSlice(b.HighZ - b.LowZ + 1, [&](int32_t dk) {
            const int32_t k = b.LowZ + dk;
            // The position in the packed arrays is computed from the slice, not carried over, so
            // slices can be opened in parallel. With rows of 10 cells and 5 rows, slice 2 starts
            // at 100.
            size_t n = static_cast<size_t>(dk) * rows * row;
            for (int32_t j = b.LowY; j <= b.HighY; ++j)
                for (int32_t i = b.LowX; i <= b.HighX; ++i, ++n) {
                    const size_t at = g.Density.Index(i, j, k);
                    for (int32_t f = 0; f < 4; ++f)
                        fields[f]->Values[at] = p.Scalars[n * 4 + f] * p.Scale[f];
                    for (int32_t f = 0; f < 3; ++f)
                        fields[4 + f]->Values[at] = p.Velocity[n * 3 + f] * p.Scale[4 + f];
                }
        });
    }
    g.Detail.Dims = p.DetailDims;
    g.Detail.Values.resize(p.Detail.size());
    for (int32_t k = 0; k < p.DetailDims.Z; ++k)
        for (int32_t j = 0; j < p.DetailDims.Y; ++j)
            for (int32_t i = 0; i < p.DetailDims.X; ++i) {
                const size_t at = ((static_cast<size_t>(k) * p.DetailDims.Y + j) * p.DetailDims.X + i) * 6;
                // Must match the centre used in Add: a stored 384 is 1.5 cells, which for cell 3
                // gives back 7 + 1.5 = 8.5.
                const float centre[3] = {2.0f * i + 1, 2.0f * j + 1, 2.0f * k + 1};
                for (size_t c = 0; c < 6; ++c)
                    g.Detail.Values[at + c] = centre[c % 3] + p.Detail[at + c] / 256.0f;
            }
    g.Detail.WeightA = p.WeightA;
    g.Detail.WeightB = p.WeightB;
}

// Returns the bounding box of the columns that qualify, so columns inside it may still fall short.
// If none does, the box stays empty.
TVoxelBox TVolumeAnimation::OpaqueColumns(int32_t AFrame, float AExtinction, float AHeatExtinction, float ADepth) const {
    const TPacked& p = Frames[static_cast<size_t>(AFrame)];
    TVoxelBox box;
    for (int32_t j = 0; j < Dims.Y; ++j)
        for (int32_t i = 0; i < Dims.X; ++i) {
            const size_t column = static_cast<size_t>(j) * Dims.X + i;
            // A cell counts as one unit of path. With extinctions 0.5 and 0.1 and column sums 6
            // and 10, the depth is 3 + 1 = 4.
            if (AExtinction * p.ColumnDensity[column] + AHeatExtinction * p.ColumnHeat[column] >= ADepth)
                Grow(box, i, j, 0);
        }
    return box;
}

// Counts the elements in use, not the capacity the vectors have reserved: two bytes for each
// packed integer and four for each column sum.
size_t TVolumeAnimation::MemoryBytes() const {
    size_t bytes = 0;
    for (const TPacked& p : Frames)
        bytes += sizeof(TPacked) + p.Scalars.size() * 2 + p.Velocity.size() * 2 + p.Detail.size() * 2 +
                 (p.ColumnDensity.size() + p.ColumnHeat.size()) * 4;
    return bytes;
}
