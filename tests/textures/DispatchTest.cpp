// LoadTextureFile and the file readers behind it against a real GL
// (llvmpipe, headless): which reader a name reaches, what each stores in
// level 0 and records in LastTextureInfo, and names and files that must
// load nothing.
#include "DdsFixture.h"
#include "ReaderFixtures.h"
#include "ReaderGlFixture.h"

#include "platform/Errors.h"
#include "textures/Textures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace readerfixtures;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class DispatchTest : public ReaderGlTest {
protected:
    void SetUp() override {
        ReaderGlTest::SetUp();
        Dir = fs::temp_directory_path() /
              ("kb-dispatch-" + std::to_string(::getpid()) + "-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Writes content under name (no file when content is empty) and returns its path.
    std::string Place(const std::string& name, const std::optional<Bytes>& content) {
        fs::path path = Dir / name;
        if (content) {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(content->data()), static_cast<std::streamsize>(content->size()));
        }
        return path.string();
    }

    fs::path Dir;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
const Bytes Red = {255, 0, 0, 255}, Black = {0, 0, 0, 255}, White = {255, 255, 255, 255};

struct TLoadCase {
    const char* Name;
    const char* FileName;
    std::function<Bytes()> Content;
    bool Compress;
    uint32_t Format;       // LastTextureInfo.Format
    GLint InternalFormat;  // of level 0 as stored
    uint32_t Width, Height;
    Bytes Texels;          // level 0 as R, G, B, A, bottom row first
    int Tolerance;
};

class DispatchLoad : public DispatchTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(DispatchLoad, StoresBottomRowFirstAndRecordsTheTexture) {
    const TLoadCase& c = GetParam();
    uint32_t name = 0;
    ASSERT_TRUE(LoadTextureFile(Place(c.FileName, c.Content()), name, c.Compress, GL_LINEAR,
                                GL_LINEAR_MIPMAP_LINEAR));
    ASSERT_NE(name, 0u);
    EXPECT_EQ(Bound2D(), static_cast<GLint>(name));
    EXPECT_EQ(LastTextureInfo.ID, name);
    EXPECT_EQ(LastTextureInfo.Format, c.Format);
    EXPECT_EQ(LastTextureInfo.Target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(LastTextureInfo.Width, c.Width);
    EXPECT_EQ(LastTextureInfo.Height, c.Height);
    EXPECT_EQ(Level0(GL_TEXTURE_INTERNAL_FORMAT), c.InternalFormat);
    EXPECT_TRUE(TexelsMatch(Level0Rgba(c.Width, c.Height), c.Texels, c.Tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchLoad,
    ::testing::Values(
        // Stored B, G, R = 0, 0, 255: pure red, recorded and stored as RGB.
        TLoadCase{"Tga24StoredBgrIsRed", "red.tga",
                  [] { return MakeTga(2, 2, 2, 24, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}); }, false, GL_RGB,
                  GL_RGB8, 2, 2, Texels(Red, 4), 0},
        TLoadCase{"Tga32RunLengthKeepsAlpha", "glow.TGA",
                  [] { return MakeTga(10, 2, 2, 32, {0x81, 10, 20, 30, 40, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}); },
                  false, GL_RGBA, GL_RGBA8, 2, 2, Bytes{30, 20, 10, 40, 30, 20, 10, 40, 3, 2, 1, 4, 7, 6, 5, 8}, 0},
        // Stored top row first (origin bit), behind an image-ID field.
        TLoadCase{"TgaTopLeftOriginWithImageId", "top.tga",
                  [] { return MakeTga(2, 2, 2, 24, {0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0}, 0x20, "id"); }, false,
                  GL_RGB, GL_RGB8, 2, 2, Texels(Black, 2) + Texels(Red, 2), 0},
        TLoadCase{"OnlyTheLastFourCharactersCount", "a.dds.tga",
                  [] { return MakeTga(2, 2, 2, 24, Bytes(12, 0)); }, false, GL_RGB, GL_RGB8, 2, 2,
                  Texels(Black, 4), 0},
        // White on top, black below: stored with an opaque alpha channel,
        // recorded as RGB.
        TLoadCase{"JpegOpaqueRecordedAsRgb", "photo.JPG", [] { return ReadData("jpeg/halves8x8.jpg"); }, false,
                  GL_RGB, GL_RGBA8, 8, 8, Texels(Black, 32) + Texels(White, 32), 2},
        // Red on top, transparent green below: alpha 0 and the colour behind it kept.
        TLoadCase{"PngTransparencyKept", "sprite.Png", [] { return ReadData("png/halves4x4.png"); }, false,
                  GL_RGBA, GL_RGBA8, 4, 4, Texels({0, 255, 0, 0}, 8) + Texels(Red, 8), 0},
        TLoadCase{"PngIsNeverCompressed", "sprite.png", [] { return ReadData("png/halves4x4.png"); }, true,
                  GL_RGBA, GL_RGBA8, 4, 4, Texels({0, 255, 0, 0}, 8) + Texels(Red, 8), 0}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TRefuseCase {
    const char* Name;
    const char* FileName;
    std::function<std::optional<Bytes>()> Content; // nullopt: no such file
};

class DispatchRefuse : public DispatchTest, public ::testing::WithParamInterface<TRefuseCase> {};

TEST_P(DispatchRefuse, ReturnsFalseAndChangesNothing) {
    const TRefuseCase& c = GetParam();
    uint32_t name = 4242;
    EXPECT_FALSE(LoadTextureFile(Place(c.FileName, c.Content()), name, false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_EQ(name, 4242u);
    EXPECT_TRUE(StillSentinel());
}

std::optional<Bytes> Png() { return ReadData("png/halves4x4.png"); }
std::optional<Bytes> Jpeg() { return ReadData("jpeg/halves8x8.jpg"); }
std::optional<Bytes> Tga() { return MakeTga(2, 2, 2, 24, Bytes(12, 0)); }
std::optional<Bytes> None() { return std::nullopt; }

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchRefuse,
    ::testing::Values(
        // Names no reader takes, whatever the file holds.
        TRefuseCase{"JpegExtensionOfFiveCharacters", "photo.jpeg", Jpeg},
        TRefuseCase{"NoExtension", "noext", Png},
        TRefuseCase{"Bitmap", "picture.bmp", Tga},
        TRefuseCase{"ShorterThanAnExtension", "png", Png},
        TRefuseCase{"ExtensionNotLast", "sprite.png.bak", Png},
        // Names a reader takes, with contents it refuses.
        TRefuseCase{"TextNamedJpg", "notes.jpg", [] { return std::optional<Bytes>(Text("just some text\n")); }},
        TRefuseCase{"TextNamedPng", "notes.png", [] { return std::optional<Bytes>(Text("just some text\n")); }},
        TRefuseCase{"MissingPng", "gone.png", None},
        TRefuseCase{"MissingJpg", "gone.jpg", None},
        TRefuseCase{"MissingTga", "gone.tga", None},
        TRefuseCase{"TgaGreyScale", "grey.tga", [] { return std::optional<Bytes>(MakeTga(3, 2, 2, 8, Bytes(4))); }},
        TRefuseCase{"TgaColourMapped", "map.tga",
                    [] { return std::optional<Bytes>(MakeTga(2, 1, 1, 24, {1, 2, 3}, 0, "", 1)); }},
        TRefuseCase{"TgaDepth16", "16.tga", [] { return std::optional<Bytes>(MakeTga(2, 1, 1, 16, {1, 2})); }},
        TRefuseCase{"TgaPixelsCutShort", "cut.tga",
                    [] { return std::optional<Bytes>(MakeTga(2, 2, 2, 24, Bytes(11))); }},
        TRefuseCase{"TgaRunLengthCutShort", "cut2.tga",
                    [] { return std::optional<Bytes>(MakeTga(10, 2, 2, 24, {0x82, 1, 2, 3})); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DispatchTest, TgaShorterThanItsHeaderRaisesReadError) {
    uint32_t name = 4242;
    EXPECT_THROW(LoadTextureFile(Place("short.tga", Bytes(10, 0)), name, false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR),
                 EReadError);
    EXPECT_EQ(name, 4242u);
    EXPECT_TRUE(StillSentinel());
}

// The DDS reader takes its own filters, whatever the caller passes.
TEST_F(DispatchTest, DdsGoesToItsOwnReaderWithItsOwnFilters) {
    uint32_t name = 0;
    Bytes dds = ddsfixture::Build(ddsfixture::Bgra32().Size(2, 2).Payload(16));
    ASSERT_TRUE(LoadTextureFile(Place("particle.Dds", dds), name, false, GL_NEAREST, GL_NEAREST));
    EXPECT_EQ(LastTextureInfo.ID, name);
    EXPECT_EQ(LastTextureInfo.Width, 2);
    GLint minFilter = 0;
    kgl::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
}

} // namespace
