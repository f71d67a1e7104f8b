// Particle quads collected on the CPU and drawn with one call per run of
// particles that share a blend and a texture, for the sheet drawer.
//
// Each quad is the one the per-particle path draws (DrawFrame: translate,
// rotate, the quad of DrawQuadExCenter), transformed here into clip
// coordinates and drawn with identity matrices. The transform repeats the
// fixed-function pipeline's arithmetic: the matrix stack built in single
// precision with the terms in the GL library's order, the projection
// multiplied in, and each corner a dot product with the row's terms added
// in order. With identity matrices the driver passes these coordinates on
// unchanged, so a batched quad covers the pixels its own glBegin/glEnd
// would, with the same colours: the sheets keep their pixels to the bit.
// One exception is kept apart: a quad reaching outside the view is drawn
// on its own (see Add). The sheet checksums and reference sheets in the
// tests hold the drawing to this; a driver that evaluated the pipeline
// differently would show there first.
#pragma once

#include "explosion/FrameList.h"

#include <vector>

// A 4x4 matrix in GL's column order (element [col * 4 + row]).
struct TGlMatrix {
    float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The matrix operations of the fixed-function stack, each applied to AMatrix
// on the right as glTranslatef, glScalef, glRotatef (about the viewing axis)
// and glOrtho are.
void GlTranslate(TGlMatrix& AMatrix, float AX, float AY, float AZ);
void GlScale(TGlMatrix& AMatrix, float AX, float AY, float AZ);
void GlRotateZ(TGlMatrix& AMatrix, float ADegrees);
void GlOrtho(TGlMatrix& AMatrix, double ALeft, double ARight, double ABottom, double ATop, double ANear, double AFar);

// A * B, as the GL library multiplies its matrices.
TGlMatrix GlMultiply(const TGlMatrix& A, const TGlMatrix& B);

class TQuadBatch {
public:
    // Quads added from now on are placed as if drawn with AProjection and
    // AModelView current.
    void SetMatrices(const TGlMatrix& AProjection, const TGlMatrix& AModelView);

    // Adds particle AParticle's quad after those already collected. A quad
    // with a corner outside the view is drawn at once, alone, after the
    // quads collected before it.
    void Add(const TParticleState& AParticle);

    bool Empty() const { return Vertices.empty(); }

    // Draws the collected quads in the order they were added, with the
    // current blend, texture and scissor, and empties the batch. Expects
    // identity projection and model-view matrices and a current context;
    // leaves the client arrays off.
    void Draw();

private:
    struct TVertex {
        float X, Y, Z, W;  // clip coordinates
        float S, T;
        float R, G, B, A;
    };
    TGlMatrix Projection;
    TGlMatrix ModelView;
    std::vector<TVertex> Vertices;
};
