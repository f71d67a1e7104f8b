// How smoky particles are drawn beside the other types. A texture
// registered as RGBA turns on an alpha test that drops texels of alpha 0.1
// or less: additive particles keep it (the Explosion and Fireball sheets
// were always drawn so), laid-over smoke does not, or its soft edges would
// end in a hard rim where they thin out. And the smoky type's sampling
// leaves nothing behind for the other types.
#include "tests/generator/SheetFixture.h"

#include "generator/FrameDrawing.h"
#include "gl/glCapture.h"
#include "gl/glPBuffer.h"

#include <array>

namespace {

using SoftEdgesTest = TSheetTest;

TEST_F(SoftEdgesTest, OnlyLaidOverParticlesDrawTexelsBelowTheAlphaTest) {
    // Uniformly faint texels, premultiplied: alpha 13 / 255, about 0.05.
    std::array<uint8_t, 4 * 4 * 4> faint;
    faint.fill(13);
    ASSERT_NE(Textures->AddTextureFromPixels("faint", 4, 4, GL_RGBA, faint.data()), InvalidTextureIndex);

    // One frame: laid over on the left, then added on the right with the
    // same texture, so nothing but the change of blend rebinds it. Then
    // the other order, a row lower.
    TFrameList list;
    list.Scale = 1;
    list.Textures = {"faint"};
    list.Frames.resize(1);
    auto particle = [](float x, float y, TParticleBlend blend) {
        TParticleState p;
        p.X = x;
        p.Y = y;
        p.Size = 6;
        p.Blend = blend;
        return p;
    };
    list.Frames[0].Particles = {particle(-5, -5, TParticleBlend::PremultipliedOver),
                                particle(5, -5, TParticleBlend::Additive),
                                particle(5, 5, TParticleBlend::Additive),
                                particle(-5, 5, TParticleBlend::PremultipliedOver)};
    const int32_t size = 64;
    TPixelBuffer buffer(size, size, Context.DC, Context.RC);
    ASSERT_TRUE(buffer.Handle);
    buffer.Enable();
    DrawFrameList(list, TSheetLayout{1, size, false, false, 0}, *Textures);
    auto bitmap = ReadFramebufferToBitmap(true);
    buffer.Disable();
    ASSERT_TRUE(bitmap);

    // Sheet units to pixels: the cell's 20 units span 64 px, origin at its centre.
    auto alphaAt = [&](float x, float y) {
        const auto px = static_cast<uint32_t>((x + 10) * size / 20), py = static_cast<uint32_t>((y + 10) * size / 20);
        return bitmap->GetPixel(px, py) >> 24;
    };
    EXPECT_NEAR(alphaAt(-5, -5), 13, 2);
    EXPECT_NEAR(alphaAt(-5, 5), 13, 2);
    EXPECT_EQ(alphaAt(5, -5), 0u);
    EXPECT_EQ(alphaAt(5, 5), 0u);
}

} // namespace

namespace {

using SmokySamplingTest = TSheetTest;

// The smoky type samples its textures from the nearest mipmap level while
// it draws; the Explosion type's texture, used by a smoky sheet, must get
// its own filter back, or every Explosion sheet after it would change.
TEST_F(SmokySamplingTest, ASmokySheetLeavesTheFiltersOfItsTexturesAsTheyWere) {
    Params.SetValue(plGlobal, prTexturesize, "256");
    const TPngImage before = Generate(1);
    Params.SetTypeIndex(etSmokyExplosion);
    Model->BaseTexture = DefaultBaseTexture + std::string(".dds");  // the same texture, named as a chosen one
    ASSERT_FALSE(Generate(1).Rgba.empty());
    Params.SetTypeIndex(etExplosion);
    Model->BaseTexture = DefaultBaseTexture;
    const TPngImage after = Generate(1);
    ASSERT_FALSE(before.Rgba.empty());
    EXPECT_TRUE(before.Rgba == after.Rgba);
}

} // namespace
