// Light through the gas, on the CPU: each frame's volume is ray-marched
// from one orthographic camera looking down -z (the sprite's frame: +x
// right, +y up, +z towards the viewer).
//
// Along a view ray the smoke absorbs (Beer-Lambert) and scatters the key
// light once, the light reaching a point being the key light times the
// transmittance towards it, read from a light-space transmittance volume
// swept once per light and frame through the grid; an ambient share comes
// from every side, dimmed by the transmittance towards the sky. Hot gas
// glows by its temperature along a black-body ramp (deep red through
// orange and yellow to white), in high dynamic range. Below the grid's
// cells detail is added, never blur: the density is looked up displaced by
// curl noise and scaled by a scalar noise, both indexed by rest positions
// carried with the flow (TDetailCoords), so the detail moves with the gas.
// Empty blocks of the grid are skipped, and a ray stops once less than
// 1/255 of what lies behind would show.
//
// The maps: six-way lightmaps are the volume lit by each axis light alone,
// with its shadow, white smoke, no ambient, premultiplied by alpha; the
// emission is the fire's luminance; the normal is the density's gradient
// where the view ray reaches an optical depth of 1; the motion vectors are
// the velocity averaged along the ray by what each point gives the pixel,
// projected onto the image, times the time between frames.
#pragma once

#include "volume/DetailNoise.h"
#include "volume/VolumeAnimation.h"

#include <cstdint>
#include <functional>
#include <vector>

// The key light and the ambient light, as for the smoky type.
struct TVolumeLight {
    float AngleDeg = 120;     // in the image plane: 0 right, 90 top
    float ElevationDeg = 30;  // towards the viewer; below 0 from behind
    float Ambient = 0.3f;     // the share of light from every side
};

// What a frame is rendered with beside its colour.
struct TVolumeOutputs {
    bool Lightmaps = false;  // Rtb and Lbf (with the emission)
    bool Emission = false;
    bool Normals = false;
    bool Motion = false;
};

// The camera's square in grid space: centre and side, in cells.
struct TVolumeCamera {
    float CentreX = 0, CentreY = 0, Side = 1;
};

// How the gas looks; the request's values turned into the renderer's terms.
struct TVolumeLook {
    float Extinction = 1.2f;      // per cell of path and unit of density
    float HeatExtinction = 0.3f;  // per cell of path and unit of temperature: glowing soot
    float Albedo = 0.3f;          // grey of the smoke
    float KeyStrength = 3.0f;
    float ShadowDensity = 1.0f;   // the shadows' optical depth against the view's
    TVolumeLight Light;
    float FireIntensity = 1.6f;
    float FireHeatScale = 1.0f;   // temperature to the fire's colour: below 1 cooler, oranger
    float DetailAmplitude = 0.8f; // cells the density's lookup is displaced by
    float DetailScale = 2.5f;     // noise texels per cell
    float DetailContrast = 0.5f;  // how much the scalar noise thins and thickens
    float FrameTime = 1.0f / 64;  // explosion time between two frames
    float CellWidth = 0;          // pixels of a cell, the motion vectors' unit; 0: the frame's width
    float StepCells = 0.5f;       // the march's step
};

// One frame's images, Width x Height pixels, rows top first; a map not
// asked for is empty. Linear values.
struct TVolumeFrameImages {
    int32_t Width = 0, Height = 0;
    std::vector<float> Color;     // 4 a pixel: premultiplied RGB (fire above 1), alpha
    std::vector<float> Rtb, Lbf;  // 4 a pixel, premultiplied: right, top, back, alpha; left, bottom, front, 0
    std::vector<float> Emission;  // 1 a pixel: the fire's luminance (above 1 where bright)
    std::vector<float> Normals;   // 4 a pixel: normal (x right, y up, z to the viewer) times coverage, coverage
    std::vector<float> MotionU, MotionV;  // a pixel: cell widths, v up
};

// The fire's colour at temperature ATemperature (the simulation's units),
// radiance in linear RGB.
void FireEmission(float ATemperature, float AIntensity, float AOut[3]);

// Transmittance towards a light from ADirection (unit vector towards the
// light, grid space) for every cell of an extinction grid (per cell of
// path), swept slice by slice from the light's side; outside the grid is
// empty.
std::vector<float> LightTransmittance(const TVoxelGrid& AExtinction, float ADirX, float ADirY, float ADirZ);
// The same into AOut, its buffer reused.
void LightTransmittance(const TVoxelGrid& AExtinction, float ADirX, float ADirY, float ADirZ, std::vector<float>& AOut);

// The grids a frame is rendered from, kept from frame to frame so that a
// run allocates them once.
struct TVolumeRenderWork {
    TVolumeFrameGrids Grids;       // the frame, opened for the renderer
    TVoxelGrid Sigma;
    TInterleavedGrid Matter, Light;
    std::vector<float> Depth;
};

// Renders one frame. ANoise may be null when ALook.DetailAmplitude and
// DetailContrast are 0. Rows run in parallel, a band of them at a time;
// AContinue, when set, is asked on the calling thread between bands (a few
// hundredths of a second apart), and false stops the frame unfinished.
// AWork, when given, is reused.
TVolumeFrameImages RenderVolumeFrame(const TVolumeFrameGrids& AGrids, const TVolumeCamera& ACamera,
                                     const TVolumeLook& ALook, const TVolumeOutputs& AOutputs, int32_t AWidth,
                                     int32_t AHeight, const TCurlNoiseTable* ANoise,
                                     const std::function<bool()>& AContinue = {}, TVolumeRenderWork* AWork = nullptr);
