// Smooth animations: in-between frames blended along the motion vectors,
// the delays shared so the speed stays, the last frame held or looped, and
// the requests that are refused before anything is written.
#include "Decoders.h"
#include "TestSheets.h"

#include "../support/TempFolder.h"
#include "sheet/MotionVectors.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace testsheet;

namespace {

constexpr uint32_t CellPx = 32;
constexpr int Cells = 2;
constexpr float StepPx = 8;  // how far the disc moves right each frame

// Frame k holds an opaque white disc of radius 5 whose centre moves right
// by StepPx a frame, on transparent black; frames run left to right, then
// down.
TSheet MovingDiscSheet() {
    const uint32_t side = CellPx * Cells;
    TSheet s{side, side, std::vector<uint32_t>(size_t(side) * side, 0)};
    for (int k = 0; k < Cells * Cells; ++k) {
        const uint32_t x0 = CellPx * uint32_t(k % Cells), y0 = CellPx * uint32_t(k / Cells);
        const float cx = 6 + StepPx * k, cy = CellPx / 2.0f;
        for (uint32_t y = 0; y < CellPx; ++y)
            for (uint32_t x = 0; x < CellPx; ++x) {
                const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                const float cover = std::clamp(5.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                const uint8_t a = uint8_t(std::lround(cover * 255));
                s.Pixels[size_t(y0 + y) * side + x0 + x] = Argb(255, 255, 255, a);
            }
    }
    return s;
}

// The motion of that sheet: everything moves StepPx to the right.
TMotionField MovingDiscField() {
    TMotionField field;
    field.Size = int32_t(CellPx * Cells);
    const size_t texels = size_t(field.Size) * size_t(field.Size);
    field.U.assign(texels, StepPx / CellPx);
    field.V.assign(texels, 0);
    field.Covered.assign(texels, 1);
    field.MaxLength = StepPx / CellPx;
    return field;
}

// Where a frame's alpha lies along x, and its largest alpha.
struct TAlphaShape {
    double CentreX = 0;
    int Peak = 0;
};
TAlphaShape AlphaShape(const std::vector<uint8_t>& rgba, uint32_t width) {
    double sum = 0, weighted = 0;
    TAlphaShape shape;
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        const int a = rgba[i * 4 + 3];
        sum += a;
        weighted += a * (double(i % width) + 0.5);
        shape.Peak = std::max(shape.Peak, a);
    }
    shape.CentreX = sum > 0 ? weighted / sum : -1;
    return shape;
}

class SmoothAnimation : public TTempFolderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmoothAnimation, InBetweensMoveAlongTheVectorsAndKeepTheSpeed) {
    const TSheet sheet = MovingDiscSheet();
    const TMotionField field = MovingDiscField();
    const std::string extension = GetParam();
    const bool gif = extension == ".gif";
    std::string error;

    TAnimationOptions options;
    options.Fps = 10;
    options.Background = {0, 0, 0};
    const std::string plainPath = P(("plain" + extension).c_str());
    ASSERT_TRUE(WriteAnimation(sheet.View(), Cells, false, options, plainPath, error)) << error;
    options.Smooth = 1;
    const std::string smoothPath = P(("smooth" + extension).c_str());
    // Looping, so that no in-between repeats its frame (WebP would merge the two).
    ASSERT_TRUE(WriteAnimation(sheet.View(), Cells, false, options, smoothPath, error, {&field, true})) << error;

    const TDecodedAnimation plain = DecodeAnimation(plainPath), smooth = DecodeAnimation(smoothPath);
    ASSERT_EQ(smooth.Error, "");
    ASSERT_EQ(smooth.Frames.size(), 2 * plain.Frames.size());
    // Each sheet frame keeps its time, shared by itself and its in-between.
    for (size_t k = 0; k < plain.Frames.size(); ++k)
        EXPECT_NEAR(smooth.DelaysMs[2 * k] + smooth.DelaysMs[2 * k + 1], plain.DelaysMs[k], 0.01) << k;

    // The sheet's own frames stay as they were.
    for (size_t k = 0; k < plain.Frames.size(); ++k)
        EXPECT_EQ(smooth.Frames[2 * k], plain.Frames[k]) << k;

    // Half-way between frames 1 and 2 the disc stands half-way, whole (a
    // cross-fade would show two half-strong discs), unlike either neighbour.
    // GIF drops alpha: its brightness stands for it there.
    auto shapeOf = [&](size_t index) {
        std::vector<uint8_t> rgba = smooth.Frames[index];
        if (gif)
            for (size_t i = 0; i < rgba.size(); i += 4)
                rgba[i + 3] = rgba[i];
        return AlphaShape(rgba, smooth.Width);
    };
    const TAlphaShape before = shapeOf(2), between = shapeOf(3), after = shapeOf(4);
    EXPECT_NEAR(after.CentreX - before.CentreX, StepPx, 0.5);
    EXPECT_NEAR(between.CentreX, (before.CentreX + after.CentreX) / 2, 0.5);
    EXPECT_GE(between.Peak, 240);
    EXPECT_NE(smooth.Frames[3], smooth.Frames[2]);
    EXPECT_NE(smooth.Frames[3], smooth.Frames[4]);
}

INSTANTIATE_TEST_SUITE_P(Formats, SmoothAnimation, ::testing::Values(".webp", ".gif", ".png"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(SmoothFrames, TheLastFrameIsHeldUnlessTheMotionLoops) {
    const TSheet sheet = MovingDiscSheet();
    const TMotionField field = MovingDiscField();
    std::vector<uint8_t> last, held, looped;
    for (bool loop : {false, true}) {
        TSheetFrames frames(sheet.View(), Cells, false, 0);
        frames.SetMotion(field, loop, 3);
        ASSERT_EQ(frames.FrameCount(), 16);
        frames.Frame(12, last);
        frames.Frame(14, loop ? looped : held);
    }
    EXPECT_EQ(held, last);
    EXPECT_NE(looped, last);
}

TEST(SmoothFrames, MotionOfAnotherSizeIsRefused) {
    const TSheet sheet = MovingDiscSheet();
    TMotionField field = MovingDiscField();
    field.Size = 32;
    TSheetFrames frames(sheet.View(), Cells, false, 0);
    EXPECT_THROW(frames.SetMotion(field, false, 1), EKerbloomError);
}

class SmoothRequest : public TTempFolderTest {};

TEST_F(SmoothRequest, IsRefusedBeforeAnythingIsWritten) {
    const TSheet sheet = MovingDiscSheet();
    const TMotionField field = MovingDiscField();
    struct Case {
        const char* Name;
        int Fps, Smooth;
        bool WithMotion;
        const char* Words;
    };
    const Case cases[] = {
        {"a.gif", 30, 1, true, "plays 60 frames a second; a GIF plays at most 50. Please choose a lower"},
        {"a.webp", 20, 3, true, "plays 80 frames a second; an animation plays at most 60. Please choose at most 2"},
        {"a.png", 10, 16, true, "smoothing must be 0 to 15"},
        {"a.webp", 10, 1, false, "needs the sheet's motion vectors"},
    };
    for (const Case& c : cases) {
        TAnimationOptions options;
        options.Fps = c.Fps;
        options.Smooth = c.Smooth;
        std::string error;
        EXPECT_FALSE(WriteAnimation(sheet.View(), Cells, false, options, P(c.Name), error,
                                    {c.WithMotion ? &field : nullptr, false}));
        EXPECT_NE(error.find(c.Words), std::string::npos) << error;
        EXPECT_FALSE(FileExists(P(c.Name))) << c.Name;
    }
    // The fastest rates are taken.
    TAnimationOptions fastest;
    fastest.Fps = 25;
    fastest.Smooth = 1;
    std::string error;
    EXPECT_TRUE(WriteAnimation(sheet.View(), Cells, false, fastest, P("b.gif"), error, {&field, false})) << error;
    fastest.Fps = 4;
    fastest.Smooth = 14;
    EXPECT_TRUE(WriteAnimation(sheet.View(), Cells, false, fastest, P("b.webp"), error, {&field, false})) << error;
}

TEST(AnimationOptions, SmoothParsesWholeNumbersUpToFifteen) {
    const struct {
        const char* Text;
        bool Ok;
    } cases[] = {{"0", true}, {"15", true}, {"16", false}, {"-1", false}, {"1.5", false}, {"", false}};
    for (const auto& c : cases) {
        int smooth = 7;
        std::string error;
        EXPECT_EQ(ParseAnimationSmooth(c.Text, smooth, error), c.Ok) << c.Text;
        if (!c.Ok) {
            EXPECT_EQ(smooth, 7) << c.Text;
        }
    }
}

} // namespace
