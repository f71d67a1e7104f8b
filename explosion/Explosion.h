// The particle model of one explosion: the parameter values read from the
// parameter lists and the two particle populations (base particles and
// sparks) built for the "Explosion" (0) or "Fireball" (1) type.
//
// Init reads and builds (Explosion.cpp); Advance moves the model one time
// step and reports what that frame shows, without GL (ExplosionFrames.cpp);
// Render advances and draws one frame with the window's texture manager;
// it is defined with the window (app/ExplosionRender.cpp), so the model
// itself builds and tests without GL. The model is
// re-initialised for every sheet.
#pragma once

#include "explosion/FrameList.h"
#include "settings/ParameterLists.h"
#include "explosion/SmokyExplosion.h"
#include "explosion/glMath.h"

#include <cstdint>
#include <string>
#include <vector>

struct TParticle {
    TglVertex3f Position;  // offset from the frame's centre, sheet units; z = 0
    TglVertex3f Velocity;  // change of Position per unit of time; z = 0
    TglVertex3f Color;     // white after Init; drawing does not use it
    float Rotation = 0;    // degrees about the viewing axis
    int16_t RotDir = 0;    // +1 or -1
    uint8_t State = 0;     // unused
};

// Texture names the two populations start with.
inline constexpr const char* DefaultBaseTexture = "particle_default";
inline constexpr const char* DefaultSparkTexture = "spark_default";

// Most particles one population may have ("Base count" plus the largest
// "Random count (added)" draw), so a 16x16 sheet stays quick to render.
inline constexpr int32_t MaxParticleCount = 10000;

// Largest "Size" and "Explosion scale", either way (negative values draw
// mirrored). A cell is 20 units: a particle of 100 units is five cells wide
// before the scale, and at the default scale already twice a whole 4x4
// sheet, so every look is within reach; beyond that only the drawing time
// grows.
inline constexpr float MaxParticleSize = 100;
inline constexpr float MaxExplosionScale = 100;

class TExplosion : public TParticleTextureNames {
public:
    // The model reads its values from AParams at every Init; AParams must
    // outlive it. All fields start at zero, the arrays and texture names
    // empty.
    explicit TExplosion(TParameterLists& AParams) : Params(AParams) {}

    // Reads "Explosion scale" and the twelve particle values, in row order,
    // and builds both populations for type AType with fresh random numbers.
    // A value that does not read shows its message and returns false at
    // once: _Type and PhaseTime are then set, the values read before it are
    // stored, and both arrays are unchanged. A count below 0 or a population
    // that could exceed MaxParticleCount is refused the same way, naming its
    // key, as is a "Size" or "Explosion scale" beyond its limit above. For
    // etSmokyExplosion and etVolumetric it then reads the smoke list (the sheet choices of
    // SmokeParameterRows) into Smoke and builds no populations: that type
    // makes its particles with the frame list. Any other type is refused
    // with a message before anything changes. Does not touch the texture
    // names. The values come from ALists (a sheet's request names the lists
    // it was read from); the one-argument form reads the lists the model
    // was made with.
    bool Init(uint16_t AType, const TParameterLists& ALists);
    bool Init(uint16_t AType) { return Init(AType, Params); }

    // Advances the model one time step for frame ACurrentFrame of
    // ANumFrames and returns the state of every particle that frame draws:
    // the base particles in array order (Id i, texture 0), then the sparks
    // (Id base count + j, texture 1), all additive. Colours are clamped to
    // 0..1 as the fixed-function pipeline clamps them. No GL.
    TFrame Advance(int32_t ACurrentFrame, int32_t ANumFrames, float ATimeFactor);

    // The whole animation of a freshly initialised model: ANumFrames frames
    // plus AExtraFrames frames past the sheet, which continue the same
    // motion for outputs that look one step ahead. For the Explosion and
    // Fireball types frame k is the state after step k + 1, textures are
    // {BaseTexture, SparkTexture} and the scale is Scale; the smoky type
    // returns MakeSmokyFrames with fresh random numbers, frame k the state
    // after k steps, and the volumetric type its sparks and embers alone
    // (the gas is simulated and drawn apart). Consumes the model as drawing the sheet does. No GL.
    TFrameList MakeFrameList(int32_t ANumFrames, float ATimeFactor, int32_t AExtraFrames = 0);

    // The values of the smoky type as read by Init, with the textures it
    // draws: its own (DefaultSmokyTextures), except that a base or spark
    // texture the user picked replaces the fire puffs, or the sparks and
    // embers (ExplosionSmokyValues.cpp).
    TSmokyParameters SmokyParameters() const;

    // Advances the model one time step and draws frame ACurrentFrame of
    // ANumFrames around the current model-view origin
    // (app/ExplosionRender.cpp).
    // Needs a current GL context sharing the texture manager's textures.
    void Render(int32_t ACurrentFrame, int32_t ANumFrames, float ATimeFactor);

    uint16_t _Type = 0;
    std::vector<TParticle> BaseParticle;
    std::vector<TParticle> Spark;
    uint8_t Phase = 0;  // unused
    float PhaseTime = 0;
    float Scale = 0;

    float BaseSpread = 0;
    int32_t BaseCount = 0;
    int32_t BaseRange = 0;
    float BaseRotSpeed = 0;
    float BaseVelocity = 0;
    float BaseSize = 0;

    float SparkSpread = 0;
    int32_t SparkCount = 0;
    int32_t SparkRange = 0;
    float SparkRotSpeed = 0;
    float SparkVelocity = 0;
    float SparkSize = 0;

    // The smoke list, read by Init for the smoky type only.
    TSmokeValues Smoke;

    TParameterLists& Params;
};
