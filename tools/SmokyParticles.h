// The particle textures of the "Smoky explosion" type: fire puffs, smoke
// puffs, spark streaks and embers, each in a few variants so that
// neighbouring particles do not repeat one picture. All are square images
// drawn from hash noise alone (ParticleImage.h): the same variant number
// gives the same pixels on every build.
//
// Fire, streaks and embers hold straight alpha, as additive drawing expects.
// Smoke holds premultiplied texels (colour already times alpha), because it
// is drawn with premultiplied "over" blending; a straight-alpha smoke
// texture would show bright fringes where its alpha falls off.
#pragma once

#include "ParticleImage.h"

// A billowing fire puff: a cauliflower outline of overlapping lobes and a
// turbulent, domain-warped inside of bright cores and darker veins. Nearly
// white, so the colour the model gives it (its temperature) shows as is.
TImage MakeFirePuff(int ASize, int AVariant);

// A soft smoke puff: its density, nearly white, unlit (the lighting shades
// it). Premultiplied.
TImage MakeSmokePuff(int ASize, int AVariant);

// A spark streak along the x axis: a white-hot head and a thinning tail.
TImage MakeSparkStreak(int ASize, int AVariant);

// A round ember: a hot core with a flickering orange glow.
TImage MakeEmber(int ASize, int AVariant);

// Every puff and ember has alpha 0 beyond 0.92 of its half edge from the
// centre, so the model may keep a particle inside its cell by that circle
// rather than by the corners of its square. Fire and smoke puffs are drawn
// 1 / SmokyPuffQuad times larger than their lobes alone would make them,
// for quads that much smaller (SmokyExplosion.h).
