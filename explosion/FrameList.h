// The explosion as data: for every frame of a sheet, the state of every
// particle drawn, in drawing order. The model fills it without GL; the sheet
// drawing, the motion vectors and the animations read it, so an explosion is
// simulated once however many outputs are made from it.
//
// Units are those of one cell: the cell centre is the origin, a cell is 20
// units wide, y points down the sheet (as the sheet's orthographic
// projection has it), and the explosion scale is applied about the centre
// when drawing, not stored in the positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TParticleBlend : uint8_t {
    Additive,           // source colour times source alpha, added (the Explosion and Fireball types)
    PremultipliedOver,  // colour already times alpha; covers what lies behind
};

struct TParticleState {
    uint32_t Id = 0;             // one particle keeps its Id in every frame it is drawn
    float X = 0, Y = 0, Z = 0;   // centre, as translated before the rotation
    // How far towards the viewer the particle's centre lies, in the units of
    // X and Y; the drawing ignores it, the lighting places its shadows by it.
    float Depth = 0;
    float Size = 0;              // edge of the square quad
    float Rotation = 0;          // degrees about the viewing axis
    float R = 1, G = 1, B = 1, A = 1;  // the colour the texture is modulated with
    uint16_t Texture = 0;        // index into TFrameList::Textures
    TParticleBlend Blend = TParticleBlend::Additive;
};

struct TFrame {
    std::vector<TParticleState> Particles;  // in drawing order
};

struct TFrameList {
    float Scale = 1;                    // explosion scale, applied about each cell centre
    std::vector<std::string> Textures;  // texture registry names the particles refer to
    std::vector<TFrame> Frames;         // frame 0 first
};
