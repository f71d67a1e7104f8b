// Drawing one frame of the explosion: advances the model one time step and
// draws both populations as textured squares, added to what is there.
// Needs a current GL context in which the texture manager's textures live,
// and the caller's matrices (the origin at the cell centre, already scaled).
#include "explosion/Explosion.h"

#include "explosion/KerbloomState.h"
#include "gl/glEntryPoints.h"
#include "textures/glTextureManager.h"

#include <cmath>
#include <numbers>

void TExplosion::Render(int32_t ACurrentFrame, int32_t ANumFrames, float ATimeFactor) {
    // The brightness of the whole frame; PhaseTime only changes at the end.
    const float phase = PhaseTime * static_cast<float>(std::numbers::pi / 180.0);
    const float s = std::sin(phase);
    const int32_t numFrames = ANumFrames > 0 ? ANumFrames : 1;

    kgl::glDepthMask(GL_FALSE);
    kgl::glDisable(GL_CULL_FACE);
    if (TextureManager) {
        TextureManager->SetBlending(bmAdd);
        TextureManager->BindTexture(BaseTexture, GL_TEXTURE0);
    }

    for (size_t i = 0; i < BaseParticle.size(); ++i) {
        TParticle& p = BaseParticle[i];
        if (_Type == etExplosion) {
            p.Position.x += p.Velocity.x * ATimeFactor;
            p.Position.y += p.Velocity.y * ATimeFactor;
            p.Position.z += p.Velocity.z * ATimeFactor;
            p.Rotation += p.RotDir * ATimeFactor * 75.0f * BaseRotSpeed;
        } else {
            // One full turn over the sheet, so the last frame leads into the first.
            p.Rotation = p.RotDir * 360.0f / numFrames * ACurrentFrame * ATimeFactor;
        }
        kgl::glPushMatrix();
        kgl::glTranslatef(p.Position.x, p.Position.y, p.Position.z + static_cast<float>(i) * 0.01f);
        kgl::glRotatef(p.Rotation, 0, 0, 1);
        if (_Type == etExplosion)
            kgl::glColor4f(s, s, s, 0.8f * s);
        else
            kgl::glColor4f(1, 1, 1, 0.8f);
        if (TextureManager)
            TextureManager->DrawQuadExCenter(0, 0, 0, BaseSize, BaseSize, "", 1, 1);
        kgl::glPopMatrix();
    }

    kgl::glColor4f(1, 1, 1, 1);
    if (TextureManager)
        TextureManager->BindTexture(SparkTexture, GL_TEXTURE0);
    for (TParticle& p : Spark) {
        p.Position.x += p.Velocity.x * ATimeFactor;
        p.Position.y += p.Velocity.y * ATimeFactor;
        p.Position.z += p.Velocity.z * ATimeFactor;
        // Sparks turn like base particles, so a non-round spark texture
        // follows the spark list's "Rotation speed".
        p.Rotation += p.RotDir * ATimeFactor * 75.0f * SparkRotSpeed;
        kgl::glPushMatrix();
        kgl::glTranslatef(p.Position.x, p.Position.y, p.Position.z);
        kgl::glRotatef(p.Rotation, 0, 0, 1);
        kgl::glColor4f(s, s, s, s);
        if (TextureManager)
            TextureManager->DrawQuadExCenter(0, 0, 0, SparkSize, SparkSize, "", 1, 1);
        kgl::glPopMatrix();
    }

    kgl::glEnable(GL_CULL_FACE);
    kgl::glDepthMask(GL_TRUE);
    kgl::glDisable(GL_BLEND);
    kgl::glColor3f(1, 1, 1);

    if (_Type == etExplosion)
        PhaseTime += ATimeFactor * 250.0f;
}
