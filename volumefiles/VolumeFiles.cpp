// The one source that sees the volume library's headers.
#include "volumefiles/VolumeFiles.h"

#include <openvdb/io/File.h>
#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <cmath>
#include <mutex>
#include <sstream>

namespace {

// Both public functions run this before anything else: the encoder creates its grids through the
// library's type registry, and the reader needs the same registry to rebuild grids from the type
// names stored in a file. The once flag makes concurrent first callers wait until a single
// registration has finished.
void InitializeLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
}

// A grid made by the library's own registry rather than here. Constructing
// one in this file would compile every virtual member of the grid and tree
// templates (their reading, writing, merging, ...) into it, and the file
// took 43 s to compile instead of 10, the longest job of either build. The
// background is the type's zero.
template <typename GridT>
typename GridT::Ptr Made() {
    // The registry looks the type up by name and hands back a base pointer, so the types must be
    // registered by now; an unregistered name throws.
    return openvdb::gridPtrCast<GridT>(openvdb::GridBase::createGrid(GridT::gridType()));
}

// Cell (i, j, k) of the frame's grid lies at index (i, j, k); the transform
// puts the grid's centre at the origin.
openvdb::math::Transform::Ptr TransformOf(const TVolumeFrameGrids& AGrids) {
    const double size = AGrids.VoxelSize;
    auto transform = openvdb::math::Transform::createLinearTransform(size);
    // Values sit at whole indices, so the middle of an axis is (Dims - 1) / 2, not Dims / 2. The
    // shift is applied after the scaling and is therefore in world units: with 48 cells of 0.25 it
    // is -5.875, which puts index 0 at -5.875 and index 47 at +5.875.
    transform->postTranslate(openvdb::Vec3d(-0.5 * (AGrids.Dims.X - 1) * size, -0.5 * (AGrids.Dims.Y - 1) * size,
                                            -0.5 * (AGrids.Dims.Z - 1) * size));
    return transform;
}

// AShown is only ever set here, never cleared, so successive calls with one array gather the union
// of their cells. It needs an entry for each value of AValues, in the same order.
openvdb::FloatGrid::Ptr ScalarGrid(const TVoxelGrid& AValues, const char* AName,
                                   const openvdb::math::Transform::Ptr& ATransform, std::vector<uint8_t>& AShown) {
    auto grid = Made<openvdb::FloatGrid>();
    grid->setName(AName);
    grid->setTransform(ATransform);
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    auto access = grid->getAccessor();
    const TVoxelDims d = AValues.Dims;
    for (int32_t k = 0; k < d.Z; ++k)
        for (int32_t j = 0; j < d.Y; ++j)
            for (int32_t i = 0; i < d.X; ++i) {
                const size_t at = AValues.Index(i, j, k);
                const float v = AValues.Values[at];
                // Cells below the threshold stay inactive and read as the zero background, which
                // keeps the tree sparse. The magnitude is compared, so strong negative values are
                // kept, while a NaN fails the test and is left out.
                if (std::fabs(v) >= VolumeFileThreshold) {
                    access.setValue(openvdb::Coord(i, j, k), v);
                    AShown[at] = 1;
                }
            }
    return grid;
}

} // namespace

std::vector<uint8_t> EncodeVolumeFile(const TVolumeFrameGrids& AGrids) {
    InitializeLibrary();
    const auto transform = TransformOf(AGrids);
    // Filled by the three scalar grids below and read by the velocity loop, which must therefore
    // come after them.
    std::vector<uint8_t> shown(AGrids.Dims.Count(), 0);
    openvdb::GridPtrVec grids;
    grids.push_back(ScalarGrid(AGrids.Density, VolumeFileGridNames[0], transform, shown));
    grids.push_back(ScalarGrid(AGrids.Temperature, VolumeFileGridNames[1], transform, shown));
    grids.push_back(ScalarGrid(AGrids.Flame, VolumeFileGridNames[2], transform, shown));

    // Velocity in sheet units per unit of time, where the gas shows.
    auto vel = Made<openvdb::Vec3SGrid>();
    vel->setName(VolumeFileGridNames[3]);
    vel->setTransform(transform);
    vel->setVectorType(openvdb::VEC_CONTRAVARIANT_RELATIVE);
    {
        auto access = vel->getAccessor();
        const TVoxelDims d = AGrids.Dims;
        // Turns cells per unit of time into sheet units: 8 cells at a voxel size of 0.25 become 2.
        const float scale = AGrids.VoxelSize;
        for (int32_t k = 0; k < d.Z; ++k)
            for (int32_t j = 0; j < d.Y; ++j)
                for (int32_t i = 0; i < d.X; ++i) {
                    // One index serves the flags and all three components, so these arrays must
                    // share the layout of the scalar fields.
                    const size_t at = AGrids.VelocityX.Index(i, j, k);
                    if (!shown[at])
                        continue;
                    access.setValue(openvdb::Coord(i, j, k),
                                    openvdb::Vec3s(AGrids.VelocityX.Values[at] * scale,
                                                   AGrids.VelocityY.Values[at] * scale,
                                                   AGrids.VelocityZ.Values[at] * scale));
                }
    }
    grids.push_back(vel);

    openvdb::MetaMap meta;
    meta.insertMeta("units", openvdb::StringMetadata("sheet units; vel: sheet units per unit of explosion time"));
    meta.insertMeta("time", openvdb::FloatMetadata(AGrids.Time));
    std::ostringstream out(std::ios::binary);
    openvdb::io::Stream(out).write(grids, meta);
    const std::string bytes = std::move(out).str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool ReadVolumeFile(const std::string& APath, TVolumeFileInfo& AInfo, std::string& AError) {
    InitializeLibrary();
    AInfo = {};
    try {
        openvdb::io::File file(APath);
        // False turns delayed loading off, so the values are read in full and do not depend on the
        // file once it is closed.
        file.open(false);
        const openvdb::MetaMap::Ptr meta = file.getMetadata();
        // Null when the entry is absent or is not a string; Units then keeps its default.
        if (const auto units = meta->getMetadata<openvdb::StringMetadata>("units"))
            AInfo.Units = units->value();
        const openvdb::GridPtrVecPtr grids = file.getGrids();
        file.close();
        for (const openvdb::GridBase::Ptr& base : *grids) {
            TVolumeFileGrid g;
            g.Name = base->getName();
            g.Class = openvdb::GridBase::gridClassToString(base->getGridClass());
            const openvdb::Vec3d size = base->voxelSize();
            const openvdb::Vec3d origin = base->indexToWorld(openvdb::Vec3d(0, 0, 0));
            for (int c = 0; c < 3; ++c) {
                g.VoxelSize[c] = size[c];
                g.Origin[c] = origin[c];
            }
            g.ActiveCells = base->activeVoxelCount();
            if (const auto scalar = openvdb::gridPtrCast<openvdb::FloatGrid>(base)) {
                for (auto it = scalar->cbeginValueOn(); it; ++it) {
                    // An active value may be a tile standing for a whole block, so it is weighted
                    // by its voxels: an 8 x 8 x 8 tile of 0.5 adds 256.
                    g.Sum += double(*it) * double(it.getVoxelCount());
                    g.Max = std::max(g.Max, double(std::fabs(*it)));
                }
            } else if (const auto vector = openvdb::gridPtrCast<openvdb::Vec3SGrid>(base)) {
                g.Components = 3;
                for (auto it = vector->cbeginValueOn(); it; ++it) {
                    const openvdb::Vec3s v = *it;
                    // Components are summed with their signs, so opposite flows cancel: (1, -1, 0)
                    // adds 0 here, yet counts as about 1.41 for Max.
                    g.Sum += (double(v[0]) + v[1] + v[2]) * double(it.getVoxelCount());
                    g.Max = std::max(g.Max, double(v.length()));
                }
            } else {
                // Zero components marks a grid of some other value type, listed without its values
                // being examined.
                g.Components = 0;
            }
            AInfo.Grids.push_back(std::move(g));
        }
    } catch (const std::exception& e) {
        // The library's own exceptions derive from std::exception, so a missing or malformed file
        // ends here. AInfo may already hold the units and some grids.
        AError = e.what();
        return false;
    }
    return true;
}
