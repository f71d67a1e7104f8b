// The "Volumetric explosion" type on a sheet: the request read as a
// volume's (volume/Volumetric.h), and the gas simulated and ray-marched
// into the sheet's cells, its maps and its motion. The sparks and embers
// are the model's and are drawn over it with GL, as over the smoky type's
// lit smoke (SpriteSheetGenerator.cpp).
#pragma once

#include "explosion/SmokyExplosion.h"
#include "generator/SheetRequest.h"
#include "lighting/SmokeLighting.h"
#include "sheet/MotionVectors.h"
#include "volume/Volumetric.h"

#include <cstdint>
#include <functional>

// The volume's request for a sheet: the base list as the burst, the smoke
// list as the gas and its light, the grid's cells as frames drawn into the
// size of a cell's drawn rectangle (the smallest of them, so that every
// frame fits its clip), and ASeed. No progress, no outputs: the caller says
// what it wants.
TVolumeRequest VolumeRequestOf(const TSheetRequest& ARequest, const TSmokyParameters& AValues, uint64_t ASeed);

// Where each frame of the volume goes on the sheet: its drawn rectangle,
// the frame centred in it.
TPixelRect VolumeFramePlace(const TSheetLayout& ALayout, int32_t AFrame, int32_t AWidth, int32_t AHeight);

// What a volumetric sheet is made of beside its particles.
struct TVolumeSheet {
    // The gas as "over" blending composes it, 8 bits a channel,
    // premultiplied, rows top first, Size x Size texels: the surface's
    // first layer.
    TZeroedTexels<uint8_t> Layer;
    // Exact motion from the gas' velocity, uncovered texels filled from
    // the nearest covered one of their cell; empty unless asked for.
    TMotionField Motion;
    double SimulateSeconds = 0, RenderSeconds = 0;
};

// Told of simulation steps, then of frames rendered (ADone of ATotal);
// false cancels.
struct TVolumeSheetProgress {
    std::function<bool(int32_t ADone, int32_t ATotal)> Steps, Frames;
};

// Simulates the gas of AVolume and renders every frame into the sheet of
// ALayout. The maps AOutputs asks for are composed under what ALighting
// holds already (the particles' emission and normals; allocated here when
// empty): the lightmaps are the gas', the emission the sum, the normals the
// particles' over the gas'. AVolume's own outputs are set from AOutputs and
// AMotion. The HDR frames pass through AHdrFrame, when given, before they
// are cut to 8 bits. AGas, when given, receives the simulated gas, one
// snapshot a frame (for the volume files). False when cancelled (nothing
// then is kept).
bool RenderVolumeSheet(TVolumeRequest AVolume, const TSheetLayout& ALayout, const TLitOutputs& AOutputs, bool AMotion,
                       const TVolumeSheetProgress& AProgress, TVolumeSheet& ASheet, TSheetLighting& ALighting,
                       const TVolumeFrameSink& AHdrFrame = {}, TVolumeAnimation* AGas = nullptr);

// Lays the motion of the particles drawn over the gas (AParticles, with
// the weights ComputeMotionField gives, TMotionOptions::Weights) over the
// gas' own (ASheet.Motion): where both show, each vector counts by its
// share of what the texel shows, the particles' in front. The first
// Cells^2 cells of ALayout are then filled again from their covered texels.
void LayParticleMotion(TVolumeSheet& ASheet, const TMotionField& AParticles, const std::vector<float>& AWeights,
                       const TSheetLayout& ALayout);
