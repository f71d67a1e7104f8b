// The vector record of the GL helpers. Particles use x, y and z; t and u are
// carried along and are zero after TExplosion::Init.
#pragma once

struct TglVertex3f {
    float x = 0, y = 0, z = 0, t = 0, u = 0;
};

static_assert(sizeof(TglVertex3f) == 5 * sizeof(float));
