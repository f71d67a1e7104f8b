// The smoky type's model without GL: determinism, one explosion at every
// time resolution, the fire's colour ramp, the blend and order rules of a
// frame, cells kept clean, the smoke list's values, and the type's place in
// Init and the settings files.
#include "explosion/Explosion.h"
#include "explosion/Random.h"
#include "settings/SettingsFile.h"
#include "explosion/SmokyExplosion.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// In the lists for fire and sparks the first value is the count; the third, fifth and sixth are
// the spread, velocity and size that NothingLeavesItsCell varies. Smoke is not set here and keeps
// the values TSmokyParameters starts with.
TSmokyParameters Defaults() {
    TSmokyParameters p;
    p.Scale = 1.7f;
    p.Fire = {20, 10, 1.5f, 2, 3, 6};
    p.Sparks = {60, 40, 3, 2, 4, 0.5f};
    return p;
}

// Seeds right before building, so the list depends on the arguments alone. It holds one frame more
// than asked for: 64 gives 65.
TFrameList Make(const TSmokyParameters& p, int32_t frames, uint64_t seed) {
    RandomSeed(seed);
    return MakeSmokyFrames(p, frames);
}

// Ids, textures and blends must match exactly; the other values may differ by 1e-4 * (1 + |x|),
// which is 0.0001 near 0 and 0.001 at 9. The fixed part keeps values around 0 comparable.
bool SameParticle(const TParticleState& a, const TParticleState& b) {
    auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-4f * (1 + std::fabs(x)); };
    return a.Id == b.Id && a.Texture == b.Texture && a.Blend == b.Blend && near(a.X, b.X) && near(a.Y, b.Y) &&
           near(a.Size, b.Size) && near(a.Rotation, b.Rotation) && near(a.R, b.R) && near(a.G, b.G) &&
           near(a.B, b.B) && near(a.A, b.A);
}

} // namespace

TEST(SmokyExplosion, SameSeedSameListOtherSeedOtherList) {
    const TFrameList a = Make(Defaults(), 64, 7), b = Make(Defaults(), 64, 7), c = Make(Defaults(), 64, 8);
    ASSERT_EQ(a.Frames.size(), 65u);  // one past the sheet: the end of the explosion
    EXPECT_EQ(a.Textures, b.Textures);
    bool differs = false;
    for (size_t k = 0; k < a.Frames.size(); ++k) {
        ASSERT_EQ(a.Frames[k].Particles.size(), b.Frames[k].Particles.size()) << "frame " << k;
        for (size_t i = 0; i < a.Frames[k].Particles.size(); ++i)
            ASSERT_TRUE(SameParticle(a.Frames[k].Particles[i], b.Frames[k].Particles[i])) << "frame " << k;
        // One differing frame is enough. The counts are compared first, so the first particles are
        // only looked at when both frames hold equally many.
        differs = differs || a.Frames[k].Particles.size() != c.Frames[k].Particles.size() ||
                  !SameParticle(a.Frames[k].Particles[0], c.Frames[k].Particles[0]);
    }
    EXPECT_TRUE(differs);
}

// The whole life fits every grid: frame k of 4x4 is frame 4k of 8x8 and
// frame 16k of 16x16, and all three end at the same last state.
TEST(SmokyExplosion, EveryGridShowsTheSameExplosion) {
    // All three use seed 3, so they match only if the random draws don't depend on the number of
    // frames. A draw made per frame would shift the sequence and give each grid its own explosion.
    const TFrameList g4 = Make(Defaults(), 16, 3), g8 = Make(Defaults(), 64, 3), g16 = Make(Defaults(), 256, 3);
    for (size_t k = 0; k < g4.Frames.size(); ++k) {
        const auto& p4 = g4.Frames[k].Particles;
        for (const TFrameList* finer : {&g8, &g16}) {
            // The extra last frame is taken off first: (65 - 1) / 16 = 4 and (257 - 1) / 16 = 16.
            // Frame 16 of the coarse grid then meets frames 64 and 256, the last of the finer
            // ones.
            const size_t ratio = (finer->Frames.size() - 1) / 16;
            const auto& pf = finer->Frames[k * ratio].Particles;
            ASSERT_EQ(p4.size(), pf.size()) << "frame " << k;
            for (size_t i = 0; i < p4.size(); ++i)
                ASSERT_TRUE(SameParticle(p4[i], pf[i])) << "frame " << k << " particle " << i;
        }
    }
}

TEST(SmokyExplosion, FireCoolsWhiteYellowOrangeRedThenFades) {
    // Bounds for the ramp at one age, with 0 the birth and 1 the end of a puff's fire. Red and
    // alpha have only a lower bound.
    struct TCase {
        float Age;
        float MinR, MinG, MaxG, MinB, MaxB, MinA;
    };
    const TCase cases[] = {
        {0.00f, 0.99f, 0.99f, 1.00f, 0.99f, 1.00f, 0.99f},  // white-hot
        {0.10f, 0.99f, 0.85f, 1.00f, 0.40f, 0.80f, 0.99f},  // yellow
        {0.30f, 0.95f, 0.45f, 0.75f, 0.10f, 0.35f, 0.99f},  // orange
        {0.60f, 0.55f, 0.10f, 0.30f, 0.00f, 0.10f, 0.80f},  // deep red
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Age);
        const TRgbaColor col = FireRamp(c.Age);
        EXPECT_GE(col.R, c.MinR);
        EXPECT_GE(col.G, c.MinG);
        EXPECT_LE(col.G, c.MaxG);
        EXPECT_GE(col.B, c.MinB);
        EXPECT_LE(col.B, c.MaxB);
        EXPECT_GE(col.A, c.MinA);
    }
    EXPECT_EQ(FireRamp(1.0f).A, 0.0f);
    EXPECT_EQ(FireRamp(2.0f).A, 0.0f);  // ages past the end stay out
    // It only ever cools: no channel and no alpha rises along the way.
    TRgbaColor last = FireRamp(0);
    // Compares neighbours 0.01 apart over the whole life; the 1e-6 only allows for rounding.
    for (int i = 1; i <= 100; ++i) {
        const TRgbaColor now = FireRamp(i / 100.0f);
        EXPECT_LE(now.R, last.R + 1e-6f);
        EXPECT_LE(now.G, last.G + 1e-6f);
        EXPECT_LE(now.B, last.B + 1e-6f);
        EXPECT_LE(now.A, last.A + 1e-6f);
        last = now;
    }
}

// One fire puff and its smoke, no sparks: the fire adds light with the
// ramp's colour; the smoke covers, premultiplied, and is drawn before it.
TEST(SmokyExplosion, OnePuffFollowsTheBlendRules) {
    TSmokyParameters p = Defaults();
    // One puff of size 3 with no spread or velocity, so the movement checked at the end doesn't
    // come from the fire's own settings.
    p.Fire = {1, 0, 0, 0, 0, 3};
    p.Sparks = {0, 0, 0, 0, 0, 0};
    const TFrameList list = Make(p, 64, 5);
    bool sawFire = false, sawSmoke = false, sawBoth = false;
    for (size_t k = 0; k < list.Frames.size(); ++k) {
        const auto& particles = list.Frames[k].Particles;
        // Starts over with each frame. Once a fire particle has been met, a smoke particle later
        // in the same frame fails the test, which is how the drawing order is checked.
        bool fireDrawn = false;
        for (const TParticleState& s : particles) {
            const std::string& texture = list.Textures.at(s.Texture);
            if (s.Blend == TParticleBlend::Additive) {
                // rfind with position 0 can only match at the start, so this is a prefix test:
                // "fire_puff1" gives 0, and a name with the text further in gives npos.
                EXPECT_EQ(texture.rfind("fire_puff", 0), 0u) << texture;
                EXPECT_EQ(s.Id, 0u);
                fireDrawn = sawFire = true;
                if (k == 0) {
                    EXPECT_GT(s.B, 0.99f);  // the flash is white
                }
            } else {
                EXPECT_EQ(texture.rfind("smoke_puff", 0), 0u) << texture;
                EXPECT_FALSE(fireDrawn) << "smoke after fire in frame " << k;
                // Premultiplied colour has already been multiplied by alpha, so no channel may
                // exceed it: at alpha 0.3 the brightest channel is at most 0.3. A larger value
                // would add light where smoke should cover.
                EXPECT_LE(std::max({s.R, s.G, s.B}), s.A + 1e-6f) << "not premultiplied in frame " << k;
                // Smoke that can't be seen is left out of the frame, not listed with alpha 0.
                EXPECT_GT(s.A, 0);
                sawSmoke = true;
                // Reached on a smoke particle, so an additive last particle means that this frame
                // holds smoke and fire together. Without such a frame the order check above would
                // prove nothing.
                sawBoth = sawBoth || particles.back().Blend == TParticleBlend::Additive;
            }
        }
    }
    EXPECT_TRUE(sawFire);
    EXPECT_TRUE(sawSmoke);
    EXPECT_TRUE(sawBoth);
    // The fire is gone by the end; its smoke is still there, risen.
    const auto& last = list.Frames.back().Particles;
    ASSERT_FALSE(last.empty());
    for (const TParticleState& s : last)
        EXPECT_EQ(s.Blend, TParticleBlend::PremultipliedOver);
    // Y is negative upwards here, so risen smoke lies below 0.
    EXPECT_LT(last.front().Y, 0);
}

// Whatever the values, every particle's visible circle stays in its cell.
TEST(SmokyExplosion, NothingLeavesItsCell) {
    // The values that push particles outwards or make them larger; the other parameters stay as in
    // Defaults.
    struct TCase {
        const char* Name;
        float Scale, Spread, Velocity, Size, Rise, Turbulence;
    };
    // The last case has no movement at all: a puff of size 60 would reach 27.6 from its centre
    // where the limit is 10, so it can only fit if the size itself is held down.
    const TCase cases[] = {
        {"defaults", 1.7f, 1.5f, 3, 6, 4, 1},
        {"large and fast", 1.7f, 8, 12, 14, 20, 4},
        {"large scale", 4, 3, 6, 9, 10, 2},
        {"puffs wider than the cell", 1, 0, 0, 60, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmokyParameters p = Defaults();
        p.Scale = c.Scale;
        p.Fire = {20, 10, c.Spread, 2, c.Velocity, c.Size};
        // The sparks follow the case's fire values in about the proportions of Defaults: spread
        // 1.5, velocity 3 and size 6 give 3, 3.9 and 0.6.
        p.Sparks = {60, 40, c.Spread * 2, 2, c.Velocity * 1.3f, c.Size / 10};
        p.Smoke.RiseSpeed = c.Rise;
        p.Smoke.Turbulence = c.Turbulence;
        const TFrameList list = Make(p, 64, 11);
        // The cell reaches 10 / Scale from its centre to each side, about 5.88 at scale 1.7. The
        // small addition allows for rounding.
        const float limit = 10.0f / c.Scale + 1e-4f;
        for (size_t k = 0; k < list.Frames.size(); ++k)
            for (const TParticleState& s : list.Frames[k].Particles) {
                // Half the size is the radius, and the visible circle takes up 0.92 of it. A
                // particle of size 6 reaches 2.76, so at scale 1.7 its centre may be at most about
                // 3.12 from the middle on either axis.
                const float reach = 0.5f * 0.92f * s.Size;
                ASSERT_LE(std::fabs(s.X) + reach, limit) << "frame " << k << " particle " << s.Id;
                ASSERT_LE(std::fabs(s.Y) + reach, limit) << "frame " << k << " particle " << s.Id;
            }
    }
}

TEST(SmokyExplosion, SmokeAmountZeroLeavesFireAndSparksOnly) {
    TSmokyParameters p = Defaults();
    p.Smoke.Amount = 0;
    // The loop runs over a member of a temporary list, which keeps the whole list alive until the
    // loop ends.
    for (const TFrame& f : Make(p, 16, 2).Frames)
        for (const TParticleState& s : f.Particles)
            EXPECT_EQ(s.Blend, TParticleBlend::Additive);
}

TEST(SmokyExplosion, SmokeListValuesAreReadAndChecked) {
    // Texts holds the rows in list order: amount, darkness, rise speed, fire lifetime, turbulence.
    // It may stop early, and the rows left off take their defaults.
    struct TCase {
        std::vector<std::string> Texts;
        bool Ok;
        const char* Message;  // first line, when refused
    };
    // "0,5" shows that a decimal comma is accepted as well as a point. The refused cases fail at
    // different rows, and the message names the row.
    const TCase cases[] = {
        {{}, true, ""},  // every row missing: the defaults
        {{"2", "0,5", "7", "0.3", "0"}, true, ""},
        {{"4.5"}, false, "Please enter a value from 0 to 4 for \"Smoke amount\"!"},
        {{"1", "0.7", "4", "0.01"}, false, "Please enter a value from 0.05 to 1 for \"Fire lifetime\"!"},
        {{"1", "dark"}, false, "Please enter a valid floating point value for \"Smoke darkness\"!"},
        {{"1", "0.7", "-1"}, false, "Please enter a value from 0 to 20 for \"Rise speed\"!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        // A new capture for each case, so the count of messages starts from 0.
        TCapturedMessages messages;
        TSmokeValues values;
        // 99 lies outside the allowed 0 to 4, so it can't be mistaken for a value that was read.
        values.Amount = 99;  // untouched on failure
        EXPECT_EQ(ReadSmokeValues(c.Texts, values), c.Ok);
        if (c.Ok) {
            EXPECT_TRUE(messages.Messages.empty());
            EXPECT_NE(values.Amount, 99);
        } else {
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_EQ(messages.Messages[0], JoinMessageLines({c.Message, "No explosion texture generated..."}));
            // Holds even where the first row was good and a later one failed, as with a lifetime
            // of 0.01, so the amount may not be stored before the later rows are checked.
            EXPECT_EQ(values.Amount, 99);
        }
    }
    TSmokeValues read;
    ASSERT_TRUE(ReadSmokeValues({"2", "0,5", "7", "0.3", "0"}, read));
    EXPECT_FLOAT_EQ(read.Amount, 2);
    EXPECT_FLOAT_EQ(read.Darkness, 0.5f);
    EXPECT_FLOAT_EQ(read.RiseSpeed, 7);
    EXPECT_FLOAT_EQ(read.FireLifetime, 0.3f);
    EXPECT_FLOAT_EQ(read.Turbulence, 0);
}

TEST(SmokyExplosion, InitTakesTypeTwoAndItsSmokeListAndStillRefusesOthers) {
    TDefaultParameterLists params;
    params.SetTypeIndex(etSmokyExplosion);
    EXPECT_EQ(params.TypeIndex(), etSmokyExplosion);
    TExplosion explosion(params);
    explosion.BaseTexture = DefaultBaseTexture;
    explosion.SparkTexture = "my_spark.png";
    // Set after the explosion was built from params: Init reads the lists at the time of the call,
    // not at construction.
    params.Options.SetValue("smoke-darkness", "0.25");
    {
        TCapturedMessages messages;
        ASSERT_TRUE(explosion.Init(etSmokyExplosion));
        EXPECT_TRUE(messages.Messages.empty());
    }
    EXPECT_FLOAT_EQ(explosion.Smoke.Darkness, 0.25f);
    RandomSeed(4);
    // With 0 as the last argument the list ends with the sheet, giving 16 frames and not 17.
    const TFrameList list = explosion.MakeFrameList(16, 1.0f, 0);
    EXPECT_EQ(list.Frames.size(), 16u);
    EXPECT_FLOAT_EQ(list.Scale, 1.7f);
    // The picked spark texture replaces the streaks and embers.
    for (const char* name : {"fire_puff1", "smoke_puff1", "my_spark.png"})
        EXPECT_NE(std::find(list.Textures.begin(), list.Textures.end(), name), list.Textures.end()) << name;
    EXPECT_EQ(std::find(list.Textures.begin(), list.Textures.end(), "ember1"), list.Textures.end());

    // One above the limit is not needed here; 9 is well outside the range, and Init must pass the
    // refusal on as false with a single message.
    params.Options.SetValue("turbulence", "9");
    {
        TCapturedMessages messages;
        EXPECT_FALSE(explosion.Init(etSmokyExplosion));
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_NE(messages.Messages[0].find("\"Turbulence\""), std::string::npos);
    }
    {
        TCapturedMessages messages;
        // The turbulence is still out of range, yet the one message is about the type, so an
        // unknown type is refused without the smoke list being reported.
        EXPECT_FALSE(explosion.Init(4));
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_NE(messages.Messages[0].find("Please select an explosion type"), std::string::npos);
    }
    // An index without a type is not kept but becomes etNone.
    params.SetTypeIndex(4);
    EXPECT_EQ(params.TypeIndex(), etNone);
}

// The volumetric type reads the smoke list with its voxels, a whole number,
// and its frame list holds the sparks and embers alone: the gas is drawn
// apart.
TEST(SmokyExplosion, VolumetricTypeReadsVoxelsAndKeepsOnlySparksAndEmbers) {
    TDefaultParameterLists params;
    params.SetTypeIndex(etVolumetric);
    TExplosion explosion(params);
    explosion.BaseTexture = DefaultBaseTexture;
    explosion.SparkTexture = DefaultSparkTexture;
    params.Options.SetValue("voxels", "64");
    ASSERT_TRUE(explosion.Init(etVolumetric));
    EXPECT_EQ(explosion.Smoke.Voxels, 64);
    RandomSeed(4);
    const TFrameList list = explosion.MakeFrameList(16, 1.0f, 0);
    ASSERT_EQ(list.Frames.size(), 16u);
    // With the default textures chosen, the streaks and embers stay in use; compare the smoky type
    // above, where a picked spark texture replaces them.
    EXPECT_EQ(list.Textures, (std::vector<std::string>{"spark_streak1", "spark_streak2", "ember1", "ember2"}));
    size_t particles = 0;
    for (const TFrame& frame : list.Frames)
        for (const TParticleState& p : frame.Particles) {
            EXPECT_EQ(p.Blend, TParticleBlend::Additive);
            ++particles;
        }
    // Guards the loop above, which would pass without checking anything if the frames were empty.
    EXPECT_GT(particles, 100u);

    // One value that isn't whole and one just outside each end of 16 to 160; all three get the
    // same message.
    for (const char* bad : {"20.5", "15", "161"}) {
        TCapturedMessages messages;
        params.Options.SetValue("voxels", bad);
        EXPECT_FALSE(explosion.Init(etVolumetric)) << bad;
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_NE(messages.Messages[0].find("Please enter an integer value from 16 to 160 for \"Voxels\"!"),
                  std::string::npos)
            << messages.Messages[0];
    }
}

// The smoke list in a settings file: after line 19 and only when changed,
// read back as written, line 18 holding the type.
TEST(SmokyExplosion, SettingsKeepTheTypeAndChangedSmokeValues) {
    TDefaultParameterLists params;
    TExplosion explosion(params);
    explosion.BaseTexture = DefaultBaseTexture;
    explosion.SparkTexture = DefaultSparkTexture;
    params.SetTypeIndex(etSmokyExplosion);
    // With the smoke values at their defaults no line is added, so choosing the smoky type alone
    // leaves the file at 19 lines.
    EXPECT_EQ(SettingsLines(params, explosion).size(), 19u);
    params.Options.SetValue("rise-speed", "6.5");
    const std::vector<std::string> lines = SettingsLines(params, explosion);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[17], "2");
    EXPECT_EQ(lines[19], "rise-speed=6.5");

    // The process id keeps test runs going on at the same time from using the same file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kb_smoky_" + std::to_string(::getpid()) + ".kbs");
    SaveSettings(file.string(), params, explosion);
    // Fresh lists, so a changed value found in them after loading must have come from the file.
    TDefaultParameterLists loaded;
    TExplosion other(loaded);
    LoadSettings(file.string(), loaded, other);
    // Removed before the checks, so the file is gone even if one of them fails.
    std::filesystem::remove(file);
    EXPECT_EQ(loaded.TypeIndex(), etSmokyExplosion);
    EXPECT_EQ(loaded.Options.Value("rise-speed"), "6.5");
    // The amount was not changed and so not written; after loading it must still be the default.
    // The row constants count from 1 and the array from 0, hence the - 1.
    EXPECT_EQ(loaded.Options.Value("smoke-amount"), SmokeParameterRows[srSmokeAmount - 1].Value);
}
