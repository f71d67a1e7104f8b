// The gas frame by frame: what the renderer reads and what a volume file
// writer would take. The simulation adds one snapshot per frame; each is
// kept compactly (the box the gas occupies, 16 bits a value) and opened
// again as float grids on demand, one frame at a time.
#pragma once

#include "volume/VoxelGrid.h"

#include <cstdint>
#include <vector>

// Texture coordinates carried with the flow, for detail that moves with the
// gas: two generations of rest positions (grid space of the gas' grid) on a
// grid half as fine, each re-seeded to where its cells lie once a period,
// half a period apart, and mixed by weights that fade a generation out
// before it is re-seeded.
struct TDetailCoords {
    TVoxelDims Dims;              // cells of the half-fine grid
    std::vector<float> Values;    // 6 a cell: generation A's x, y, z, then B's
    float WeightA = 1, WeightB = 0;

    // The rest positions at (x, y, z) of the gas' grid space, trilinear.
    void Sample(float x, float y, float z, float AOut[6]) const;
};

// One frame's gas, cell-centred, on the simulation's grid.
struct TVolumeFrameGrids {
    float Time = 0;                 // explosion time, 0 to 1
    float VoxelSize = 1;            // sheet units a cell spans
    TVoxelDims Dims;
    TVoxelGrid Density;             // smoke
    TVoxelGrid Temperature;         // heat above the air's, 1 about a fresh flame's
    TVoxelGrid Flame;               // fuel burning, a unit of time
    TVoxelGrid Fuel;
    TVoxelGrid VelocityX, VelocityY, VelocityZ;  // cells a unit of time
    TDetailCoords Detail;
};

// The cells a frame's visible gas occupies, inclusive; empty when Low > High.
struct TVoxelBox {
    int32_t LowX = 0, LowY = 0, LowZ = 0, HighX = -1, HighY = -1, HighZ = -1;
    bool Empty() const { return LowX > HighX || LowY > HighY || LowZ > HighZ; }
};

class TVolumeAnimation {
public:
    TVolumeAnimation() = default;
    TVolumeAnimation(TVoxelDims ADims, float AVoxelSize) : Dims(ADims), VoxelSize(AVoxelSize) {}

    // Keeps AGrids as the next frame (AGrids' dims must be Dims).
    void Add(const TVolumeFrameGrids& AGrids);

    int32_t FrameCount() const { return static_cast<int32_t>(Frames.size()); }
    TVoxelDims GridDims() const { return Dims; }
    float GridVoxelSize() const { return VoxelSize; }
    // Frame AFrame as float grids. Precondition: 0 <= AFrame < FrameCount().
    TVolumeFrameGrids Frame(int32_t AFrame) const;
    // The same into AOut, its buffers reused.
    void Frame(int32_t AFrame, TVolumeFrameGrids& AOut) const;
    // The sum of frame AFrame's density over all cells, as simulated.
    double TotalDensity(int32_t AFrame) const { return Frames[static_cast<size_t>(AFrame)].TotalDensity; }
    // Where frame AFrame's gas shows (smoke or heat above a small share).
    TVoxelBox VisibleBox(int32_t AFrame) const { return Frames[static_cast<size_t>(AFrame)].Visible; }
    // The columns along z (X x Y, x fastest) of frame AFrame whose optical
    // depth, AExtinction per unit of smoke and AHeatExtinction per unit of
    // heat and cell, reaches ADepth: where the gas shows solidly to a
    // viewer looking down z. LowZ and HighZ are left 0.
    TVoxelBox OpaqueColumns(int32_t AFrame, float AExtinction, float AHeatExtinction, float ADepth) const;

    // Bytes held.
    size_t MemoryBytes() const;

private:
    struct TPacked {
        float Time = 0;
        double TotalDensity = 0;
        TVoxelBox Kept, Visible;        // Kept: the stored box, Visible: for framing
        std::vector<float> ColumnDensity, ColumnHeat;  // sums along z, X x Y
        float Scale[7] = {};            // per field: value = stored * Scale
        std::vector<uint16_t> Scalars;  // density, temperature, flame, fuel, per kept cell
        std::vector<int16_t> Velocity;  // x, y, z per kept cell
        TVoxelDims DetailDims;
        std::vector<int16_t> Detail;    // rest position less the cell's centre, 1/256 cell
        float WeightA = 1, WeightB = 0;
    };
    TVoxelDims Dims;
    float VoxelSize = 1;
    std::vector<TPacked> Frames;
};
