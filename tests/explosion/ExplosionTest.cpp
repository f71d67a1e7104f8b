/*
 * Checks how TExplosion::Init turns the text of the parameter lists into two particle populations,
 * the base particles and the sparks. A test edits Params, calls Init with a type number, then
 * looks at the public fields, the particles and the captured messages. Values are read in a set
 * order, scale first, then the base list, then the sparks, and reading stops at the first bad one,
 * so several tests check what was stored before the stop. The random generator is shared state
 * outside the objects, and seeding it again is what lets a test repeat or replay an Init.
 */
#include "explosion/Explosion.h"

#include "explosion/Random.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

// Stands outside the unnamed namespace so that the templates behind EXPECT_EQ can find it by
// argument-dependent lookup. The comparison is exact, with no tolerance: expected values must go
// through the same float operations as the tested code, while 0 and -0 count as equal.
bool operator==(const TglVertex3f& a, const TglVertex3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.t == b.t && a.u == b.u;
}

namespace {

bool SameParticle(const TParticle& a, const TParticle& b) {
    return a.Position == b.Position && a.Velocity == b.Velocity && a.Color == b.Color && a.Rotation == b.Rotation &&
           a.RotDir == b.RotDir && a.State == b.State;
}

// The sizes are compared first, which keeps b[i] in range in the loop. Order matters too: the same
// particles in another order are not the same population.
bool SameParticles(const std::vector<TParticle>& a, const std::vector<TParticle>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameParticle(a[i], b[i]))
            return false;
    return true;
}

class ExplosionTest : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so the random counts and offsets are the same on each
    // run and do not depend on which tests ran earlier.
    void SetUp() override { RandomSeed(1234); }

    // Takes text, as the lists hold it, so a test can also pass values that must be refused, such
    // as "-1". The range is exclusive: count "5" with range "10" gives 5 to 14 particles.
    void SetCounts(TParameterList list, const std::string& count, const std::string& range) {
        Params.SetValue(list, prCount, count);
        Params.SetValue(list, prRandomCount, range);
    }

    // Must be declared before Explosion, which is built from it. The explosion goes on reading
    // this same object, so a value set here after construction takes effect at the next Init.
    TDefaultParameterLists Params;
    TExplosion Explosion{Params};
    // Collects the messages of the whole test. A test that calls Init several times therefore
    // compares the complete list, in the order of the calls.
    TCapturedMessages Messages;
};

// The whole text of a refused count, with '\r' between its two lines. The upper limit is a
// parameter because the one for the random count depends on the count read just before it.
std::string RangeMessage(const std::string& key, int maxValue) {
    return "Please enter an integer value from 0 to " + std::to_string(maxValue) + " for \"" + key +
           "\"!\rNo explosion texture generated...";
}

} // namespace

TEST_F(ExplosionTest, StartsEmptyAndZero) {
    EXPECT_EQ(Explosion._Type, 0);
    EXPECT_TRUE(Explosion.BaseParticle.empty());
    EXPECT_TRUE(Explosion.Spark.empty());
    EXPECT_EQ(Explosion.Scale, 0);
    EXPECT_EQ(Explosion.BaseCount, 0);
    EXPECT_EQ(Explosion.SparkSize, 0);
    EXPECT_TRUE(Explosion.BaseTexture.empty());
    EXPECT_TRUE(Explosion.SparkTexture.empty());
}

TEST_F(ExplosionTest, InitReadsTheDefaults) {
    // Set beforehand to show that Init leaves the texture names alone, while the phase time set on
    // the next line has to go back to 0.
    Explosion.BaseTexture = "particle_default";
    Explosion.PhaseTime = 40;
    ASSERT_TRUE(Explosion.Init(0));
    EXPECT_TRUE(Messages.Messages.empty());
    EXPECT_EQ(Explosion._Type, 0);
    EXPECT_EQ(Explosion.PhaseTime, 0);
    // The f suffix matters: 1.7 has no exact binary form, so the float read from the text would
    // not equal the double 1.7.
    EXPECT_EQ(Explosion.Scale, 1.7f);
    EXPECT_EQ(Explosion.BaseCount, 20);
    EXPECT_EQ(Explosion.BaseRange, 10);
    EXPECT_EQ(Explosion.BaseSpread, 1.5f);
    EXPECT_EQ(Explosion.BaseRotSpeed, 2.0f);
    EXPECT_EQ(Explosion.BaseVelocity, 3.0f);
    EXPECT_EQ(Explosion.BaseSize, 6.0f);
    EXPECT_EQ(Explosion.SparkCount, 60);
    EXPECT_EQ(Explosion.SparkRange, 40);
    EXPECT_EQ(Explosion.SparkSpread, 3.0f);
    EXPECT_EQ(Explosion.SparkRotSpeed, 2.0f);
    EXPECT_EQ(Explosion.SparkVelocity, 4.0f);
    EXPECT_EQ(Explosion.SparkSize, 0.5f);
    // A random count of 10 adds 0 to 9 to the 20, hence at most 29. For the sparks 40 adds 0 to 39
    // to the 60, hence at most 99.
    EXPECT_GE(Explosion.BaseParticle.size(), 20u);
    EXPECT_LE(Explosion.BaseParticle.size(), 29u);
    EXPECT_GE(Explosion.Spark.size(), 60u);
    EXPECT_LE(Explosion.Spark.size(), 99u);
    EXPECT_EQ(Explosion.BaseTexture, "particle_default");  // not touched
    EXPECT_TRUE(Explosion.SparkTexture.empty());
}

TEST_F(ExplosionTest, EveryParticleIsWhiteWithAWholeStartAngleAndADirection) {
    ASSERT_TRUE(Explosion.Init(0));
    for (const auto* population : {&Explosion.BaseParticle, &Explosion.Spark})
        for (const TParticle& p : *population) {
            EXPECT_EQ(p.Color, (TglVertex3f{1, 1, 1, 0, 0}));
            EXPECT_EQ(p.Position.z, 0);
            EXPECT_EQ(p.Position.t, 0);
            EXPECT_EQ(p.Position.u, 0);
            EXPECT_EQ(p.Velocity.z, 0);
            EXPECT_EQ(p.Rotation, std::floor(p.Rotation));
            EXPECT_GE(p.Rotation, 0);
            EXPECT_LT(p.Rotation, 360);
            EXPECT_TRUE(p.RotDir == 1 || p.RotDir == -1);
        }
}

TEST_F(ExplosionTest, RandomCountOfZeroOrOneAddsNothing) {
    for (const char* range : {"0", "1"}) {
        SetCounts(plBase, "20", range);
        SetCounts(plSpark, "7", range);
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(Explosion.Init(0));
            EXPECT_EQ(Explosion.BaseParticle.size(), 20u);
            EXPECT_EQ(Explosion.Spark.size(), 7u);
        }
    }
}

TEST_F(ExplosionTest, RandomCountOfTenAddsZeroToNine) {
    SetCounts(plBase, "5", "10");
    // One counter for each possible addition. With 500 draws over ten values, a given value would
    // be missed with a chance of 0.9 to the power 500, far below one in a billion billion.
    std::vector<int> seen(10);
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(Explosion.Init(0));
        size_t n = Explosion.BaseParticle.size();
        // These two must be ASSERTs: they end the test before a size outside 5 to 14 could index
        // past the ten counters.
        ASSERT_GE(n, 5u);
        ASSERT_LE(n, 14u);
        ++seen[n - 5];
    }
    for (int added = 0; added < 10; ++added)
        EXPECT_GT(seen[added], 0) << added;
}

TEST_F(ExplosionTest, ZeroCountsGiveEmptyPopulations) {
    SetCounts(plBase, "0", "0");
    SetCounts(plSpark, "0", "1");
    ASSERT_TRUE(Explosion.Init(0));
    EXPECT_TRUE(Explosion.BaseParticle.empty());
    EXPECT_TRUE(Explosion.Spark.empty());
}

// The first Init fills the populations with good values, so the failed second one has something to
// preserve. Both the base velocity and the spark count are bad, yet one message is expected, which
// shows that reading ends at the first bad value.
TEST_F(ExplosionTest, BadBaseVelocityNamesItAndLeavesTheSparksUnread) {
    ASSERT_TRUE(Explosion.Init(0));
    const auto baseBefore = Explosion.BaseParticle;
    const auto sparkBefore = Explosion.Spark;
    // Marker values that differ from the defaults 60 and 0.5, so a read of the spark list would
    // show.
    Explosion.SparkCount = 77;
    Explosion.SparkSize = 9;
    Explosion.PhaseTime = 30;
    Params.SetValue(plGlobal, prExplosionScale, "2,5");
    Params.SetValue(plBase, prCount, "3");
    Params.SetValue(plBase, prRotationSpeed, "-1");
    Params.SetValue(plBase, prVelocity, "fast");
    Params.SetValue(plSpark, prCount, "bad too");

    EXPECT_FALSE(Explosion.Init(1));
    EXPECT_EQ(Messages.Messages, std::vector<std::string>{
                                     "Please enter a valid floating point value for \"Velocity\"!\r"
                                     "No explosion texture generated..."});
    // The type and the phase time change even though the call fails; a failed Init is not a full
    // rollback.
    EXPECT_EQ(Explosion._Type, 1);
    EXPECT_EQ(Explosion.PhaseTime, 0);
    EXPECT_EQ(Explosion.Scale, 2.5f);          // read before the failure
    EXPECT_EQ(Explosion.BaseCount, 3);         // read before the failure
    EXPECT_EQ(Explosion.BaseRotSpeed, -1.0f);  // read before the failure
    EXPECT_EQ(Explosion.BaseVelocity, 3.0f);   // the failing value keeps its old one
    EXPECT_EQ(Explosion.SparkCount, 77);       // never read
    EXPECT_EQ(Explosion.SparkSize, 9);
    // The new base count 3 was already stored, but the particles are still the old ones: the
    // populations are not touched until the values have been read. After a failure, count and
    // array size may therefore disagree.
    EXPECT_TRUE(SameParticles(Explosion.BaseParticle, baseBefore));
    EXPECT_TRUE(SameParticles(Explosion.Spark, sparkBefore));
}

TEST_F(ExplosionTest, BadScaleIsTheFirstValueRead) {
    Params.SetValue(plGlobal, prExplosionScale, "");
    // Bad as an integer as well, but never reported, because the scale comes before it.
    Params.SetValue(plBase, prCount, "20.0");
    EXPECT_FALSE(Explosion.Init(0));
    EXPECT_EQ(Messages.Messages, std::vector<std::string>{
                                     "Please enter a valid floating point value for \"Explosion scale\"!\r"
                                     "No explosion texture generated..."});
}

TEST_F(ExplosionTest, CountAsRealFailsAsInteger) {
    Params.SetValue(plSpark, prRandomCount, "20.0");
    EXPECT_FALSE(Explosion.Init(0));
    EXPECT_EQ(Messages.Messages, std::vector<std::string>{
                                     "Please enter a valid integer value for \"Random count (added)\"!\r"
                                     "No explosion texture generated..."});
    // Every base value was good here, so an empty base population shows that its particles wait
    // for the spark values too.
    EXPECT_TRUE(Explosion.BaseParticle.empty());
    EXPECT_EQ(Explosion.SparkCount, 60);
}

TEST_F(ExplosionTest, NegativeCountsAreRefusedNamingTheirKey) {
    SetCounts(plBase, "-1", "0");
    EXPECT_FALSE(Explosion.Init(0));
    SetCounts(plBase, "0", "-5");
    EXPECT_FALSE(Explosion.Init(0));
    // The second limit is one higher because a range r adds at most r - 1: with a count of 0, a
    // range of MaxParticleCount + 1 still ends at MaxParticleCount.
    EXPECT_EQ(Messages.Messages, (std::vector<std::string>{RangeMessage("Base count", MaxParticleCount),
                                                           RangeMessage("Random count (added)", MaxParticleCount + 1)}));
    EXPECT_EQ(Explosion.BaseCount, 0);
    EXPECT_EQ(Explosion.BaseRange, 0);
    EXPECT_TRUE(Explosion.BaseParticle.empty());
}

// The cap holds for the largest possible sum, not for the number drawn. With a spark count of 9000
// the range may go up to 1001, since 9000 + 1000 is 10000, the cap; 1002 is refused whatever the
// draw would have been. With the count at the cap the range may be at most 1.
TEST_F(ExplosionTest, PopulationsAreCappedAtMaxParticleCount) {
    SetCounts(plSpark, std::to_string(MaxParticleCount), "1");
    ASSERT_TRUE(Explosion.Init(0));
    EXPECT_EQ(Explosion.Spark.size(), static_cast<size_t>(MaxParticleCount));

    SetCounts(plSpark, std::to_string(MaxParticleCount + 1), "0");
    EXPECT_FALSE(Explosion.Init(0));
    SetCounts(plSpark, std::to_string(MaxParticleCount), "2");
    EXPECT_FALSE(Explosion.Init(0));
    SetCounts(plSpark, "9000", "1002");
    EXPECT_FALSE(Explosion.Init(0));
    // The first message says "Base count" although the spark list was read: both lists use the
    // same key text for prCount.
    EXPECT_EQ(Messages.Messages, (std::vector<std::string>{RangeMessage("Base count", MaxParticleCount),
                                                           RangeMessage("Random count (added)", 1),
                                                           RangeMessage("Random count (added)", 1001)}));
    SetCounts(plSpark, "9000", "1001");
    ASSERT_TRUE(Explosion.Init(0));
    EXPECT_LE(Explosion.Spark.size(), static_cast<size_t>(MaxParticleCount));
}

TEST_F(ExplosionTest, SizeAndScaleAreBoundedEitherWay) {
    struct Case {
        TParameterList List;
        int32_t Row;
        const char* Value;
        bool Accepted;
    };
    // Both limits are inclusive, and values just past them or far beyond are refused. The decimal
    // comma in "100,5" is read as a number, so that case fails on its range and not on its form.
    const Case cases[] = {
        {plGlobal, prExplosionScale, "100", true},   {plGlobal, prExplosionScale, "-100", true},
        {plGlobal, prExplosionScale, "100.01", false}, {plGlobal, prExplosionScale, "-1e30", false},
        {plBase, prSize, "100", true},               {plBase, prSize, "-100", true},
        {plBase, prSize, "1000", false},             {plSpark, prSize, "100,5", false},
        {plSpark, prSize, "3e38", false},
    };
    for (const Case& c : cases) {
        // Fresh objects for each case: a bad value left in the lists would make the next case fail
        // too, and the fields must start at 0 for the checks below.
        TDefaultParameterLists params;
        TExplosion explosion{params};
        params.SetValue(c.List, c.Row, c.Value);
        TCapturedMessages messages;
        EXPECT_EQ(explosion.Init(etExplosion), c.Accepted) << c.Value;
        if (c.Accepted) {
            EXPECT_TRUE(messages.Messages.empty()) << c.Value;
            continue;
        }
        const std::string key = params.Key(c.List, c.Row);
        EXPECT_EQ(messages.Messages, std::vector<std::string>{"Please enter a value from -100 to 100 for \"" + key +
                                                              "\"!\rNo explosion texture generated..."})
            << c.Value;
        // A refused value is not stored, and nothing after it is read.
        EXPECT_NE(c.List == plGlobal ? explosion.Scale : c.List == plBase ? explosion.BaseSize : explosion.SparkSize,
                  std::stof(c.Value));
        // Left out for the spark size, because the spark count is read before it and is rightly
        // stored by then.
        if (c.List != plSpark) {
            EXPECT_EQ(explosion.SparkCount, 0) << c.Value;
        }
    }
}

TEST_F(ExplosionTest, UnknownTypesAreRefusedBeforeAnythingChanges) {
    ASSERT_TRUE(Explosion.Init(1));
    const auto before = Explosion.BaseParticle;
    Explosion.PhaseTime = 12;
    Params.SetValue(plGlobal, prExplosionScale, "3");
    // The known types are 0 to 3, so 4 is the first unknown one and 65535 the last that uint16_t
    // can hold. Unlike a bad value, a bad type leaves even the type, the phase time and the scale
    // as they were.
    for (uint16_t type : {uint16_t(4), uint16_t(65535)}) {
        EXPECT_FALSE(Explosion.Init(type));
        EXPECT_EQ(Explosion._Type, 1);
        EXPECT_EQ(Explosion.PhaseTime, 12);
        EXPECT_EQ(Explosion.Scale, 1.7f);
        EXPECT_TRUE(SameParticles(Explosion.BaseParticle, before));
    }
    const std::string message =
        "Please select an explosion type (\"Explosion\", \"Fireball\", \"Smoky explosion\" or \"Volumetric explosion\")!\rNo explosion texture generated...";
    EXPECT_EQ(Messages.Messages, (std::vector<std::string>{message, message}));
}

TEST_F(ExplosionTest, SpreadZeroKeepsEveryParticleAtTheCentre) {
    Params.SetValue(plBase, prSpread, "0");
    Params.SetValue(plSpark, prSpread, "0");
    for (uint16_t type : {uint16_t(0), uint16_t(1)}) {
        ASSERT_TRUE(Explosion.Init(type));
        for (const auto* population : {&Explosion.BaseParticle, &Explosion.Spark})
            for (const TParticle& p : *population) {
                EXPECT_EQ(p.Position.x, 0);
                EXPECT_EQ(p.Position.y, 0);
                EXPECT_EQ(p.Velocity.x, 0);
                EXPECT_EQ(p.Velocity.y, 0);
            }
    }
}

// Exact equality works because the velocity is the stored offset times the factor in one float
// multiplication. The factors 3 and 4 are the default velocities of the two lists.
TEST_F(ExplosionTest, VelocityIsTheOffsetTimesTheFactor) {
    ASSERT_TRUE(Explosion.Init(0));
    for (const TParticle& p : Explosion.BaseParticle) {
        EXPECT_EQ(p.Velocity.x, p.Position.x * 3.0f);
        EXPECT_EQ(p.Velocity.y, p.Position.y * 3.0f);
    }
    for (const TParticle& p : Explosion.Spark) {
        EXPECT_EQ(p.Velocity.x, p.Position.x * 4.0f);
        EXPECT_EQ(p.Velocity.y, p.Position.y * 4.0f);
    }
}

TEST_F(ExplosionTest, FireballBaseParticlesStandStillButSparksMove) {
    // Anything but 0, so that standing still comes from the type and not from the setting.
    Params.SetValue(plBase, prVelocity, "5");
    ASSERT_TRUE(Explosion.Init(1));
    bool baseMoved = false, sparkMoved = false;
    for (const TParticle& p : Explosion.BaseParticle)
        baseMoved |= p.Velocity.x != 0 || p.Velocity.y != 0 || p.Velocity.z != 0;
    for (const TParticle& p : Explosion.Spark)
        sparkMoved |= p.Velocity.x != 0 || p.Velocity.y != 0;
    EXPECT_FALSE(baseMoved);
    EXPECT_TRUE(sparkMoved);
}

// Every offset lies strictly inside the square of half-width S: the base
// spread (doubled for a fireball), half the spark spread for sparks. Over
// many particles the offsets centre on 0, come close to the edge, and
// concentrate in the middle.
TEST_F(ExplosionTest, OffsetsLieStrictlyInsideTheirSquare) {
    // The last two fields are the expected half-widths. For the second case the base spread 1.5
    // doubles to 3.0 and the spark spread 3 halves to 1.5; for the last, a spread of -2 gives the
    // same square as 2.
    struct TCase {
        uint16_t Type;
        const char* BaseSpread;
        const char* SparkSpread;
        float BaseHalfWidth;
        float SparkHalfWidth;
    };
    for (const TCase& c : {TCase{0, "1.5", "3", 1.5f, 1.5f}, TCase{1, "1.5", "3", 3.0f, 1.5f},
                           TCase{0, "1", "0,3", 1.0f, 0.15f}, TCase{1, "0.7", "1e-3", 1.4f, 0.0005f},
                           TCase{0, "-2", "7", 2.0f, 3.5f}}) {
        Params.SetValue(plBase, prSpread, c.BaseSpread);
        Params.SetValue(plSpark, prSpread, c.SparkSpread);
        // As many particles as the cap allows, with nothing random added, so the statistics below
        // rest on a known, large sample.
        SetCounts(plBase, "10000", "0");
        SetCounts(plSpark, "10000", "0");
        ASSERT_TRUE(Explosion.Init(c.Type));
        for (auto [population, halfWidth] :
             {std::pair{&Explosion.BaseParticle, c.BaseHalfWidth}, std::pair{&Explosion.Spark, c.SparkHalfWidth}}) {
            double sumX = 0, sumY = 0, maxAbs = 0;
            size_t inner = 0;
            for (const TParticle& p : *population) {
                ASSERT_LT(std::fabs(p.Position.x), halfWidth);
                ASSERT_LT(std::fabs(p.Position.y), halfWidth);
                sumX += p.Position.x;
                sumY += p.Position.y;
                maxAbs = std::max({maxAbs, double(std::fabs(p.Position.x)), double(std::fabs(p.Position.y))});
                // Adds 1 for a particle within half the half-width on both axes, a square with a
                // quarter of the whole area.
                inner += std::fabs(p.Position.x) < halfWidth / 2 && std::fabs(p.Position.y) < halfWidth / 2;
            }
            const double n = double(population->size());
            // With uniform draws an offset has a standard deviation of about 0.29 half-widths, so
            // the mean of 10000 has about 0.003. The tolerance of 0.03 is some ten times that.
            EXPECT_NEAR(sumX / n, 0, 0.03 * halfWidth);
            EXPECT_NEAR(sumY / n, 0, 0.03 * halfWidth);
            EXPECT_GT(maxAbs, 0.9 * halfWidth);
            // A uniform square would hold a quarter of the particles in its
            // middle quarter; the triangular distribution times sine holds
            // far more.
            EXPECT_GT(inner / n, 0.6);
        }
    }
}

TEST_F(ExplosionTest, SecondInitShortensAndLengthensTheArrays) {
    SetCounts(plBase, "50", "0");
    ASSERT_TRUE(Explosion.Init(0));
    ASSERT_EQ(Explosion.BaseParticle.size(), 50u);
    // Shrinking a std::vector in place keeps its storage, so the same address afterwards shows
    // that the array was resized, not replaced.
    const TParticle* storage = Explosion.BaseParticle.data();

    SetCounts(plBase, "10", "0");
    ASSERT_TRUE(Explosion.Init(0));
    EXPECT_EQ(Explosion.BaseParticle.size(), 10u);
    EXPECT_EQ(Explosion.BaseParticle.data(), storage);  // the array is reused

    SetCounts(plBase, "80", "0");
    ASSERT_TRUE(Explosion.Init(0));
    ASSERT_EQ(Explosion.BaseParticle.size(), 80u);
    size_t offCentre = 0;
    for (const TParticle& p : Explosion.BaseParticle) {
        EXPECT_EQ(p.Color, (TglVertex3f{1, 1, 1, 0, 0}));
        EXPECT_TRUE(p.RotDir == 1 || p.RotDir == -1);
        EXPECT_LT(std::fabs(p.Position.x), 1.5f);
        offCentre += p.Position.x != 0 || p.Position.y != 0;
    }
    // Growing from 10 to 80 adds 70 elements; if these were left at zero, only 10 would be off
    // centre. Not all 80 are demanded, because the sine or cosine factor can be 0 or nearly so for
    // some angles.
    EXPECT_GT(offCentre, 70u);
}

TEST_F(ExplosionTest, SameSeedGivesTheSameParticles) {
    RandomSeed(99);
    ASSERT_TRUE(Explosion.Init(0));
    // Copies, not references: the next Init overwrites the arrays.
    const auto base = Explosion.BaseParticle;
    const auto spark = Explosion.Spark;
    RandomSeed(99);
    ASSERT_TRUE(Explosion.Init(0));
    EXPECT_TRUE(SameParticles(Explosion.BaseParticle, base));
    EXPECT_TRUE(SameParticles(Explosion.Spark, spark));
    RandomSeed(100);
    ASSERT_TRUE(Explosion.Init(0));
    // One differing population is enough; the two need not both change.
    EXPECT_FALSE(SameParticles(Explosion.BaseParticle, base) && SameParticles(Explosion.Spark, spark));
}

// Replays the draws in their documented order: the base count, then per
// particle A, B, four reals, rotation, direction; then the spark count and
// the same for each spark.
TEST_F(ExplosionTest, DrawOrderIsFixed) {
    SetCounts(plBase, "3", "4");
    SetCounts(plSpark, "2", "5");
    for (uint16_t type : {uint16_t(0), uint16_t(1)}) {
        // Seeded the same way before Init and before the replay, so both take the same sequence of
        // numbers. One extra or missing draw in Init shifts all that follow.
        RandomSeed(2024 + type);
        ASSERT_TRUE(Explosion.Init(type));

        RandomSeed(2024 + type);
        // Makes its own draws from the shared generator as it compares, so it must be called for
        // the base particles first and then for the sparks, once each.
        auto expect = [&](const std::vector<TParticle>& actual, int32_t count, int32_t range, float spread,
                          bool moving, float factor) {
            const size_t n = size_t(Random(range) + count);
            // Leaves only the lambda when it fails. The call for the sparks still runs, with the
            // generator out of step, so only the first failure reported is telling.
            ASSERT_EQ(actual.size(), n);
            for (const TParticle& p : actual) {
                const float a = float(Random(360) * std::numbers::pi / 180);
                const float b = float(Random(360) * std::numbers::pi / 180);
                // Drawn into named variables because declarators are evaluated from left to right,
                // while the order of calls within one expression is not fixed.
                const float u1 = RandomFloat(), u2 = RandomFloat(), u3 = RandomFloat(), u4 = RandomFloat();
                // Each draw is multiplied by the spread before subtracting. (u1 - u2) * spread can
                // round differently, and the comparison below is exact.
                const float x = std::sin(a) * (u1 * spread - u2 * spread);
                const float y = std::cos(b) * (u3 * spread - u4 * spread);
                EXPECT_EQ(p.Position, (TglVertex3f{x, y, 0, 0, 0}));
                EXPECT_EQ(p.Velocity, moving ? (TglVertex3f{x * factor, y * factor, 0, 0, 0}) : TglVertex3f{});
                // The draw sits inside the check; EXPECT_EQ evaluates its arguments once, so
                // rotation and direction take one number each, in this order.
                EXPECT_EQ(p.Rotation, float(Random(360)));
                EXPECT_EQ(p.RotDir, Random(2) == 0 ? -1 : 1);
            }
        };
        // For the fireball the default base spread 1.5 is passed doubled, as 3.0, and the factor 0
        // is not used. The sparks get half of their spread 3 for both types.
        if (type == 0)
            expect(Explosion.BaseParticle, 3, 4, 1.5f, true, 3.0f);
        else
            expect(Explosion.BaseParticle, 3, 4, 3.0f, false, 0);
        expect(Explosion.Spark, 2, 5, 1.5f, true, 4.0f);
    }
}
