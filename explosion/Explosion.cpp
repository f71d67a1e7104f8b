// TExplosion::Init: reading the parameter values and building the two
// particle populations. Render lives in ExplosionRender.cpp.
#include "explosion/Explosion.h"

#include "settings/Parameters.h"
#include "explosion/Random.h"
#include "platform/Messages.h"

#include <cmath>
#include <numbers>

namespace {

// The settings file a row's text came from, for the message about it.
std::string FileOfRow(const TParameterLists& params, TParameterList list, int32_t row) {
    return params.Origin.FileOf(RowOriginKey(list, row), params.Value(list, row));
}

bool ReadReal(const TParameterLists& params, TParameterList list, int32_t row, float& value) {
    return ReadFloatSetting(params.Value(list, row), value, params.Key(list, row), FileOfRow(params, list, row));
}

// Reads a real and refuses one beyond -limit..limit, naming its key. The
// value is stored only when it is accepted.
bool ReadBoundedReal(const TParameterLists& params, TParameterList list, int32_t row, float limit, float& value) {
    float read = 0;
    if (!ReadReal(params, list, row, read))
        return false;
    if (!(read >= -limit && read <= limit)) {
        const std::string bound = std::to_string(static_cast<int32_t>(limit));
        ShowErrorMessage(JoinMessageLines({"Please enter a value from -" + bound + " to " + bound + " for \"" +
                                               params.Key(list, row) + "\"!",
                                           NoTextureGeneratedLine}));
        return false;
    }
    value = read;
    return true;
}

// Reads a count and refuses one outside 0..maxValue, naming its key.
bool ReadCount(const TParameterLists& params, TParameterList list, int32_t row, int32_t maxValue, int32_t& value) {
    int32_t read = 0;
    if (!ReadIntegerSetting(params.Value(list, row), read, params.Key(list, row), FileOfRow(params, list, row)))
        return false;
    if (read < 0 || read > maxValue) {
        ShowErrorMessage(JoinMessageLines({"Please enter an integer value from 0 to " + std::to_string(maxValue) +
                                               " for \"" + params.Key(list, row) + "\"!",
                                           NoTextureGeneratedLine}));
        return false;
    }
    value = read;
    return true;
}

// Reads the six values of a population into the fields one after the other,
// stopping at the first that fails. A population has Count + R(Range)
// particles, at most Count + Range - 1, which must not pass MaxParticleCount.
bool ReadPopulation(const TParameterLists& params, TParameterList list, int32_t& count, int32_t& range,
                    float& spread, float& rotSpeed, float& velocity, float& size) {
    return ReadCount(params, list, prCount, MaxParticleCount, count) &&
           ReadCount(params, list, prRandomCount, MaxParticleCount - count + 1, range) &&
           ReadReal(params, list, prSpread, spread) && ReadReal(params, list, prRotationSpeed, rotSpeed) &&
           ReadReal(params, list, prVelocity, velocity) && ReadBoundedReal(params, list, prSize, MaxParticleSize, size);
}

// Sizes particles to count + R(range) and gives each a start state. The
// draws per particle are, in this order: two whole-degree angles, four
// reals, the start rotation and the direction. Each offset component lies
// strictly inside (-spread, spread): RandomFloat() < 1 keeps every product
// below spread in 32-bit arithmetic. moving = false leaves the velocity zero.
void BuildPopulation(std::vector<TParticle>& particles, int32_t count, int32_t range, float spread, bool moving,
                     float velocityFactor) {
    constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
    particles.resize(static_cast<size_t>(Random(range)) + static_cast<size_t>(count));
    for (TParticle& p : particles) {
        const float a = static_cast<float>(Random(360) * kRadiansPerDegree);
        const float b = static_cast<float>(Random(360) * kRadiansPerDegree);
        const float u1 = RandomFloat(), u2 = RandomFloat(), u3 = RandomFloat(), u4 = RandomFloat();
        const float x = std::sin(a) * (u1 * spread - u2 * spread);
        const float y = std::cos(b) * (u3 * spread - u4 * spread);
        p.Position = {x, y, 0, 0, 0};
        p.Velocity = moving ? TglVertex3f{x * velocityFactor, y * velocityFactor, 0, 0, 0} : TglVertex3f{};
        p.Color = {1, 1, 1, 0, 0};
        p.Rotation = static_cast<float>(Random(360));
        p.RotDir = Random(2) == 0 ? -1 : 1;
    }
}

} // namespace

bool TExplosion::Init(uint16_t AType, const TParameterLists& ALists) {
    if (!IsExplosionType(AType)) {
        ShowErrorMessage(JoinMessageLines(
            {"Please select an explosion type (" + ExplosionTypeChoices() + ")!", NoTextureGeneratedLine}));
        return false;
    }
    _Type = AType;
    PhaseTime = 0;

    if (!ReadBoundedReal(ALists, plGlobal, prExplosionScale, MaxExplosionScale, Scale) ||
        !ReadPopulation(ALists, plBase, BaseCount, BaseRange, BaseSpread, BaseRotSpeed, BaseVelocity, BaseSize) ||
        !ReadPopulation(ALists, plSpark, SparkCount, SparkRange, SparkSpread, SparkRotSpeed, SparkVelocity, SparkSize))
        return false;

    if (_Type == etSmokyExplosion || _Type == etVolumetric) {
        std::vector<std::string> smokeTexts, smokeFiles;
        for (const TSmokeRow& row : SmokeParameterRows) {
            smokeTexts.push_back(ALists.Options.Value(row.SettingsKey));
            smokeFiles.push_back(ALists.Origin.FileOf(row.SettingsKey, smokeTexts.back()));
        }
        return ReadSmokeValues(smokeTexts, Smoke, smokeFiles);
    }
    if (_Type == etExplosion)
        BuildPopulation(BaseParticle, BaseCount, BaseRange, BaseSpread, true, BaseVelocity);
    else
        BuildPopulation(BaseParticle, BaseCount, BaseRange, 2 * BaseSpread, false, 0);
    BuildPopulation(Spark, SparkCount, SparkRange, SparkSpread / 2, true, SparkVelocity);
    return true;
}
