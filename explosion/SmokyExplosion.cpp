// The smoky explosion model. Time t runs from 0 (the flash) to 1 (the end of
// the explosion); every particle's state is a closed function of t, so a
// frame is the same whichever frame count asks for it.
#include "explosion/SmokyExplosion.h"

#include "settings/Parameters.h"
#include "explosion/Random.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kVisibleRadius = 0.92f;  // of the half edge; see the header
// A particle this faint changes no 8-bit texel, added or laid over, so it is
// not drawn; a software rasteriser would still fill every pixel of its quad.
constexpr float kInvisible = 0.5f / 255.0f;

// The look of a frame, in one place: how the smoke, the fire puffs and the
// sparks move, grow, colour and fade with time (t from 0 to 1, ages in the
// same units). Changing one changes the sheets of the smoky type.
namespace look {
// Smoke: its grey from light (darkness 0) to nearly black (1); the warm
// brown it starts from and how fast it cools to its grey; soot that darkens
// it with age.
constexpr float SmokeLightGrey = 0.8f, SmokeDarkGrey = 0.08f;
constexpr float SmokeBrownR = 0.45f, SmokeBrownG = 0.26f, SmokeBrownB = 0.14f;
constexpr float SmokeCoolAge = 0.35f;
constexpr float SootDarkening = 0.2f;
// Drifting outward (fast at first, then slowly on), swirling, swelling.
constexpr float SmokeDrift = 0.4f, SmokeDriftRate = 1.5f, SmokeLateDrift = 0.3f;
constexpr float SmokeTurbulence = 0.3f;
constexpr float SmokeDepthJitter = 2.7f;
constexpr float SmokeStartSize = 0.9f, SmokeGrowth = 0.9f;
// Its opacity: thickening over SmokeThickenAge, thinning by SmokeThinning
// over its life, and at the cloud's edge first (from SmokeEdgeStart of the
// limit on), by EdgeThinning at most once EdgeThinRate * age reaches 1.
constexpr float SmokeOpacity = 0.85f, SmokeThickenAge = 0.06f, SmokeThinning = 0.7f, SmokeLifeEpsilon = 1e-3f;
constexpr float EdgeThinning = 0.6f, EdgeThinRate = 1.5f, SmokeEdgeStart = 0.45f;
constexpr float SmokeTurnRate = 40.0f;  // degrees per unit of rotation speed and age
// Fire: its turn, slowing as it burns; half strength, as many puffs overlap
// in the middle and their sum would stay white long after each has cooled.
constexpr float FireTurnRate = 75.0f, FireTurnSlowing = 0.5f;
constexpr float FireStrength = 0.5f;
// Embers: thrown out and slowed (EmberStart + EmberThrow * velocity), lifted
// by the hot gas, swirling, glowing and flickering, fading in and out.
constexpr float EmberStart = 0.3f, EmberThrow = 0.7f, EmberSlowing = 2.0f;
constexpr float EmberTurbulence = 0.4f, EmberLift = 0.5f, EmberSize = 3.0f, EmberTurnRate = 75.0f;
constexpr float EmberGlow = 0.75f, EmberFlicker = 0.25f, EmberFlickerRate = 9.0f;
constexpr float EmberFadeInFrom = 0.02f, EmberFadeInTo = 0.06f, EmberFadeOutFrom = 0.5f;
constexpr float EmberYoungG = 0.75f, EmberOldG = 0.35f, EmberYoungB = 0.35f, EmberOldB = 0.08f;
// Streaks: straight out and fast, long, burning out early, breaking out of
// the fireball just after the flash.
constexpr float StreakStart = 1.0f, StreakThrow = 1.5f, StreakSlowing = 2.5f, StreakSize = 4.5f;
constexpr float StreakYoungG = 0.95f, StreakOldG = 0.6f, StreakYoungB = 0.7f, StreakOldB = 0.2f;
constexpr float StreakFadeInFrom = 0.035f, StreakFadeInTo = 0.07f, StreakFadeOutFrom = 0.4f;
// Sparks fade out from this share of the limit on instead of stopping at
// the cell's edge.
constexpr float SparkEdgeStart = 0.8f;
} // namespace look

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

float SmoothStep(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Fast at first, settling later: a blast decelerates in the air.
float EaseOut(float x) {
    const float t = 1.0f - Clamp01(x);
    return 1.0f - t * t * t;
}

float Mix(float a, float b, float t) {
    return a + (b - a) * t;
}

// A start offset as the other types draw it: the product of a triangular
// distribution on (-spread, spread) and the sine or cosine of a random angle.
void DrawOffset(float spread, float& x, float& y) {
    const float a = Random(360) * kPi / 180.0f;
    const float b = Random(360) * kPi / 180.0f;
    const float u1 = RandomFloat(), u2 = RandomFloat(), u3 = RandomFloat(), u4 = RandomFloat();
    x = std::sin(a) * (u1 * spread - u2 * spread);
    y = std::cos(b) * (u3 * spread - u4 * spread);
}

// A slow, smooth wander off a particle's path, growing with its age.
struct TWobble {
    float PhaseX = 0, PhaseY = 0, Rate = 1;

    void Draw() {
        PhaseX = RandomFloat() * 2 * kPi;
        PhaseY = RandomFloat() * 2 * kPi;
        Rate = 1.5f + 2.0f * RandomFloat();
    }
    float X(float age, float amount) const { return amount * std::sin(PhaseX + Rate * age * 2 * kPi) * Clamp01(age * 3); }
    float Y(float age, float amount) const { return amount * std::cos(PhaseY + Rate * age * 2 * kPi) * Clamp01(age * 3); }
};

struct TFirePuff {
    float Birth, Life;   // in explosion time
    float X0, Y0;        // start offset
    float Z0;            // start offset towards the viewer, for the lighting
    float Speed;         // share of the population's velocity this puff gets
    float Rotation0;
    int16_t RotDir;
    uint16_t Texture;
    TWobble Wobble;
};

struct TSmokePuff {
    int32_t Parent;       // the fire puff it rises from
    float Birth;          // in explosion time
    float Jitter, JitterAngle;
    float Rise;           // share of the rise speed
    float Growth;
    float Shade;          // lighter or darker than the average smoke
    float Rotation0;
    int16_t RotDir;
    uint16_t Texture;
    TWobble Wobble;
};

struct TSpark {
    bool Ember;
    float X0, Y0;
    float Life;           // in explosion time
    float Rotation0;
    int16_t RotDir;
    uint16_t Texture;
    TWobble Wobble;
};

int32_t PopulationSize(const TPopulationValues& p) {
    return std::max(0, p.Count) + Random(p.Range);
}

uint16_t PickTexture(uint16_t first, size_t count) {
    return static_cast<uint16_t>(first + Random(static_cast<int32_t>(count)));
}

class TSmokyModel {
public:
    TSmokyModel(const TSmokyParameters& p) : P(p), Limit(10.0f / std::max(p.Scale, 1e-6f)) {
        // Texture indices: the kinds one after the other in the list.
        auto addKind = [&](const std::vector<std::string>& names, uint16_t& first) {
            first = static_cast<uint16_t>(Textures.size());
            Textures.insert(Textures.end(), names.begin(), names.end());
        };
        // Smoke first: a frame starts with its smoke, and with the list's
        // first texture bound (FrameDrawing.h).
        addKind(p.Textures.Smoke, SmokeTex);
        addKind(p.Textures.Fire, FireTex);
        addKind(p.Textures.Spark, SparkTex);
        addKind(p.Textures.Ember, EmberTex);
        FireLife = std::clamp(p.Smoke.FireLifetime, 0.05f, 1.0f);
        BuildFire();
        BuildSmoke();
        BuildSparks();
    }

    TFrameList Frames(int32_t frameCount, int32_t extraFrames) const {
        TFrameList list;
        list.Scale = P.Scale;
        list.Textures = Textures;
        list.Frames.resize(static_cast<size_t>(frameCount) + static_cast<size_t>(extraFrames));
        for (int32_t k = 0; k < static_cast<int32_t>(list.Frames.size()); ++k)
            FillFrame(static_cast<float>(k) / static_cast<float>(frameCount), list.Frames[static_cast<size_t>(k)]);
        return list;
    }

private:
    void BuildFire() {
        Fire.resize(static_cast<size_t>(PopulationSize(P.Fire)));
        for (size_t i = 0; i < Fire.size(); ++i) {
            TFirePuff& f = Fire[i];
            DrawOffset(P.Fire.Spread, f.X0, f.Y0);
            // Half the fire goes off at once; the rest catches a moment later,
            // which keeps the fireball burning after the first puffs cool.
            f.Birth = (i % 2 == 0) ? 0.0f : RandomFloat() * 0.3f * FireLife;
            f.Life = FireLife * (0.7f + 0.6f * RandomFloat());
            f.Speed = 0.6f + 0.8f * RandomFloat();
            f.Rotation0 = static_cast<float>(Random(360));
            f.RotDir = Random(2) == 0 ? -1 : 1;
            f.Texture = PickTexture(FireTex, P.Textures.Fire.size());
            f.Wobble.Draw();
            // The depth comes from numbers already drawn, so that every
            // later particle keeps the numbers it had.
            f.Z0 = 0.5f * P.Fire.Spread * std::sin(2 * f.Wobble.PhaseX + f.Wobble.PhaseY);
        }
        // The fire goes out in a few lobes rather than as one ball: each
        // puff leans towards one of them.
        LobePhase = Fire.empty() ? 0.0f : Fire[0].Wobble.PhaseX;
        for (size_t i = 0; i < Fire.size(); ++i) {
            const float angle = (2 * kPi * static_cast<float>(i % kLobes) - LobePhase) / kLobes;
            Fire[i].X0 += 0.3f * P.Fire.Spread * std::cos(angle);
            Fire[i].Y0 += 0.3f * P.Fire.Spread * std::sin(angle);
        }
        // Grouped by texture: added light does not care about order, and a
        // software rasteriser pays for every change of texture.
        std::stable_sort(Fire.begin(), Fire.end(),
                         [](const TFirePuff& a, const TFirePuff& b) { return a.Texture < b.Texture; });
    }

    void BuildSmoke() {
        const int32_t count = Fire.empty() ? 0 : static_cast<int32_t>(std::lround(P.Smoke.Amount * Fire.size()));
        Smoke.resize(static_cast<size_t>(count));
        for (size_t j = 0; j < Smoke.size(); ++j) {
            TSmokePuff& s = Smoke[j];
            s.Parent = static_cast<int32_t>(j % Fire.size());
            const TFirePuff& f = Fire[static_cast<size_t>(s.Parent)];
            // Smoke appears where the fire has cooled to orange and red.
            s.Birth = f.Birth + f.Life * (0.35f + 0.35f * RandomFloat());
            s.Jitter = 0.25f * P.Fire.Size * RandomFloat();
            s.JitterAngle = RandomFloat() * 2 * kPi;
            s.Rise = 0.2f + 1.6f * RandomFloat();
            s.Growth = 0.5f + 1.2f * RandomFloat();
            s.Shade = 0.75f + 0.5f * RandomFloat();
            s.Rotation0 = static_cast<float>(Random(360));
            s.RotDir = Random(2) == 0 ? -1 : 1;
            s.Wobble.Draw();
        }
        // Oldest first, so that young smoke near the fire covers the older
        // smoke that has risen and thinned.
        std::stable_sort(Smoke.begin(), Smoke.end(),
                         [](const TSmokePuff& a, const TSmokePuff& b) { return a.Birth < b.Birth; });
        // Smoke must keep that order, so its textures go in one run of
        // neighbours in age per variant rather than at random: a software
        // rasteriser stores its whole sampling state again at every change
        // of texture, and puffs of one variant still differ by turn and size.
        const size_t variants = std::max<size_t>(1, P.Textures.Smoke.size());
        const size_t run = std::max<size_t>(1, (Smoke.size() + variants - 1) / variants);
        for (size_t j = 0; j < Smoke.size(); ++j)
            Smoke[j].Texture = static_cast<uint16_t>(SmokeTex + (j / run) % variants);
    }

    void BuildSparks() {
        Sparks.resize(static_cast<size_t>(PopulationSize(P.Sparks)));
        for (size_t i = 0; i < Sparks.size(); ++i) {
            TSpark& s = Sparks[i];
            s.Ember = i % 2 == 1;
            DrawOffset(P.Sparks.Spread / 2, s.X0, s.Y0);
            s.Life = s.Ember ? 0.5f + 0.5f * RandomFloat() : 0.15f + 0.2f * RandomFloat();
            s.Rotation0 = static_cast<float>(Random(360));
            s.RotDir = Random(2) == 0 ? -1 : 1;
            s.Texture = s.Ember ? PickTexture(EmberTex, P.Textures.Ember.size())
                                : PickTexture(SparkTex, P.Textures.Spark.size());
            s.Wobble.Draw();
        }
        std::stable_sort(Sparks.begin(), Sparks.end(),
                         [](const TSpark& a, const TSpark& b) { return a.Texture < b.Texture; });
    }

    // Where fire puff f is at explosion time t, and how big.
    void FirePlace(const TFirePuff& f, float t, float& x, float& y, float& size, float* z = nullptr) const {
        const float age = std::max(0.0f, t - f.Birth);
        const float spread = EaseOut(age / (FireLife * 1.2f));
        // Compressed into a small ball at the flash, then thrown outward.
        const float factor = 0.3f + 0.6f * P.Fire.Velocity * f.Speed * spread;
        const float turbulence = P.Smoke.Turbulence * 0.25f * P.Fire.Size;
        x = f.X0 * factor + f.Wobble.X(age, turbulence);
        y = f.Y0 * factor + f.Wobble.Y(age, turbulence) - 0.25f * P.Smoke.RiseSpeed * age * age;
        size = P.Fire.Size * (0.3f + 1.0f * spread);
        if (z)
            *z = f.Z0 * factor;
    }

    // The particles of the frame at time t, in drawing order: the smoke laid
    // over what lies behind it, then the light added on top.
    void FillFrame(float t, TFrame& frame) const {
        frame.Particles.reserve(Smoke.size() + Fire.size() + Sparks.size());
        AddSmoke(t, frame);
        AddFire(t, frame);
        AddSparks(t, frame);
    }

    // The smoke puffs, Ids after the fire's.
    void AddSmoke(float t, TFrame& frame) const {
        uint32_t id = 0;
        const float darkGrey = Mix(look::SmokeLightGrey, look::SmokeDarkGrey, Clamp01(P.Smoke.Darkness));
        for (const TSmokePuff& s : Smoke) {
            const uint32_t myId = static_cast<uint32_t>(Fire.size()) + id++;
            const float age = t - s.Birth;
            if (age < 0 || P.Textures.Smoke.empty())
                continue;
            const TFirePuff& f = Fire[static_cast<size_t>(s.Parent)];
            float x, y, size, z;
            FirePlace(f, s.Birth, x, y, size, &z);
            // Keeps drifting outward, slower and slower, while it climbs.
            // and, more slowly, on to the end, so late smoke still spreads.
            const float drift = look::SmokeDrift * P.Fire.Velocity * (EaseOut(age * look::SmokeDriftRate) + look::SmokeLateDrift * age);
            const float turbulence = P.Smoke.Turbulence * look::SmokeTurbulence * P.Fire.Size;
            x += f.X0 * drift + s.Jitter * std::cos(s.JitterAngle) + s.Wobble.X(age, turbulence);
            y += f.Y0 * drift + s.Jitter * std::sin(s.JitterAngle) + s.Wobble.Y(age, turbulence);
            y -= P.Smoke.RiseSpeed * s.Rise * age;
            z += f.Z0 * drift + s.Jitter * std::cos(look::SmokeDepthJitter * s.JitterAngle);
            size *= look::SmokeStartSize + s.Growth * age * look::SmokeGrowth;
            // Warm brown where it leaves the fire, then the grey of its darkness.
            const float cool = std::sqrt(Clamp01(age / look::SmokeCoolAge));
            // Soot gathers as the smoke ages, so lit old smoke still reads darker than the fire it left.
            const float grey = std::min(1.0f, darkGrey * s.Shade) * (1.0f - look::SootDarkening * Clamp01(age));
            const float r = Mix(look::SmokeBrownR, grey, cool), g = Mix(look::SmokeBrownG, grey, cool),
                        b = Mix(look::SmokeBrownB, grey, cool);
            // Thickens quickly, then thins over the rest of the explosion.
            float alpha = look::SmokeOpacity * SmoothStep(0.0f, look::SmokeThickenAge, age) *
                          (1.0f - look::SmokeThinning * Clamp01(age / (1.0f - s.Birth + look::SmokeLifeEpsilon)));
            // Old smoke thins first at the cloud's edge.
            alpha *= 1.0f - look::EdgeThinning * Clamp01(age * look::EdgeThinRate) *
                                 SmoothStep(look::SmokeEdgeStart * Limit, Limit, std::hypot(x, y));
            if (alpha < kInvisible)
                continue;
            TParticleState st;
            st.Id = myId;
            st.Size = size;
            st.Rotation = s.Rotation0 + s.RotDir * look::SmokeTurnRate * P.Fire.RotSpeed * age;
            st.R = r * alpha;
            st.G = g * alpha;
            st.B = b * alpha;
            st.A = alpha;
            st.Texture = s.Texture;
            st.Blend = TParticleBlend::PremultipliedOver;
            Place(st, x, y);
            st.Depth = z;
            st.Size *= P.Textures.SmokeQuad;
            frame.Particles.push_back(st);
        }
    }

    // The fire puffs, Ids from 0.
    void AddFire(float t, TFrame& frame) const {
        for (size_t i = 0; i < Fire.size(); ++i) {
            const TFirePuff& f = Fire[i];
            const float age = t - f.Birth;
            if (age < 0 || age >= f.Life || P.Textures.Fire.empty())
                continue;
            float x, y, size, z;
            FirePlace(f, t, x, y, size, &z);
            const TRgbaColor c = FireRamp(age / f.Life);
            if (look::FireStrength * c.A < kInvisible)
                continue;
            TParticleState st;
            st.Id = static_cast<uint32_t>(i);
            st.Size = size;
            st.Rotation = f.Rotation0 + f.RotDir * look::FireTurnRate * P.Fire.RotSpeed * age * (1.0f - look::FireTurnSlowing * age);
            st.R = c.R;
            st.G = c.G;
            st.B = c.B;
            // Many puffs overlap in the middle; at full strength their sum
            // would stay white long after each one has cooled.
            st.A = look::FireStrength * c.A;
            st.Texture = f.Texture;
            st.Blend = TParticleBlend::Additive;
            Place(st, x, y);
            st.Depth = z;
            st.Size *= P.Textures.FireQuad;
            frame.Particles.push_back(st);
        }
    }

    // The sparks and embers, Ids after the fire's and the smoke's.
    void AddSparks(float t, TFrame& frame) const {
        const uint32_t sparkIds = static_cast<uint32_t>(Fire.size() + Smoke.size());
        for (size_t i = 0; i < Sparks.size(); ++i) {
            const TSpark& s = Sparks[i];
            if (t >= s.Life || (s.Ember ? P.Textures.Ember.empty() : P.Textures.Spark.empty()))
                continue;
            const float life = t / s.Life;
            TParticleState st;
            st.Id = sparkIds + static_cast<uint32_t>(i);
            st.Texture = s.Texture;
            st.Blend = TParticleBlend::Additive;
            float x, y;
            if (s.Ember) {
                // Thrown out, slowed by the air, lifted by the hot gas.
                const float out = look::EmberStart + look::EmberThrow * P.Sparks.Velocity * EaseOut(t * look::EmberSlowing);
                x = s.X0 * out + s.Wobble.X(t, look::EmberTurbulence * P.Smoke.Turbulence);
                y = s.Y0 * out + s.Wobble.Y(t, look::EmberTurbulence * P.Smoke.Turbulence) -
                    look::EmberLift * P.Smoke.RiseSpeed * t;
                st.Size = P.Sparks.Size * look::EmberSize;
                st.Rotation = s.Rotation0 + s.RotDir * look::EmberTurnRate * P.Sparks.RotSpeed * t;
                const float glow =
                    look::EmberGlow + look::EmberFlicker * std::sin(s.Wobble.PhaseX + look::EmberFlickerRate * s.Wobble.Rate * t);
                const float fade = SmoothStep(look::EmberFadeInFrom, look::EmberFadeInTo, t) *
                                   (1.0f - SmoothStep(look::EmberFadeOutFrom, 1.0f, life));
                st.R = 1.0f;
                st.G = Mix(look::EmberYoungG, look::EmberOldG, life);
                st.B = Mix(look::EmberYoungB, look::EmberOldB, life);
                st.A = fade * glow;
            } else {
                // Streaks fly straight out, fast, and burn out early.
                const float out = look::StreakStart + look::StreakThrow * P.Sparks.Velocity * EaseOut(t * look::StreakSlowing);
                x = s.X0 * out;
                y = s.Y0 * out;
                st.Size = P.Sparks.Size * look::StreakSize;
                st.Rotation = std::atan2(s.Y0, s.X0) * 180.0f / kPi;
                st.R = 1.0f;
                st.G = Mix(look::StreakYoungG, look::StreakOldG, life);
                st.B = Mix(look::StreakYoungB, look::StreakOldB, life);
                // They break out of the fireball just after the flash.
                st.A = SmoothStep(look::StreakFadeInFrom, look::StreakFadeInTo, t) *
                       (1.0f - SmoothStep(look::StreakFadeOutFrom, 1.0f, life));
            }
            // Sparks fade out as they near the cell's edge instead of
            // stopping there.
            const float reach = std::max(std::fabs(x), std::fabs(y)) + 0.5f * kVisibleRadius * st.Size;
            st.A *= 1.0f - SmoothStep(look::SparkEdgeStart * Limit, Limit, reach);
            if (st.A < kInvisible)
                continue;
            Place(st, x, y);
            frame.Particles.push_back(st);
        }
    }

    // Puts a particle at (x, y) with its visible circle inside the cell:
    // shrinks it if it is larger than the cell, then moves it inward along
    // each axis as far as needed.
    void Place(TParticleState& st, float x, float y) const {
        const float maxSize = 2 * Limit / kVisibleRadius;
        st.Size = std::min(st.Size, maxSize);
        const float room = Limit - 0.5f * kVisibleRadius * st.Size;
        st.X = std::clamp(x, -room, room);
        st.Y = std::clamp(y, -room, room);
        st.Z = 0;
    }

    static constexpr int32_t kLobes = 6;
    const TSmokyParameters& P;
    const float Limit;  // half a cell, before the explosion scale
    float LobePhase = 0;
    float FireLife = 0.45f;
    std::vector<std::string> Textures;
    uint16_t FireTex = 0, SmokeTex = 0, SparkTex = 0, EmberTex = 0;
    std::vector<TFirePuff> Fire;
    std::vector<TSmokePuff> Smoke;
    std::vector<TSpark> Sparks;
};

} // namespace

TRgbaColor FireRamp(float AAge) {
    struct TStop {
        float Age, R, G, B;
    };
    // Black-body colours, loosely: white-hot, yellow, orange, deep red, soot.
    static constexpr TStop kStops[] = {
        {0.00f, 1.00f, 1.00f, 1.00f}, {0.08f, 1.00f, 0.93f, 0.62f}, {0.20f, 1.00f, 0.72f, 0.28f},
        {0.38f, 0.95f, 0.45f, 0.12f}, {0.58f, 0.70f, 0.20f, 0.05f}, {0.78f, 0.42f, 0.10f, 0.03f},
        {1.00f, 0.20f, 0.05f, 0.02f},
    };
    const float age = Clamp01(AAge);
    size_t i = 1;
    while (i + 1 < std::size(kStops) && kStops[i].Age < age)
        ++i;
    const TStop& a = kStops[i - 1];
    const TStop& b = kStops[i];
    const float t = Clamp01((age - a.Age) / (b.Age - a.Age));
    return {Mix(a.R, b.R, t), Mix(a.G, b.G, t), Mix(a.B, b.B, t), 1.0f - SmoothStep(0.55f, 1.0f, age)};
}

TSmokyTextures DefaultSmokyTextures() {
    return {{"fire_puff1", "fire_puff2", "fire_puff3"},
            {"smoke_puff1", "smoke_puff2", "smoke_puff3"},
            {"spark_streak1", "spark_streak2"},
            {"ember1", "ember2"},
            SmokyPuffQuad,
            SmokyPuffQuad};
}

bool ReadSmokeValues(const std::vector<std::string>& ATexts, TSmokeValues& AValues,
                     const std::vector<std::string>& AFiles) {
    float read[SmokeRowCount];
    for (int32_t row = 1; row <= SmokeRowCount; ++row) {
        const TSmokeRow& spec = SmokeParameterRows[row - 1];
        const std::string text = static_cast<size_t>(row) <= ATexts.size() ? ATexts[static_cast<size_t>(row) - 1]
                                                                            : std::string(spec.Value);
        float value = 0;
        const std::string file = static_cast<size_t>(row) <= AFiles.size() ? AFiles[static_cast<size_t>(row) - 1]
                                                                            : std::string();
        if (!ReadSmokeRowValue(spec, text, value, true, file))
            return false;
        read[row - 1] = value;
    }
    AValues.Amount = read[srSmokeAmount - 1];
    AValues.Darkness = read[srSmokeDarkness - 1];
    AValues.RiseSpeed = read[srRiseSpeed - 1];
    AValues.FireLifetime = read[srFireLifetime - 1];
    AValues.Turbulence = read[srTurbulence - 1];
    AValues.LightAngle = read[srLightAngle - 1];
    AValues.LightElevation = read[srLightElevation - 1];
    AValues.Ambient = read[srAmbient - 1];
    AValues.Voxels = static_cast<int32_t>(read[srVoxels - 1]);
    return true;
}

TFrameList MakeSmokyFrames(const TSmokyParameters& AParams, int32_t AFrameCount, int32_t AExtraFrames) {
    TSmokyModel model(AParams);
    return model.Frames(std::max(1, AFrameCount), std::max(0, AExtraFrames));
}
