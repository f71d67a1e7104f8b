// The test that matters for motion vectors: on a whole default sheet drawn
// by GL, blending frames k and k + 1 half-way along the vectors must come
// much closer to the true in-between frame (the model half a step later)
// than cross-fading the two frames does.
#include "tests/generator/SheetFixture.h"

#include "generator/FrameDrawing.h"
#include "generator/NearestMipmaps.h"
#include "sheet/MotionVectors.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"

#include <cmath>

namespace {

// Draws the list onto a fresh surface and reads it back as RGBA bytes.
// The smoky type is sampled from the nearest mipmap level, as the
// generator draws it.
std::vector<uint8_t> DrawSheet(const TFrameList& frames, const TSheetLayout& layout, const TSheetContext& context,
                               bool nearestMipmap) {
    TPixelBuffer buffer(layout.Size, layout.Size, context.DC, context.RC, false, false);
    EXPECT_TRUE(buffer.Handle);
    buffer.Enable();
    {
        const TNearestMipmapScope sampling(frames.Textures, nearestMipmap, *context.Textures);
        DrawFrameList(frames, layout, *context.Textures);
    }
    kgl::glFinish();
    auto bitmap = ReadFramebufferToBitmap(true);
    buffer.Disable();
    if (buffer.TextureID)
        kgl::glDeleteTextures(1, &buffer.TextureID);
    std::vector<uint8_t> rgba;
    if (!bitmap)
        return rgba;
    rgba.resize(static_cast<size_t>(layout.Size) * layout.Size * 4);
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        const uint32_t argb = bitmap->Scan0()[i];
        rgba[i * 4 + 0] = static_cast<uint8_t>(argb >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(argb >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(argb);
        rgba[i * 4 + 3] = static_cast<uint8_t>(argb >> 24);
    }
    return rgba;
}

double Difference(const TCellImage& a, const TCellImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Rgba.size(); ++i)
        sum += std::fabs(a.Rgba[i] - b.Rgba[i]);
    return sum;
}

struct TBlendCase {
    const char* Name;
    uint16_t Type;
    int32_t Cells;
    float Step;       // the model's time step (ModelTimeStep); the smoky type keeps its own time
    double MaxRatio;  // blend error over cross-fade error
};

// Default parameters at 1024 px. At 8x8 the default explosion moves less
// than a pixel a frame: both errors sit at the sheet's 8-bit rounding and
// the vectors can only keep level. At 4x4 it moves up to ten pixels a
// frame, which is where blending along vectors earns its keep. The Fireball
// burns in place, its particles turning and flickering where they are: the
// vectors have little to follow and must only not cost much. The smoky
// type's puffs move tens of pixels a frame at 4x4, on curved paths, through
// one another.
const TBlendCase kBlendCases[] = {
    {"Explosion4x4", etExplosion, 4, 0.05f, 0.75},   {"Explosion8x8", etExplosion, 8, 0.0115f, 1.05},
    {"Fireball4x4", etFireball, 4, 1.0f, 1.08},      {"Fireball8x8", etFireball, 8, 1.0f, 1.05},
    {"Smoky4x4", etSmokyExplosion, 4, 0.05f, 0.8},   {"Smoky8x8", etSmokyExplosion, 8, 0.0115f, 0.8},
};

void PrintTo(const TBlendCase& c, std::ostream* os) { *os << c.Name; }

// The frame list of the sheet and, drawn into the same cells, the true
// state half a step after each of its frames but the last.
void SheetAndHalfSteps(TExplosion& model, const TBlendCase& c, uint64_t seed, TFrameList& sheet,
                       TFrameList& between) {
    const int32_t frames = c.Cells * c.Cells;
    RandomSeed(seed);
    ASSERT_TRUE(model.Init(c.Type));
    sheet = model.MakeFrameList(frames, c.Step, 1);
    RandomSeed(seed);
    ASSERT_TRUE(model.Init(c.Type));
    const TFrameList fine = model.MakeFrameList(2 * frames, c.Step / 2, 2);
    between = sheet;
    between.Frames.clear();
    for (int32_t k = 0; k + 1 < frames; ++k) {
        if (c.Type == etSmokyExplosion && !std::getenv("MV_STEPPED")) {
            // A closed function of time: fine frame 2k + 1 is time (k + 1/2) / frames.
            between.Frames.push_back(fine.Frames[static_cast<size_t>(2 * k + 1)]);
            continue;
        }
        // The stepped types: a sheet frame shows the particles after one
        // more step than its brightness has taken, so the state half a
        // step after sheet frame k has the places of fine frame 2k + 2 and
        // the colours of fine frame 2k + 1.
        TFrame frame = fine.Frames[static_cast<size_t>(2 * k + 2)];
        const TFrame& colours = fine.Frames[static_cast<size_t>(2 * k + 1)];
        ASSERT_EQ(frame.Particles.size(), colours.Particles.size());
        for (size_t i = 0; i < frame.Particles.size(); ++i) {
            TParticleState& p = frame.Particles[i];
            const TParticleState& from = colours.Particles[i];
            p.R = from.R;
            p.G = from.G;
            p.B = from.B;
            p.A = from.A;
        }
        between.Frames.push_back(std::move(frame));
    }
}

class MotionBlendTest : public TSheetTest, public ::testing::WithParamInterface<TBlendCase> {};

TEST_P(MotionBlendTest, BlendingAlongTheVectorsBeatsCrossFading) {
    const TBlendCase& c = GetParam();
    const int32_t cells = c.Cells, cellPx = 1024 / c.Cells, frames = cells * cells;
    constexpr uint64_t seed = 11;
    TFrameList coarse, between;
    ASSERT_NO_FATAL_FAILURE(SheetAndHalfSteps(*Model, c, seed, coarse, between));
    ASSERT_EQ(between.Frames.size(), static_cast<size_t>(frames - 1));

    // The vectors as the generator computes them for this sheet.
    Params.SetTypeIndex(c.Type);
    Params.SetValue(plGlobal, prTexturesize, std::to_string(cells * cellPx));
    Params.SetValue(plGlobal, prGridsize, std::to_string(cells) + "x" + std::to_string(cells));
    TSheetMotion motion;
    Target.Motion = &motion;
    ASSERT_FALSE(GenerateFile(seed).empty());
    ASSERT_EQ(motion.Frames.Frames.size(), coarse.Frames.size());
    for (size_t k = 0; k < coarse.Frames.size(); ++k)
        ASSERT_EQ(motion.Frames.Frames[k].Particles.size(), coarse.Frames[k].Particles.size()) << "frame " << k;
    const TMotionField& field = SheetMotionField(motion);

    const TSheetLayout sheetLayout{cells, cells * cellPx, false, false, 0};
    const bool nearest = c.Type == etSmokyExplosion;
    const std::vector<uint8_t> sheet = DrawSheet(coarse, sheetLayout, Context, nearest);
    const std::vector<uint8_t> truthSheet = DrawSheet(between, sheetLayout, Context, nearest);
    ASSERT_FALSE(sheet.empty());
    ASSERT_FALSE(truthSheet.empty());

    double blendError = 0, fadeError = 0;
    for (int32_t k = 0; k + 1 < frames; ++k) {
        const TPixelRect cellA = FrameCellRect(sheetLayout, k), cellB = FrameCellRect(sheetLayout, k + 1);
        // The surface holds added light or premultiplied colour: blend it as it is.
        const TCellImage a = CellOfSheet(sheet.data(), sheetLayout.Size, cellA, false);
        const TCellImage b = CellOfSheet(sheet.data(), sheetLayout.Size, cellB, false);
        const TCellImage truth =
            CellOfSheet(truthSheet.data(), sheetLayout.Size, FrameCellRect(sheetLayout, k), false);
        const TCellImage blended =
            BlendAlongMotion(a, CellOfField(field, cellA), b, CellOfField(field, cellB), 0.5f);
        TCellImage crossFade = a;
        for (size_t i = 0; i < a.Rgba.size(); ++i)
            crossFade.Rgba[i] = 0.5f * (a.Rgba[i] + b.Rgba[i]);
        blendError += Difference(blended, truth);
        fadeError += Difference(crossFade, truth);
    }
    std::printf("%s: blend along the vectors / cross-fade: %.3f\n", c.Name, blendError / fadeError);
    EXPECT_LT(blendError, c.MaxRatio * fadeError);
}

INSTANTIATE_TEST_SUITE_P(DefaultParameters, MotionBlendTest, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
