// The test that matters for motion vectors: on a whole default sheet drawn
// by GL, blending frames k and k + 1 half-way along the vectors must come
// much closer to the true in-between frame (the model half a step later)
// than cross-fading the two frames does.
#include "tests/generator/SheetFixture.h"

#include "generator/FrameDrawing.h"
#include "generator/TextureCoverage.h"
#include "sheet/MotionVectors.h"
#include "gl/glCapture.h"
#include "gl/glEntryPoints.h"
#include "gl/glPBuffer.h"

#include <cmath>

namespace {

// Draws the list onto a fresh surface and reads it back as RGBA bytes.
std::vector<uint8_t> DrawSheet(const TFrameList& frames, const TSheetLayout& layout, const TSheetContext& context) {
    TPixelBuffer buffer(layout.Size, layout.Size, context.DC, context.RC, false, false);
    EXPECT_TRUE(buffer.Handle);
    buffer.Enable();
    DrawFrameList(frames, layout, *context.Textures);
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
    int32_t Cells;
    float Step;       // the grid's time step
    double MaxRatio;  // blend error over cross-fade error
};

// Default parameters at 1024 px. At 8x8 the default explosion moves less
// than a pixel a frame: both errors sit at the sheet's 8-bit rounding and
// the vectors can only keep level. At 4x4 it moves up to ten pixels a
// frame, which is where blending along vectors earns its keep.
const TBlendCase kBlendCases[] = {
    {"Default4x4", 4, 0.05f, 0.75},
    {"Default8x8", 8, 0.0115f, 1.05},
};

void PrintTo(const TBlendCase& c, std::ostream* os) { *os << c.Name; }

class MotionBlendTest : public TSheetTest, public ::testing::WithParamInterface<TBlendCase> {};

TEST_P(MotionBlendTest, BlendingAlongTheVectorsBeatsCrossFading) {
    const TBlendCase& c = GetParam();
    const int32_t cells = c.Cells, cellPx = 1024 / c.Cells, frames = cells * cells;
    const float step = c.Step;
    constexpr uint64_t seed = 11;

    RandomSeed(seed);
    ASSERT_TRUE(Model->Init(etExplosion));
    const TFrameList coarse = Model->MakeFrameList(frames, step, 1);
    // The same explosion in half steps. A sheet frame shows the particles
    // after one more step than its brightness has taken, so the state half
    // a step after sheet frame k has the places of fine frame 2k + 2 and the
    // colours of fine frame 2k + 1.
    RandomSeed(seed);
    ASSERT_TRUE(Model->Init(etExplosion));
    const TFrameList fine = Model->MakeFrameList(2 * frames, step / 2, 2);
    TFrameList between = coarse;
    between.Frames.clear();
    for (int32_t k = 0; k + 1 < frames; ++k) {
        TFrame frame = fine.Frames[static_cast<size_t>(2 * k + 2)];
        const TFrame& colours = fine.Frames[static_cast<size_t>(2 * k + 1)];
        ASSERT_EQ(frame.Particles.size(), colours.Particles.size());
        for (size_t i = 0; i < frame.Particles.size(); ++i) {
            TParticleState& p = frame.Particles[i];
            const TParticleState& c = colours.Particles[i];
            p.R = c.R;
            p.G = c.G;
            p.B = c.B;
            p.A = c.A;
        }
        between.Frames.push_back(std::move(frame));
    }

    const TSheetLayout sheetLayout{cells, cells * cellPx, false, false, 0};
    const std::vector<uint8_t> sheet = DrawSheet(coarse, sheetLayout, Context);
    const std::vector<uint8_t> truthSheet = DrawSheet(between, sheetLayout, Context);
    ASSERT_FALSE(sheet.empty());
    ASSERT_FALSE(truthSheet.empty());

    const TMotionField field = ComputeMotionField(coarse, sheetLayout, CoverageOfTextures(coarse, *Textures), false);
    double blendError = 0, fadeError = 0;
    for (int32_t k = 0; k + 1 < frames; ++k) {
        const TPixelRect cellA = FrameCellRect(sheetLayout, k), cellB = FrameCellRect(sheetLayout, k + 1);
        // Additive sheets hold light, not straight colour: blend them as they are.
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

INSTANTIATE_TEST_SUITE_P(DefaultExplosion, MotionBlendTest, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
