// The sheet generator end to end on a headless context: layout of the
// frames, brightness over time, output naming, the size checks, messages,
// and what it hands to the preview.
#include "explosion/Explosion.h"
#include "generator/HeadlessSession.h"
#include "settings/ParameterLists.h"
#include "explosion/Random.h"
#include "generator/SpriteSheetGenerator.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/gdiplus/PngCodec.h"
#include "tests/generator/SheetFixture.h"
#include "tests/support/TextureLevels.h"
#include "textures/glTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SpriteSheetGeneratorTest : public TSheetTest {
protected:
    void SetUp() override {
        TSheetTest::SetUp();
        // Small, unspilled cells: each frame stays inside its own cell.
        Params.SetValue(plGlobal, prTexturesize, "256");
        Params.SetValue(plGlobal, prExplosionScale, "0.5");
    }

    // Sum of red over one cell of an N x N sheet.
    static double CellLight(const TPngImage& img, int cells, int column, int row) {
        int w = static_cast<int>(img.Width) / cells;
        double sum = 0;
        for (int y = row * w; y < (row + 1) * w; ++y)
            for (int x = column * w; x < (column + 1) * w; ++x)
                sum += img.Rgba[(static_cast<size_t>(y) * img.Width + x) * 4];
        return sum;
    }

    static std::vector<uint8_t> CellPixels(const TPngImage& img, int cells, int column, int row) {
        int w = static_cast<int>(img.Width) / cells;
        std::vector<uint8_t> out;
        for (int y = row * w; y < (row + 1) * w; ++y) {
            auto begin = img.Rgba.begin() + (static_cast<size_t>(y) * img.Width + column * w) * 4;
            out.insert(out.end(), begin, begin + w * 4);
        }
        return out;
    }

};

TEST_F(SpriteSheetGeneratorTest, ExplosionFadesInAndOutFromTheTopLeft) {
    TPngImage img = Generate(7);
    ASSERT_EQ(img.Width, 256u);
    ASSERT_EQ(img.Height, 256u);
    EXPECT_TRUE(img.HasAlpha);
    // Frame 0 (phase 0) and frame 63 (past 180 degrees) are black; the
    // middle of the animation is where the light is.
    EXPECT_EQ(CellLight(img, 8, 0, 0), 0);
    EXPECT_EQ(CellLight(img, 8, 7, 7), 0);
    double middle = CellLight(img, 8, 7, 3) + CellLight(img, 8, 0, 4);
    EXPECT_GT(middle, 0);
    EXPECT_GT(middle, 4 * (CellLight(img, 8, 1, 0) + CellLight(img, 8, 6, 7)));
    EXPECT_EQ(Last.Layout.Cells, 8);
}

TEST_F(SpriteSheetGeneratorTest, FlipFillsTheRowsFromTheBottom) {
    TPngImage plain = Generate(11);
    Params.SetFlip(true);
    TPngImage flipped = Generate(11);
    // The same frames, rows in reverse order. The cells sit at other
    // distances from the origin, so rasterisation may differ by a hair.
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            double a = CellLight(plain, 8, column, row);
            double b = CellLight(flipped, 8, column, 7 - row);
            ASSERT_NEAR(a, b, 0.02 * a + 64) << "cell " << column << "," << row;
        }
    }
    // Not trivially equal: the frames of one row differ from the next.
    EXPECT_GT(std::abs(CellLight(plain, 8, 3, 1) - CellLight(plain, 8, 3, 2)), 0.1 * CellLight(plain, 8, 3, 2));
}

TEST_F(SpriteSheetGeneratorTest, FireballSparksLeaveNoTrace) {
    Params.SetTypeIndex(etFireball);
    TPngImage withSparks = Generate(5);
    Params.SetValue(plSpark, prCount, "0");
    Params.SetValue(plSpark, prRandomCount, "0");
    TPngImage withoutSparks = Generate(5);
    EXPECT_EQ(withSparks.Rgba, withoutSparks.Rgba);
    // The base particles are there, in every frame.
    EXPECT_GT(CellLight(withSparks, 8, 0, 0), 0);
    EXPECT_GT(CellLight(withSparks, 8, 7, 7), 0);
}

TEST_F(SpriteSheetGeneratorTest, SheetsTakeTheNextFreeNumberAndReplaceTheResultTexture) {
    Params.SetValue(plGlobal, prGridsize, "4x4");
    RandomSeed(1);
    EXPECT_EQ(Output(Target), (Out / "explosion0.png").string());
    Params.SetValue(plGlobal, prTexturesize, "128");
    EXPECT_EQ(Output(Target), (Out / "explosion1.png").string());
    EXPECT_EQ(Textures->GetTextureInfo("explosion_result", 2), 128);
    fs::remove(Out / "explosion0.png");
    fs::remove(Out / "explosion0.json");  // a number is free once both files are gone
    EXPECT_EQ(Output(Target), (Out / "explosion0.png").string());
    EXPECT_TRUE(fs::exists(Out / "explosion1.png"));
}

TEST_F(SpriteSheetGeneratorTest, ThePreviewTextureIsTheWrittenFileAsItWouldLoad) {
    // A size that is no power of two, so that GLU rescales before the
    // mipmaps, and the window's own steps around it.
    Params.SetValue(plGlobal, prTexturesize, "300");
    RandomSeed(4);
    const std::string file = Output(Target);
    ASSERT_FALSE(file.empty());
    ASSERT_NE(Textures->AddTexture(file, "reloaded", true), InvalidTextureIndex);
    for (int info : {1, 2, 3})
        EXPECT_EQ(Textures->GetTextureInfo("explosion_result", info),
                  Textures->GetTextureInfo("reloaded", info));
    const std::vector<TTextureLevel> expected = ReadTextureLevels(Textures->GetTextureInfo("reloaded", 4));
    ASSERT_GT(expected.size(), 1u);
    EXPECT_GT(std::count_if(expected[0].Rgba.begin(), expected[0].Rgba.end(), [](uint8_t v) { return v != 0; }), 0);
    EXPECT_TRUE(ReadTextureLevels(Textures->GetTextureInfo("explosion_result", 4)) == expected);
}

TEST_F(SpriteSheetGeneratorTest, WithoutPreviewTheSheetIsWrittenAndTheResultTextureKept) {
    Params.SetValue(plGlobal, prGridsize, "4x4");
    ASSERT_FALSE(Output(Target).empty());
    const int32_t before = Textures->GetTextureInfo("explosion_result", 4);
    const size_t textures = Textures->Texture.size();
    TSheetTarget noPreview = Target;
    noPreview.PreviewTexture = false;
    EXPECT_EQ(Output(noPreview), (Out / "explosion1.png").string());
    EXPECT_EQ(Textures->GetTextureInfo("explosion_result", 4), before);
    EXPECT_EQ(Textures->Texture.size(), textures);
}

TEST_F(SpriteSheetGeneratorTest, AHandTypedSizeGivesASheetOfThatSize) {
    Params.SetValue(plGlobal, prTexturesize, "300");
    TPngImage img = Generate(3);
    EXPECT_EQ(img.Width, 300u);
    EXPECT_EQ(img.Height, 300u);
}

TEST_F(SpriteSheetGeneratorTest, RefusalsShowTheirMessageAndWriteNothing) {
    struct Case {
        TParameterList List;
        int32_t Row;
        const char* Value;
        const char* Message;
    };
    const Case cases[] = {
        {plGlobal, prTexturesize, "513",
         "Your OpenGL implementation (i.e. graphics card) does not support a texture resolution of \"513x513\"!\r"
         "Please select a lower resolution."},
        {plGlobal, prTexturesize, "0",
         "Please enter a texture size of at least 1 pixel for \"Texturesize\"!\rNo explosion texture generated..."},
        {plBase, prVelocity, "fast",
         "Please enter a valid floating point value for \"Velocity\"!\rNo explosion texture generated..."},
        {plGlobal, prGridsize, "5x5",
         "Please select a grid size of \"4x4\", \"8x8\" or \"16x16\" for \"Gridsize\"!\rNo explosion texture generated..."},
        // Cells of 1 px hold no frame worth the name.
        {plGlobal, prTexturesize, "15",
         "A texture size of 15 px leaves cells of 1 px in the 8x8 grid; please enter at least 16 for \"Texturesize\" or "
         "select a smaller grid for \"Gridsize\"!\rNo explosion texture generated..."},
    };
    Context.MaxTextureSize = 512;
    for (const Case& c : cases) {
        Params.SetValue(plGlobal, prTexturesize, "512");
        const std::string before = Params.Value(c.List, c.Row);
        Params.SetValue(c.List, c.Row, c.Value);
        TCapturedMessages messages;
        EXPECT_EQ(Output(Target), "") << c.Value;
        EXPECT_EQ(messages.Messages, std::vector<std::string>{c.Message});
        EXPECT_FALSE(fs::exists(Out / "explosion0.png")) << c.Value;
        Params.SetValue(c.List, c.Row, before);
    }
    // The limit itself is accepted.
    Params.SetValue(plGlobal, prGridsize, "4x4");
    EXPECT_EQ(Output(Target), (Out / "explosion0.png").string());
}

// An exact file that is taken, or whose folder cannot take it, stops the
// generation before the model is even built; with Overwrite it is replaced.
TEST_F(SpriteSheetGeneratorTest, AnExactFileIsCheckedBeforeAnythingIsDrawn) {
    Params.SetValue(plGlobal, prGridsize, "4x4");
    fs::create_directories(Out);
    const std::string taken = (Out / "taken.png").string();
    WriteFileAtomically(taken, "mine", 4);
    struct Case {
        std::string File;
        bool Overwrite;
        const char* Words;
    };
    const Case cases[] = {
        {taken, false, "a file of that name exists already"},
        {(Out / "none" / "a.png").string(), false, "does not exist"},
        {(Out / "none" / "a.png").string(), true, "does not exist"},
    };
    for (const Case& c : cases) {
        TSheetTarget exact;
        exact.ExactFile = c.File;
        exact.Overwrite = c.Overwrite;
        TCapturedMessages messages;
        EXPECT_EQ(Output(exact), "") << c.File;
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_NE(messages.Messages[0].find(c.Words), std::string::npos) << messages.Messages[0];
        EXPECT_TRUE(Model->BaseParticle.empty()) << "the model was built for " << c.File;
    }
    auto bytes = ReadWholeFile(taken);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mine");

    TSheetTarget replace;
    replace.ExactFile = taken;
    replace.Overwrite = true;
    EXPECT_EQ(Output(replace), taken);
    bytes = ReadWholeFile(taken);
    TPngImage img = DecodePng(bytes.data(), bytes.size());
    EXPECT_EQ(img.Width, 256u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 2);  // and its frame data
}

TEST_F(SpriteSheetGeneratorTest, ATextureSizeThatIsNoNumberRaisesAConversionError) {
    Params.SetValue(plGlobal, prTexturesize, "big");
    EXPECT_THROW(Output(Target), EConvertError);
    EXPECT_FALSE(fs::exists(Out));
}

TEST_F(SpriteSheetGeneratorTest, AnUnwritableFolderIsReportedAndTheResultKept) {
    Params.SetValue(plGlobal, prGridsize, "4x4");
    ASSERT_FALSE(Output(Target).empty());
    const int32_t before = Textures->GetTextureInfo("explosion_result", 4);
    ASSERT_GT(before, 0);
    // A file where the output folder should be: nothing can be written.
    TSheetTarget blocked;
    blocked.Folder = (Out / "explosion0.png" / "sub").string();
    TCapturedMessages messages;
    EXPECT_EQ(Output(blocked), "");
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(Textures->GetTextureInfo("explosion_result", 4), before);
    // The window context is current again: the next sheet works.
    EXPECT_FALSE(Output(Target).empty());
}

} // namespace

namespace {

// The drawing reports every frame and may be cancelled: then nothing is
// written, nothing is said, and the preview keeps the previous sheet. An
// exact file that was to be replaced stays as it was.
TEST_F(SpriteSheetGeneratorTest, ProgressCountsTheFramesAndACancelWritesNothing) {
    Params.SetValue(plGlobal, prGridsize, "4x4");
    Params.SetValue(plGlobal, prTexturesize, "128");
    std::vector<int32_t> drawn;
    Target.Progress = [&](int32_t AFramesDrawn, int32_t AFrames) {
        EXPECT_EQ(AFrames, 16);
        drawn.push_back(AFramesDrawn);
        return true;
    };
    const std::string first = GenerateFile(1);
    ASSERT_EQ(first, (Out / "explosion0.png").string());
    EXPECT_EQ(drawn.size(), 16u);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    EXPECT_EQ(drawn.back(), 16);
    ASSERT_EQ(Textures->GetTextureInfo("explosion_result", 2), 128);

    Params.SetValue(plGlobal, prTexturesize, "64");
    drawn.clear();
    Target.Progress = [&](int32_t AFramesDrawn, int32_t) {
        drawn.push_back(AFramesDrawn);
        return AFramesDrawn < 5;
    };
    TCapturedMessages messages;
    EXPECT_EQ(GenerateFile(2), "");
    EXPECT_TRUE(messages.Messages.empty());
    EXPECT_EQ(drawn.back(), 5);  // stopped at once
    EXPECT_FALSE(fs::exists(Out / "explosion1.png"));
    EXPECT_FALSE(fs::exists(Out / "explosion1.json"));
    EXPECT_EQ(Textures->GetTextureInfo("explosion_result", 2), 128);

    const std::vector<uint8_t> before = ReadWholeFile(first);
    Target.ExactFile = first;
    Target.Overwrite = true;
    EXPECT_EQ(GenerateFile(3), "");
    EXPECT_EQ(ReadWholeFile(first), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator{}), 2);  // the sheet and its frame data
}

} // namespace
