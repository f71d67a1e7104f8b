// The explosion as data: what each frame of the list holds for both types,
// without GL. The sheet's pixels are checked against recorded sheets in
// tests/generator; these pin the frame semantics other outputs rely on.
#include "explosion/Explosion.h"

#include "explosion/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Random counts of 0 fix the numbers at 5 base particles and 4 sparks, so frames hold 9 particles
// and the tests can index them directly. Model is built from Params, so Params must be declared
// first.
class FrameListTest : public ::testing::Test {
protected:
    // Seeds before any test calls Init, so the starting particles are the same in each run.
    void SetUp() override {
        RandomSeed(99);
        Params.SetValue(plBase, prCount, "5");
        Params.SetValue(plBase, prRandomCount, "0");
        Params.SetValue(plSpark, prCount, "4");
        Params.SetValue(plSpark, prRandomCount, "0");
        Model.BaseTexture = "base_tex";
        Model.SparkTexture = "spark_tex";
    }
    TDefaultParameterLists Params;
    TExplosion Model{Params};
};

TEST_F(FrameListTest, ExplosionFramesGrowFromTheStartAndFadeWithThePhase) {
    ASSERT_TRUE(Model.Init(etExplosion));
    // Copied before MakeFrameList so that the expected values can be worked out from the state
    // Init left.
    const std::vector<TParticle> start = Model.BaseParticle;
    const std::vector<TParticle> sparks = Model.Spark;
    const float tf = 0.05f;
    const TFrameList list = Model.MakeFrameList(16, tf, 1);

    ASSERT_EQ(list.Frames.size(), 17u);  // the sheet plus one frame past it
    EXPECT_EQ(list.Scale, 1.7f);
    EXPECT_EQ(list.Textures, (std::vector<std::string>{"base_tex", "spark_tex"}));
    for (size_t k = 0; k < list.Frames.size(); ++k) {
        const auto& ps = list.Frames[k].Particles;
        ASSERT_EQ(ps.size(), 9u);
        // Frame k already shows the state after step k + 1.
        const float grow = 1 + 3.0f * tf * (k + 1);
        // The colour phase uses k where the movement uses k + 1. With tf = 0.05 the phase is 12.5
        // degrees per frame: frame 1 has s = sin 12.5 = 0.216 but has already grown to 1.3. From
        // frame 15, at 187.5 degrees, the sine is negative and is held at 0.
        const float s = std::max(0.0f, std::sin(250.0f * tf * k * static_cast<float>(std::numbers::pi / 180)));
        for (size_t i = 0; i < 5; ++i) {
            const TParticleState& p = ps[i];
            EXPECT_EQ(p.Id, i);
            EXPECT_EQ(p.Texture, 0);
            EXPECT_EQ(p.Blend, TParticleBlend::Additive);
            EXPECT_NEAR(p.X, start[i].Position.x * grow, 1e-4);
            EXPECT_NEAR(p.Y, start[i].Position.y * grow, 1e-4);
            EXPECT_FLOAT_EQ(p.Z, i * 0.01f);
            // One step turns a particle by 75 * 2 * 0.05 = 7.5 degrees times RotDir, so frame 0 is
            // already one step past the starting rotation.
            EXPECT_NEAR(p.Rotation, start[i].Rotation + start[i].RotDir * 75 * 2 * tf * (k + 1), 1e-3);
            EXPECT_NEAR(p.R, s, 1e-5) << "frame " << k;
            EXPECT_NEAR(p.A, 0.8f * s, 1e-5);
            EXPECT_EQ(p.Size, 6.0f);
        }
        for (size_t j = 0; j < 4; ++j) {
            // Sparks follow the base particles in the list and continue their ids, here 5 to 8.
            // They spread faster: frame 0 has them at 1.2 times the start, the base particles at
            // 1.15.
            const TParticleState& p = ps[5 + j];
            EXPECT_EQ(p.Id, 5 + j);
            EXPECT_EQ(p.Texture, 1);
            EXPECT_EQ(p.Z, 0);
            EXPECT_NEAR(p.X, sparks[j].Position.x * (1 + 4.0f * tf * (k + 1)), 1e-4);
            EXPECT_NEAR(p.A, s, 1e-5);
            EXPECT_EQ(p.Size, 0.5f);
        }
    }
    EXPECT_EQ(list.Frames[0].Particles[0].R, 0);  // phase 0: black
}

// The phase advances 250 * 0.0115 = 2.875 degrees per frame, so 63 is the first frame past 180.
// The comparison with 0 is exact because a clamped value is expected, not a small one.
TEST_F(FrameListTest, ColoursPastHalfATurnAreBlackNotNegative) {
    ASSERT_TRUE(Model.Init(etExplosion));
    const TFrameList list = Model.MakeFrameList(64, 0.0115f, 1);
    // Frame 63 is at 181.125 degrees, frame 64 past it.
    for (size_t k : {63u, 64u})
        for (const TParticleState& p : list.Frames[k].Particles) {
            EXPECT_EQ(p.R, 0);
            EXPECT_EQ(p.A, 0);
        }
}

TEST_F(FrameListTest, FireballTurnsOnceOverTheSheetAndHidesItsSparks) {
    ASSERT_TRUE(Model.Init(etFireball));
    const std::vector<TParticle> start = Model.BaseParticle;
    const TFrameList list = Model.MakeFrameList(64, 1.0f, 1);
    ASSERT_EQ(list.Frames.size(), 65u);
    for (size_t k = 0; k < list.Frames.size(); ++k) {
        const auto& ps = list.Frames[k].Particles;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(ps[i].X, start[i].Position.x);  // base particles stand still
            // 5.625 is 360 / 64, the turn per frame of a 64-frame sheet. Rotation counts from 0 at
            // frame 0, without the starting rotation.
            EXPECT_NEAR(ps[i].Rotation, start[i].RotDir * 5.625f * k, 1e-3);
            EXPECT_EQ(ps[i].A, 0.8f);
            EXPECT_EQ(ps[i].R, 1);
        }
        // Hidden sparks stay in the list with alpha 0, so the particle count and the ids are the
        // same as for the other type.
        for (size_t j = 5; j < 9; ++j)
            EXPECT_EQ(ps[j].A, 0);
    }
    // The frame past the sheet is one full turn on: frame 0 again.
    EXPECT_NEAR(std::abs(list.Frames[64].Particles[0].Rotation), 360.0f, 1e-3);
}

TEST_F(FrameListTest, SameSeedGivesTheSameListAndAdvanceMatchesIt) {
    ASSERT_TRUE(Model.Init(etExplosion));
    const TFrameList list = Model.MakeFrameList(16, 0.05f);
    // Seeding again and then calling Init gives Advance the same starting particles as
    // MakeFrameList had. Advance is then called frame by frame from 0, and the results must agree
    // exactly, without a tolerance.
    RandomSeed(99);
    ASSERT_TRUE(Model.Init(etExplosion));
    for (int32_t k = 0; k < 16; ++k) {
        const TFrame f = Model.Advance(k, 16, 0.05f);
        ASSERT_EQ(f.Particles.size(), list.Frames[k].Particles.size());
        for (size_t i = 0; i < f.Particles.size(); ++i) {
            EXPECT_EQ(f.Particles[i].X, list.Frames[k].Particles[i].X);
            EXPECT_EQ(f.Particles[i].Rotation, list.Frames[k].Particles[i].Rotation);
        }
    }
}

} // namespace
