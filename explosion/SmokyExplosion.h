// The "Smoky explosion" type: a fireball that flashes white, cools through
// yellow, orange and deep red while it swells, and leaves smoke that rises,
// spreads, darkens and thins after the fire has gone; sparks streak out and
// embers glow. Additive drawing alone can only add light, so the smoke is
// drawn with premultiplied "over" blending, which hides what lies behind it
// and gives the sheet real coverage in its alpha channel.
//
// The model is a pure function from its parameters, the random generator's
// state (Random.h) and a frame count to a frame list (FrameList.h). Every
// particle is drawn from the generator once, before any frame, and its state
// is then a closed function of time: a whole explosion lasts one unit of
// time, frame k shows time k / frame count, so 4x4, 8x8 and 16x16 sheets
// show the same explosion at three time resolutions (frame k of a 4x4 sheet
// is frame 4k of an 8x8 one).
//
// It reuses the base list for the fire puffs (which become the smoke), the
// spark list for sparks and embers, and adds the smoke list below.
#pragma once

#include "explosion/FrameList.h"
#include "settings/SmokeList.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

struct TSmokeValues {
    float Amount = 1;
    float Darkness = 0.7f;
    float RiseSpeed = 4;
    float FireLifetime = 0.45f;
    float Turbulence = 1;
    float LightAngle = 120;     // degrees in the image plane: 0 right, 90 top
    float LightElevation = 30;  // degrees towards the viewer
    float Ambient = 0.3f;
    int32_t Voxels = 48;        // the volumetric type's grid, cells along its longest side
};

// Reads the smoke list from its value texts in row order (a missing row
// reads its default). A text that is not a number shows the message of
// ReadFloatSetting; a number outside its row's range shows
//   Please enter a value from <Min> to <Max> for "<Key>"!
//   No explosion texture generated...
// Either way it returns false and leaves AValues as it was. AFiles, in the
// same order, names the settings file a text came from (or is empty), for
// the message.
bool ReadSmokeValues(const std::vector<std::string>& ATexts, TSmokeValues& AValues,
                     const std::vector<std::string>& AFiles = {});

// One population's values as the base and spark lists give them.
struct TPopulationValues {
    int32_t Count = 0;
    int32_t Range = 0;      // "Random count (added)": Count + R(Range) particles
    float Spread = 0;
    float RotSpeed = 0;
    float Velocity = 0;
    float Size = 0;
};

// The edge of a built-in fire or smoke puff's quad, as a share of the puff it
// shows. A puff's billows end near 0.78 of its half edge, so most of a
// quad drawn at the puff's size would be transparent texels that the
// rasteriser fills all the same; the built-in puff textures are drawn this
// much larger within their square (tools/SmokyParticles.h), and their quads
// this much smaller, which shows the same puff for three quarters of the
// pixels.
inline constexpr float SmokyPuffQuad = 0.86f;

// The texture registry names each kind of particle may use; a particle picks
// one of its kind's names at random. An empty kind is not drawn. FireQuad
// and SmokeQuad are SmokyPuffQuad for the built-in puffs and 1 for a
// texture drawn to fill its square the usual way.
struct TSmokyTextures {
    std::vector<std::string> Fire, Smoke, Spark, Ember;
    float FireQuad = 1, SmokeQuad = 1;
};

// The textures the build makes for this type (tools/SmokyParticles.h); the
// spark list's texture takes the place of the sparks and embers when the
// user chose one other than the default.
TSmokyTextures DefaultSmokyTextures();

struct TSmokyParameters {
    float Scale = 1.7f;           // "Explosion scale": everything stays inside 10 / Scale of the centre
    TPopulationValues Fire;       // the base list
    TPopulationValues Sparks;     // the spark list: half streaks, half embers
    TSmokeValues Smoke;
    TSmokyTextures Textures = DefaultSmokyTextures();
};

// The frame list of one smoky explosion: AFrameCount + AExtraFrames frames,
// frame k at time k / AFrameCount (frame AFrameCount, one past the sheet, is
// the end of the explosion). Draws every random number it needs from the process-wide
// generator, so the same seed gives the same list. Within a frame the smoke
// comes first (oldest first), then the fire, then sparks and embers: the
// fire is light, and drawn over the smoke it glows through it as a fire lights
// its own smoke, while smoke drawn over the fire would put out the fireball
// in the frames where both are young. Every particle lies inside its cell:
// its texture's visible circle (0.92 of the half edge) is kept within
// 10 / Scale of the centre.
// Precondition: AFrameCount >= 1.
TFrameList MakeSmokyFrames(const TSmokyParameters& AParams, int32_t AFrameCount, int32_t AExtraFrames = 1);

// The colour of a fire puff at AAge, the share of its life it has burnt
// (0 to 1): white, yellow, orange, deep red, fading out. Straight colour and
// alpha.
struct TRgbaColor {
    float R, G, B, A;
};
TRgbaColor FireRamp(float AAge);
