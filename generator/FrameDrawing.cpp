// Frame lists onto the sheet. The order of GL calls per frame decides the
// pixels: changing it changes every stored sheet, which the reference
// sheets in the tests catch.
#include "generator/FrameDrawing.h"

#include "generator/QuadBatch.h"
#include "gl/glEntryPoints.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <vector>

namespace {

void SetParticleBlend(TParticleBlend blend, TTextureManager& textures) {
    if (blend == TParticleBlend::PremultipliedOver) {
        kgl::glEnable(GL_BLEND);
        // The same factors for colour and alpha, so glBlendFunc is enough.
        kgl::glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        textures.SetBlending(bmAdd);
    }
}

// A particle whose quad leaves every pixel as it was, so that drawing it
// only costs time: the colour is clamped to [0, 1] and modulates the
// texture, so an additive particle of alpha 0 adds its colour times 0, and
// a premultiplied one of colour and alpha 0 adds 0 over the destination
// times 1. Its blend and texture are still set, as later particles expect.
bool LeavesPixelsAsTheyAre(const TParticleState& p) {
    if (p.Blend == TParticleBlend::Additive)
        return p.A <= 0;
    return p.R <= 0 && p.G <= 0 && p.B <= 0 && p.A <= 0;
}

// Binding a texture turns on the alpha test that cuts texels below 0.1;
// laid-over smoke keeps the soft edges it thins out into.
void KeepSoftEdges(TParticleBlend blend) {
    if (blend == TParticleBlend::PremultipliedOver)
        kgl::glDisable(GL_ALPHA_TEST);
}

// The quad DrawQuadExCenter draws (centre at the origin, corners from the
// upper left, the whole texture), with the colour given at every corner
// instead of once before it: a colour that changes from one particle to the
// next then travels with the vertices, where a software pipeline takes it
// as it comes, instead of changing the current colour between draws, which
// it re-validates at a cost of a few fills of a small quad each time.
void DrawColouredQuad(const TParticleState& p) {
    const float h = p.Size / 2;
    const float corners[4][4] = {{-h, h, 0, 0}, {-h, -h, 0, 1}, {h, -h, 1, 1}, {h, h, 1, 0}};  // x, y, s, t
    kgl::glBegin(GL_QUADS);
    for (const auto& c : corners) {
        kgl::glColor4f(p.R, p.G, p.B, p.A);
        kgl::glTexCoord2f(c[2], c[3]);
        kgl::glVertex3f(c[0], c[1], 0);
    }
    kgl::glEnd();
}

// Frame AFrame of AList, setting blend and texture in particle order. Each particle's quad is drawn at once where the current
// matrices put it, or, given ABatch, collected there and drawn before the
// next change of blend or texture and at the end, so the order of what
// reaches the pixels stays the same.
void DrawParticles(const TFrameList& AList, size_t AFrame, TTextureManager& textures, TQuadBatch* ABatch,
                   bool AOverDrawn = false) {
    if (AFrame >= AList.Frames.size())
        return;
    const TFrame& frame = AList.Frames[AFrame];
    const auto drawCollected = [ABatch] {
        if (ABatch)
            ABatch->Draw();
    };

    kgl::glDepthMask(GL_FALSE);
    kgl::glDisable(GL_CULL_FACE);
    TParticleBlend blend = frame.Particles.empty() ? TParticleBlend::Additive : frame.Particles.front().Blend;
    SetParticleBlend(blend, textures);
    // The first texture is bound even for an empty frame, so that a later
    // texture name the registry does not hold leaves this one in place
    // rather than whatever was bound last.
    uint16_t texture = 0;
    if (!AList.Textures.empty())
        textures.BindTexture(AList.Textures[0], GL_TEXTURE0);
    KeepSoftEdges(blend);

    for (const TParticleState& p : frame.Particles) {
        if (p.Blend != blend) {
            drawCollected();
            blend = p.Blend;
            SetParticleBlend(blend, textures);
            texture = UINT16_MAX;  // bound again, for the alpha test this blend wants
        }
        if (p.Texture != texture && p.Texture < AList.Textures.size()) {
            drawCollected();
            texture = p.Texture;
            textures.BindTexture(AList.Textures[texture], GL_TEXTURE0);
            KeepSoftEdges(blend);
        }
        if (LeavesPixelsAsTheyAre(p) || (AOverDrawn && p.Blend == TParticleBlend::PremultipliedOver))
            continue;
        if (ABatch) {
            ABatch->Add(p);
            continue;
        }
        kgl::glPushMatrix();
        kgl::glTranslatef(p.X, p.Y, p.Z);
        kgl::glRotatef(p.Rotation, 0, 0, 1);
        DrawColouredQuad(p);
        kgl::glPopMatrix();
    }
    drawCollected();

    kgl::glEnable(GL_CULL_FACE);
    kgl::glDepthMask(GL_TRUE);
    kgl::glDisable(GL_BLEND);
    kgl::glColor3f(1, 1, 1);
}

} // namespace

void DrawFrame(const TFrameList& AList, size_t AFrame, TTextureManager& ATextures) {
    DrawParticles(AList, AFrame, ATextures, nullptr);
}

namespace {

// Writes a whole-sheet image into the surface as it is: no blending, no
// texture, no test, bottom row first as GL counts rows.
void PutLayer(std::span<const uint8_t> layer, int32_t size) {
    const size_t row = static_cast<size_t>(size) * 4;
    std::vector<uint8_t> flipped(layer.size());
    for (int32_t y = 0; y < size; ++y)
        std::copy_n(layer.data() + static_cast<size_t>(size - 1 - y) * row, row, flipped.data() + static_cast<size_t>(y) * row);
    kgl::glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    kgl::glDisable(GL_BLEND);
    kgl::glDisable(GL_TEXTURE_2D);
    kgl::glDisable(GL_DEPTH_TEST);
    kgl::glDisable(GL_ALPHA_TEST);
    kgl::glDisable(GL_SCISSOR_TEST);
    kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A surface with a float buffer beside its 8-bit one (glFloatTarget.h)
    // takes the layer in the 8-bit buffer alone: the float buffer sums the
    // added particles only, and the layer's own values, which may pass 1,
    // are added to it after the read-back.
    GLint framebuffer = 0;
    kgl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer)
        kgl::glDrawBuffer(GL_COLOR_ATTACHMENT0);
    kgl::glWindowPos2i(0, 0);
    kgl::glDrawPixels(size, size, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    if (framebuffer) {
        const GLenum both[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        kgl::glDrawBuffers(2, both);
    }
    kgl::glPopAttrib();
}

} // namespace

bool DrawFrameList(const TFrameList& AList, const TSheetLayout& ALayout, TTextureManager& ATextures,
                   const std::function<bool(int32_t, int32_t)>& AProgress, std::span<const uint8_t> AOverLayer) {
    const int32_t cells = std::max(ALayout.Cells, 1);
    const double extent = 20.0 * cells;
    // The quads are transformed on the CPU with the sheet's projection and
    // drawn with identity matrices; the projection is set again at the end
    // for whoever draws next.
    TGlMatrix projection;
    GlOrtho(projection, 0, extent, extent, 0, -1, 1);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glViewport(0, 0, ALayout.Size, ALayout.Size);
    kgl::glMatrixMode(GL_MODELVIEW);
    kgl::glLoadIdentity();

    kgl::glClearColor(0, 0, 0, 0);
    kgl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const bool overDrawn = !AOverLayer.empty() &&
                           AOverLayer.size() == static_cast<size_t>(ALayout.Size) * static_cast<size_t>(ALayout.Size) * 4;
    if (overDrawn)
        PutLayer(AOverLayer, ALayout.Size);
    TQuadBatch batch;

    const bool clip = ALayout.Clip || ALayout.Margin > 0;
    if (clip)
        kgl::glEnable(GL_SCISSOR_TEST);
    const size_t frames = std::min(AList.Frames.size(), static_cast<size_t>(cells) * static_cast<size_t>(cells));
    bool complete = true;
    for (size_t k = 0; k < frames && complete; ++k) {
        const int32_t frame = static_cast<int32_t>(k);
        int32_t column = 0, row = 0;
        FrameCell(ALayout, frame, column, row);
        if (clip) {
            const TPixelRect r = FrameDrawRect(ALayout, frame);
            // GL counts scissor rows from the bottom; the sheet's row 0 is its top.
            kgl::glScissor(r.X, ALayout.Size - r.Y - r.H, std::max(r.W, 0), std::max(r.H, 0));
        }
        TGlMatrix cellCentre;
        GlTranslate(cellCentre, 20.0f * column + 10.0f, 20.0f * row + 10.0f, 0);
        GlScale(cellCentre, AList.Scale, AList.Scale, 1);
        batch.SetMatrices(projection, cellCentre);
        DrawParticles(AList, k, ATextures, &batch, overDrawn);
        // Hands each grid row to the driver: a software renderer otherwise
        // keeps every frame's binned geometry until the end, which grows
        // with the particles' size and count into gigabytes.
        if ((k + 1) % static_cast<size_t>(cells) == 0)
            kgl::glFinish();
        if (AProgress)
            complete = AProgress(frame + 1, static_cast<int32_t>(frames));
    }
    if (clip)
        kgl::glDisable(GL_SCISSOR_TEST);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glOrtho(0, extent, extent, 0, -1, 1);
    kgl::glMatrixMode(GL_MODELVIEW);
    return complete;
}
