// Advancing the explosion and reporting each frame as particle states. What
// a frame shows is decided here; FrameDrawing.cpp only draws it, so the
// sheet, and every other output made from the same list, agree.
#include "explosion/Explosion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TFrame TExplosion::Advance(int32_t ACurrentFrame, int32_t ANumFrames, float ATimeFactor) {
    // The brightness of the whole frame; PhaseTime only changes at the end.
    // Past 180 degrees s is negative, which the pipeline clamps to black.
    const float phase = PhaseTime * static_cast<float>(std::numbers::pi / 180.0);
    const float s = std::clamp(std::sin(phase), 0.0f, 1.0f);
    const int32_t numFrames = ANumFrames > 0 ? ANumFrames : 1;

    TFrame frame;
    frame.Particles.reserve(BaseParticle.size() + Spark.size());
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
        TParticleState& st = frame.Particles.emplace_back();
        st.Id = static_cast<uint32_t>(i);
        st.X = p.Position.x;
        st.Y = p.Position.y;
        // Each base particle a little in front of the one before; the sheet's
        // depth range hides those past the hundredth.
        st.Z = p.Position.z + static_cast<float>(i) * 0.01f;
        st.Size = BaseSize;
        st.Rotation = p.Rotation;
        if (_Type == etExplosion) {
            st.R = st.G = st.B = s;
            st.A = std::clamp(0.8f * s, 0.0f, 1.0f);
        } else {
            st.R = st.G = st.B = 1;
            st.A = 0.8f;
        }
        st.Texture = 0;
    }

    const uint32_t firstSpark = static_cast<uint32_t>(BaseParticle.size());
    for (size_t j = 0; j < Spark.size(); ++j) {
        TParticle& p = Spark[j];
        p.Position.x += p.Velocity.x * ATimeFactor;
        p.Position.y += p.Velocity.y * ATimeFactor;
        p.Position.z += p.Velocity.z * ATimeFactor;
        // Sparks turn like base particles, so a non-round spark texture
        // follows the spark list's "Rotation speed".
        p.Rotation += p.RotDir * ATimeFactor * 75.0f * SparkRotSpeed;
        TParticleState& st = frame.Particles.emplace_back();
        st.Id = firstSpark + static_cast<uint32_t>(j);
        st.X = p.Position.x;
        st.Y = p.Position.y;
        st.Z = p.Position.z;
        st.Size = SparkSize;
        st.Rotation = p.Rotation;
        st.R = st.G = st.B = st.A = s;
        st.Texture = 1;
    }

    if (_Type == etExplosion)
        PhaseTime += ATimeFactor * 250.0f;
    return frame;
}

TFrameList TExplosion::MakeFrameList(int32_t ANumFrames, float ATimeFactor, int32_t AExtraFrames) {
    if (_Type == etSmokyExplosion || _Type == etVolumetric)
        return MakeSmokyFrames(SmokyParameters(), ANumFrames, AExtraFrames);
    TFrameList list;
    list.Scale = Scale;
    list.Textures = {BaseTexture, SparkTexture};
    const int32_t total = std::max(ANumFrames, 0) + std::max(AExtraFrames, 0);
    list.Frames.reserve(static_cast<size_t>(total));
    for (int32_t k = 0; k < total; ++k)
        list.Frames.push_back(Advance(k, ANumFrames, ATimeFactor));
    return list;
}
