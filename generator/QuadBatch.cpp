// The fixed-function transform on the CPU, and quads drawn from arrays.
// Every expression below keeps the GL library's order of terms and rounds
// to single precision where it does; this file is built without contracting
// a multiply and an add into one, which would round once instead of twice.
#include "generator/QuadBatch.h"

#include "gl/glEntryPoints.h"

#include <cmath>
#include <cstddef>

namespace {

float& At(TGlMatrix& m, int row, int col) { return m.M[col * 4 + row]; }
float At(const TGlMatrix& m, int row, int col) { return m.M[col * 4 + row]; }

// AMatrix = AMatrix * B.
void MultiplyInPlace(TGlMatrix& AMatrix, const TGlMatrix& B) { AMatrix = GlMultiply(AMatrix, B); }

} // namespace

TGlMatrix GlMultiply(const TGlMatrix& A, const TGlMatrix& B) {
    TGlMatrix p;
    for (int i = 0; i < 4; ++i) {
        const float ai0 = At(A, i, 0), ai1 = At(A, i, 1), ai2 = At(A, i, 2), ai3 = At(A, i, 3);
        for (int j = 0; j < 4; ++j)
            At(p, i, j) = ai0 * At(B, 0, j) + ai1 * At(B, 1, j) + ai2 * At(B, 2, j) + ai3 * At(B, 3, j);
    }
    return p;
}

void GlTranslate(TGlMatrix& AMatrix, float AX, float AY, float AZ) {
    float* m = AMatrix.M;
    m[12] = m[0] * AX + m[4] * AY + m[8] * AZ + m[12];
    m[13] = m[1] * AX + m[5] * AY + m[9] * AZ + m[13];
    m[14] = m[2] * AX + m[6] * AY + m[10] * AZ + m[14];
    m[15] = m[3] * AX + m[7] * AY + m[11] * AZ + m[15];
}

void GlScale(TGlMatrix& AMatrix, float AX, float AY, float AZ) {
    float* m = AMatrix.M;
    for (int row = 0; row < 4; ++row) {
        m[row] *= AX;
        m[4 + row] *= AY;
        m[8 + row] *= AZ;
    }
}

void GlRotateZ(TGlMatrix& AMatrix, float ADegrees) {
    // Sine and cosine of the angle in radians, worked out in double and
    // taken in single precision, as glRotatef does.
    const double radians = ADegrees * M_PI / 180.0;
    const float s = std::sin(static_cast<float>(radians));
    const float c = std::cos(static_cast<float>(radians));
    TGlMatrix r;
    At(r, 0, 0) = c;
    At(r, 1, 1) = c;
    At(r, 0, 1) = -s;
    At(r, 1, 0) = s;
    MultiplyInPlace(AMatrix, r);
}

void GlOrtho(TGlMatrix& AMatrix, double ALeft, double ARight, double ABottom, double ATop, double ANear, double AFar) {
    const float l = static_cast<float>(ALeft), r = static_cast<float>(ARight);
    const float b = static_cast<float>(ABottom), t = static_cast<float>(ATop);
    const float n = static_cast<float>(ANear), f = static_cast<float>(AFar);
    TGlMatrix o;
    At(o, 0, 0) = 2.0f / (r - l);
    At(o, 0, 3) = -(r + l) / (r - l);
    At(o, 1, 1) = 2.0f / (t - b);
    At(o, 1, 3) = -(t + b) / (t - b);
    At(o, 2, 2) = -2.0f / (f - n);
    At(o, 2, 3) = -(f + n) / (f - n);
    MultiplyInPlace(AMatrix, o);
}

void TQuadBatch::SetMatrices(const TGlMatrix& AProjection, const TGlMatrix& AModelView) {
    Projection = AProjection;
    ModelView = AModelView;
}

void TQuadBatch::Add(const TParticleState& AParticle) {
    TGlMatrix modelView = ModelView;
    GlTranslate(modelView, AParticle.X, AParticle.Y, AParticle.Z);
    GlRotateZ(modelView, AParticle.Rotation);
    const TGlMatrix mvp = GlMultiply(Projection, modelView);

    // The corners of DrawColouredQuad: from the upper left, the whole texture.
    const float h = AParticle.Size / 2;
    const float corners[4][4] = {{-h, h, 0, 0}, {-h, -h, 0, 1}, {h, -h, 1, 1}, {h, h, 1, 0}};  // x, y, s, t
    bool inside = true;
    for (const auto& c : corners) {
        // The vertex stage's product of a matrix row with (x, y, 0, 1),
        // term by term; the zero and unit terms are exact.
        float clip[4];
        for (int row = 0; row < 4; ++row) {
            float sum = c[0] * At(mvp, row, 0);
            sum = c[1] * At(mvp, row, 1) + sum;
            sum = 0.0f * At(mvp, row, 2) + sum;
            clip[row] = At(mvp, row, 3) + sum;
        }
        inside = inside && std::fabs(clip[0]) <= clip[3] && std::fabs(clip[1]) <= clip[3] && std::fabs(clip[2]) <= clip[3];
        Vertices.push_back({clip[0], clip[1], clip[2], clip[3], c[2], c[3], AParticle.R, AParticle.G, AParticle.B,
                            AParticle.A});
    }
    if (inside)
        return;
    // A draw with any vertex outside the view goes through the driver's
    // clipping path as a whole, which places every vertex of it with
    // roundings of its own: such a quad is drawn in a call of its own, so
    // that it does not move the quads batched with it.
    std::vector<TVertex> quad(Vertices.end() - 4, Vertices.end());
    Vertices.resize(Vertices.size() - 4);
    Draw();
    Vertices.swap(quad);
    Draw();
    Vertices.swap(quad);  // keeps the batch's storage for the quads to come
}

void TQuadBatch::Draw() {
    if (Vertices.empty())
        return;
    const GLsizei stride = sizeof(TVertex);
    kgl::glEnableClientState(GL_VERTEX_ARRAY);
    kgl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    kgl::glEnableClientState(GL_COLOR_ARRAY);
    kgl::glVertexPointer(4, GL_FLOAT, stride, &Vertices[0].X);
    kgl::glTexCoordPointer(2, GL_FLOAT, stride, &Vertices[0].S);
    kgl::glColorPointer(4, GL_FLOAT, stride, &Vertices[0].R);
    kgl::glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(Vertices.size()));
    kgl::glDisableClientState(GL_COLOR_ARRAY);
    kgl::glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    kgl::glDisableClientState(GL_VERTEX_ARRAY);
    Vertices.clear();
}
