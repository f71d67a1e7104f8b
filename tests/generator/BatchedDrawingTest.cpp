// The sheet drawer collects quads and draws each run of one blend and one
// texture in a single call. Where one particle covers another the order
// decides the picture, so a run must end wherever the blend or the texture
// changes: the sheet must show, pixel for pixel, what drawing the particles
// one by one shows.
#include "tests/generator/SheetFixture.h"

#include "generator/FrameDrawing.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"

#include <array>
#include <cstdlib>

namespace {

using BatchedDrawingTest = TSheetTest;

// Opaque texels of one colour, premultiplied alike.
void AddSolidTexture(TTextureManager& textures, const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    std::array<uint8_t, 4 * 4 * 4> texels;
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = r;
        texels[i + 1] = g;
        texels[i + 2] = b;
        texels[i + 3] = 255;
    }
    ASSERT_NE(textures.AddTextureFromPixels(name, 4, 4, GL_RGBA, texels.data()), InvalidTextureIndex);
}

TEST_F(BatchedDrawingTest, OverlappingParticlesKeepTheirOrderAcrossBlendAndTextureChanges) {
    AddSolidTexture(*Textures, "solid_red", 255, 0, 0);
    AddSolidTexture(*Textures, "solid_blue", 0, 0, 255);
    TFrameList list;
    list.Scale = 1.5f;
    list.Textures = {"solid_red", "solid_blue"};
    list.Frames.resize(1);
    auto particle = [](float x, float y, float size, float rotation, uint16_t texture, TParticleBlend blend) {
        TParticleState p;
        p.X = x;
        p.Y = y;
        p.Size = size;
        p.Rotation = rotation;
        p.Texture = texture;
        p.Blend = blend;
        if (blend == TParticleBlend::Additive)
            p.R = p.G = p.B = p.A = 0.5f;
        return p;
    };
    const auto over = TParticleBlend::PremultipliedOver, add = TParticleBlend::Additive;
    // Red, then blue over its right half, then red again over the middle of
    // both, then a dim additive red, then blue over the left; the last
    // three swap texture or blend at every particle.
    list.Frames[0].Particles = {particle(-1, 0, 8, 0, 0, over),   particle(2, 0, 8, 10, 1, over),
                                particle(0.5f, 0, 3, 45, 0, over), particle(0, 3, 4, 0, 0, add),
                                particle(-3, 0, 2, -30, 1, over)};

    const int32_t size = 96;
    TPixelBuffer buffer(size, size, Context.DC, Context.RC);
    ASSERT_TRUE(buffer.Handle);
    buffer.Enable();
    DrawFrameList(list, TSheetLayout{1, size, false, false, 0}, *Textures);
    auto batched = ReadFramebufferToBitmap(true);

    // The same frame one particle at a time, as TExplosion::Render draws.
    kgl::glClearColor(0, 0, 0, 0);
    kgl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kgl::glMatrixMode(GL_MODELVIEW);
    kgl::glLoadIdentity();
    kgl::glTranslatef(10, 10, 0);
    kgl::glScalef(list.Scale, list.Scale, 1);
    DrawFrame(list, 0, *Textures);
    kgl::glLoadIdentity();
    auto oneByOne = ReadFramebufferToBitmap(true);
    buffer.Disable();
    ASSERT_TRUE(batched && oneByOne);

    auto at = [&](const TGpBitmap& bitmap, float x, float y) {
        // Sheet units about the cell centre to pixels: 20 units span the sheet.
        const auto px = static_cast<uint32_t>((x * list.Scale + 10) * size / 20);
        const auto py = static_cast<uint32_t>((y * list.Scale + 10) * size / 20);
        return bitmap.GetPixel(px, py) & 0xffffffu;  // RGB, blue in the low byte
    };
    EXPECT_EQ(at(*batched, -4, -3), 0xff0000u);  // the first red, uncovered
    EXPECT_EQ(at(*batched, 4.5f, -3), 0x0000ffu);  // blue over the red
    EXPECT_EQ(at(*batched, 0.5f, 0), 0xff0000u);  // red again over both
    EXPECT_EQ(at(*batched, -3, 0), 0x0000ffu);  // the last blue on top

    int largest = 0;
    for (uint32_t y = 0; y < static_cast<uint32_t>(size); ++y)
        for (uint32_t x = 0; x < static_cast<uint32_t>(size); ++x) {
            const uint32_t a = batched->GetPixel(x, y), b = oneByOne->GetPixel(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
        }
    EXPECT_EQ(largest, 0);
}

} // namespace
