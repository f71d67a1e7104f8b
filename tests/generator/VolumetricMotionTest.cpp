// The volumetric sheet's motion where the sparks and embers are drawn over
// the gas: each vector counts by its share of what the texel shows.
#include "generator/VolumetricSheet.h"

#include <gtest/gtest.h>

namespace {

TEST(VolumetricMotion, ParticlesOverTheGasCountByTheirShareOfTheTexel) {
    // One cell of 2 x 2 texels: the gas moves right at 0.1 cell widths
    // where it shows; a particle moving left covers some texels.
    const TSheetLayout layout{1, 2, false, false, 0};
    struct TTexel {
        uint8_t GasAlpha;      // 0: the gas does not cover it
        float Particle;        // the particles' weight, 0: none there
        float U;               // expected
    };
    const TTexel texels[] = {
        {255, 1.0f, -0.2f},   // an opaque particle in front hides the gas
        {255, 0.5f, -0.05f},  // half each
        {128, 0.0f, 0.1f},    // the gas alone
        {0, 0.3f, -0.2f},     // a faint particle where no gas is
    };
    TVolumeSheet sheet;
    sheet.Layer = TZeroedTexels<uint8_t>(4 * 4);
    TMotionField& gas = sheet.Motion;
    gas.Size = 2;
    TMotionField particles;
    particles.Size = 2;
    std::vector<float> weights;
    for (size_t i = 0; i < 4; ++i) {
        sheet.Layer[i * 4 + 3] = texels[i].GasAlpha;
        gas.U.push_back(texels[i].GasAlpha ? 0.1f : 0.0f);
        gas.V.push_back(0.0f);
        gas.Covered.push_back(texels[i].GasAlpha ? 1 : 0);
        particles.U.push_back(texels[i].Particle > 0 ? -0.2f : 0.0f);
        particles.V.push_back(texels[i].Particle > 0 ? 0.05f : 0.0f);
        particles.Covered.push_back(texels[i].Particle > 0 ? 1 : 0);
        weights.push_back(texels[i].Particle);
    }
    gas.MaxLength = 0.1f;
    LayParticleMotion(sheet, particles, weights, layout);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(gas.U[i], texels[i].U, 1e-6);
        EXPECT_EQ(gas.Covered[i], 1);
    }
    EXPECT_NEAR(gas.V[1], 0.025f, 1e-6);
    EXPECT_NEAR(gas.MaxLength, std::hypot(0.2f, 0.05f), 1e-6);

    // A field of another size changes nothing.
    TMotionField small = particles;
    small.Size = 1;
    const std::vector<float> before = gas.U;
    LayParticleMotion(sheet, small, weights, layout);
    EXPECT_EQ(gas.U, before);
}

} // namespace
