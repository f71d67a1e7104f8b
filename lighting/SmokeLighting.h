// Light, shadow and the maps beside a sheet, for particles drawn with
// premultiplied "over" blending (the smoke of the smoky type), computed on
// the CPU from the frame list and the particle textures, texel by texel of
// the sheet, with the transform the drawing uses (ParticleRaster.h).
//
// The smoke is lit the way a game engine lights six-way lightmaps: for each
// of the six axis lights (right, top, back, left, bottom, front) every puff
// has a brightness, and a light from direction D gives the sum of the three
// facing channels weighted by the squared components of D. The colour sheet
// uses the key light that way, so an engine relighting the maps with the
// key light gets the sheet's shading back.
//
// One axis light on a puff at one texel is
//   (wrap-Lambert of the texel's normal towards the light
//    + for light from behind, how much passes through the puff there)
//   times the puff's shadow towards that light,
// where the normal comes from the slope of the puff's blurred density (a
// puff bulges where it is dense), rotated with the particle, and the shadow
// is exp(-k * optical depth) of the other puffs a ray from the puff's
// centre meets on its way to the light, each puff a sphere of its visible
// radius at its depth (TParticleState::Depth). A puff behind others as seen
// from a light is darker under that light; its own far side is darker by
// its normal.
//
// Additive particles (fire, sparks, embers) are light: they give the
// emission, and they take part in the normals with their coverage.
#pragma once

#include "explosion/FrameList.h"
#include "sheet/MotionVectors.h"
#include "platform/gdiplus/LargeBuffer.h"
#include "sheet/SheetLayout.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

// The key light and the ambient light of the colour sheet.
struct TSmokeLight {
    float AngleDeg = 120;     // where the light comes from in the image plane: 0 right, 90 top
    float ElevationDeg = 30;  // towards the viewer: 0 in the image plane, 90 from the viewer
    float Ambient = 0.3f;     // the share of light that comes from every side
};

// A direction in the sprite's frame: +X right, +Y up the image, +Z towards
// the viewer.
struct TLightVector {
    float X = 0, Y = 0, Z = 0;
};

// The unit vector towards the key light.
TLightVector KeyLightDirection(const TSmokeLight& ALight);

// The six axis lights in map order: right (+X), top (+Y), back (-Z), left
// (-X), bottom (-Y), front (+Z): the red, green and blue of the "rtb" map,
// then those of the "lbf" map.
inline constexpr int32_t AxisLightCount = 6;
TLightVector AxisLight(int32_t AIndex);

// How much of each axis light a light from ADirection takes: the squared
// component along the axis when the light lies on that axis' side, else 0.
// The six weights sum to 1 for a unit vector.
void AxisLightWeights(const TLightVector& ADirection, float AWeights[AxisLightCount]);

// A particle texture as the lighting samples it: its texels as the drawing
// samples them (premultiplied for "over" particles, straight for added
// ones), and the slope of the blurred alpha along s and t, in mip levels
// from the base (each half the size of the one before).
struct TLitTexture {
    struct TLevel {
        int32_t Width = 0, Height = 0;
        std::vector<float> Rgba;
        std::vector<float> Slope;  // d(density)/ds, d(density)/dt per texel, texture units
    };
    std::vector<TLevel> Levels;
    // How far from the centre, in texture units, the base level has any
    // alpha: a particle's texels beyond it are not visited.
    float Reach = 0.75f;
};

// The lighting's view of a texture read back from GL (TextureCoverage.h).
TLitTexture MakeLitTexture(const TCoverageImage& AImage);

// What a lighting run makes.
struct TLitOutputs {
    bool Smoke = true;       // the lit smoke layer of the colour sheet
    bool Lightmaps = false;  // the six axis channels
    bool Emission = false;   // the emission of the added light
    bool Normals = false;    // the normal map
};

// A whole-sheet block of values, zero until written. Taken from calloc,
// which hands a large block over as fresh pages that are zero already:
// a sheet's maps are hundreds of megabytes that would otherwise be
// cleared once only to be written again. Huge pages are asked for, as for
// the codec's buffers (LargeBuffer.h).
template <typename T>
class TZeroedTexels {
public:
    TZeroedTexels() = default;
    explicit TZeroedTexels(size_t ACount)
        : Data(static_cast<T*>(std::calloc(ACount, sizeof(T)))), Count(Data ? ACount : 0) {
        if (ACount > 0 && !Data)
            throw std::bad_alloc();
        AdviseHugePages(Data.get(), ACount * sizeof(T));
    }
    size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
    T* data() { return Data.get(); }
    const T* data() const { return Data.get(); }
    T& operator[](size_t AIndex) { return Data.get()[AIndex]; }
    const T& operator[](size_t AIndex) const { return Data.get()[AIndex]; }

private:
    struct TFree {
        void operator()(T* APointer) const { std::free(APointer); }
    };
    std::unique_ptr<T, TFree> Data;
    size_t Count = 0;
};

// Whole-sheet images, Size x Size texels, rows top first, 4 values a
// texel unless said otherwise; empty when not asked for.
struct TSheetLighting {
    int32_t Size = 0;
    // The smoke alone as "over" blending composes it: lit colour times
    // alpha, and alpha, 8 bits a channel, ready for the surface.
    TZeroedTexels<uint8_t> Smoke;
    // Right, top, back and the smoke's alpha; left, bottom, front and 0.
    // Each channel is premultiplied by the smoke's alpha.
    TZeroedTexels<float> Rtb, Lbf;
    // One float a texel: the brightness the added particles add (linear,
    // may pass 1).
    TZeroedTexels<float> Emission;
    // The composed normal (x right, y up, z towards the viewer) times
    // coverage, and the coverage.
    TZeroedTexels<float> Normals;
};

// Memory a lighting run of a sheet ASize texels square needs beyond the
// sheet's own, with the maps encoded one at a time in 8 bits a channel (16
// bits need more while they are encoded: SheetMemoryNeed adds it).
uint64_t LightingMemoryNeed(int32_t ASize, const TLitOutputs& AOutputs);

// Lights frames 0 to Cells^2 - 1 of AList into their cells, clipped as the
// drawing clips (FrameDrawRect when clipping, else the cell). ATextures is
// indexed like AList.Textures; a particle whose texture is missing is left
// out. Runs on up to AThreads threads, a frame at a time.
TSheetLighting LightSheet(const TFrameList& AList, const TSheetLayout& ALayout, std::span<const TLitTexture> ATextures,
                          const TSmokeLight& ALight, const TLitOutputs& AOutputs, int32_t AThreads = 2);
