// The smoky type's view of the explosion's values.
#include "explosion/Explosion.h"

TSmokyParameters TExplosion::SmokyParameters() const {
    TSmokyParameters p;
    p.Scale = Scale;
    p.Fire = {BaseCount, BaseRange, BaseSpread, BaseRotSpeed, BaseVelocity, BaseSize};
    p.Sparks = {SparkCount, SparkRange, SparkSpread, SparkRotSpeed, SparkVelocity, SparkSize};
    p.Smoke = Smoke;
    // A texture the user chose is meant to be seen, so it takes the place of
    // all the variants of its kind.
    if (BaseTexture != DefaultBaseTexture) {
        p.Textures.Fire = {BaseTexture};
        p.Textures.FireQuad = 1;
    }
    if (SparkTexture != DefaultSparkTexture)
        p.Textures.Spark = p.Textures.Ember = {SparkTexture};
    // The volumetric type's gas is both: its particles are the sparks and
    // embers drawn over it.
    if (_Type == etVolumetric) {
        p.Textures.Fire.clear();
        p.Textures.Smoke.clear();
    }
    return p;
}
