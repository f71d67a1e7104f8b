// LoadTextureFile against a real GL (llvmpipe, headless): which reader a
// name reaches, what each stores in level 0 and reports, and names and
// files that must load nothing and say why.
#include "DdsFixture.h"
#include "ReaderFixtures.h"
#include "ReaderGlFixture.h"

#include "platform/Errors.h"
#include "textures/Textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace readerfixtures;
namespace fs = std::filesystem;

namespace dispatch_test {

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
    uint32_t Format;       // the reported Format
    GLint InternalFormat;  // of level 0 as stored
    uint32_t Width, Height;
    Bytes Texels;          // level 0 as R, G, B, A, bottom row first
    int Tolerance;
};

class DispatchLoad : public DispatchTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(DispatchLoad, StoresBottomRowFirstAndRecordsTheTexture) {
    const TLoadCase& c = GetParam();
    const TTextureLoad load = LoadTextureFile(Place(c.FileName, c.Content()), c.Compress, GL_LINEAR,
                                              GL_LINEAR_MIPMAP_LINEAR);
    ASSERT_TRUE(load.Ok()) << load.Error;
    ASSERT_NE(load.Info.ID, 0u);
    EXPECT_EQ(Bound2D(), static_cast<GLint>(load.Info.ID));
    EXPECT_EQ(load.Info.Format, c.Format);
    EXPECT_EQ(load.Info.Target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(load.Info.Width, c.Width);
    EXPECT_EQ(load.Info.Height, c.Height);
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
        TLoadCase{"JpegUnderItsLongExtension", "photo.jpeg", [] { return ReadData("jpeg/halves8x8.jpg"); }, false,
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
    TTextureFailure Failure;
    const char* Reason; // part of the reason given
};

class DispatchRefuse : public DispatchTest, public ::testing::WithParamInterface<TRefuseCase> {};

TEST_P(DispatchRefuse, CreatesNothingAndSaysWhy) {
    const TRefuseCase& c = GetParam();
    const TNoTextureLeft noTexture;
    const std::string path = Place(c.FileName, c.Content());
    const TTextureLoad load = LoadTextureFile(path, false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_FALSE(load.Ok());
    EXPECT_EQ(load.Failure, c.Failure) << load.Error;
    EXPECT_EQ(load.Info.ID, 0u);
    EXPECT_NE(load.Reason.find(c.Reason), std::string::npos) << load.Reason;
    EXPECT_EQ(load.Error.find("\n"), std::string::npos);
    EXPECT_NE(load.Error.find("\"" + path + "\""), std::string::npos) << load.Error;
    EXPECT_TRUE(noTexture.Check());
}

std::optional<Bytes> Png() { return ReadData("png/halves4x4.png"); }

// The start of a PNG file up to its header chunk, then Padding bytes: what a
// reader sees of an image's size before it decodes any pixel. A PNG reader
// takes a file as whole only when it is at least its pixel data over 1032.
Bytes PngHeader(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 6, size_t padding = 0) {
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    for (uint8_t rest : {depth, colour, uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0)})
        bytes.push_back(rest);  // then a CRC nobody reaches
    bytes.resize(bytes.size() + padding);
    return bytes;
}

// A run-length TGA of black pixels in runs of 128: few bytes for a large
// image.
Bytes RunLengthTga(uint16_t width, uint16_t height = 1) {
    Bytes runs;
    for (uint64_t left = uint64_t(width) * height; left > 0; left -= std::min<uint64_t>(left, 128)) {
        runs.push_back(static_cast<uint8_t>(0x80 | (std::min<uint64_t>(left, 128) - 1)));
        runs.insert(runs.end(), {0, 0, 0});
    }
    return MakeTga(10, width, height, 24, runs);
}

std::optional<Bytes> Tga() { return MakeTga(2, 2, 2, 24, Bytes(12, 0)); }
std::optional<Bytes> None() { return std::nullopt; }
std::optional<Bytes> Some(Bytes bytes) { return bytes; }

constexpr TTextureFailure Data = TTextureFailure::tfData, Missing = TTextureFailure::tfMissing,
                         Upload = TTextureFailure::tfUpload;

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchRefuse,
    ::testing::Values(
        // Names no reader takes, whatever the file holds.
        TRefuseCase{"NoExtension", "noext", Png, Data, "no reader"},
        TRefuseCase{"Bitmap", "picture.bmp", Tga, Data, "no reader"},
        TRefuseCase{"ShorterThanAnExtension", "png", Png, Data, "no reader"},
        TRefuseCase{"ExtensionNotLast", "sprite.png.bak", Png, Data, "no reader"},
        TRefuseCase{"ExtensionWithMore", "sprite.jpgz", Png, Data, "no reader"},
        // Names a reader takes, with contents it refuses: the reader the
        // name picks says so, whatever the bytes would be.
        TRefuseCase{"TextNamedJpg", "notes.jpg", [] { return Some(Text("just some text\n")); }, Data, "JPEG"},
        TRefuseCase{"TextNamedPng", "notes.png", [] { return Some(Text("just some text\n")); }, Data, "PNG"},
        TRefuseCase{"PngNamedDds", "sprite.dds", Png, Data, "not a DDS file"},
        TRefuseCase{"MissingPng", "gone.png", None, Missing, "no such file"},
        TRefuseCase{"MissingJpg", "gone.jpg", None, Missing, "no such file"},
        TRefuseCase{"MissingBitmap", "gone.bmp", None, Missing, "no such file"},
        TRefuseCase{"TgaGreyScale", "grey.tga", [] { return Some(MakeTga(3, 2, 2, 8, Bytes(4))); }, Data, "type 3"},
        TRefuseCase{"TgaColourMapped", "map.tga", [] { return Some(MakeTga(2, 1, 1, 24, {1, 2, 3}, 0, "", 1)); },
                    Data, "colour map"},
        TRefuseCase{"TgaDepth16", "16.tga", [] { return Some(MakeTga(2, 1, 1, 16, {1, 2})); }, Data, "depth of 16"},
        TRefuseCase{"TgaPixelsCutShort", "cut.tga", [] { return Some(MakeTga(2, 2, 2, 24, Bytes(11))); }, Data,
                    "truncated"},
        TRefuseCase{"TgaRunLengthCutShort", "cut2.tga", [] { return Some(MakeTga(10, 2, 2, 24, {0x82, 1, 2, 3})); },
                    Data, "truncated"},
        TRefuseCase{"TgaShorterThanItsHeader", "short.tga", [] { return Some(Bytes(10, 0)); }, Data, "truncated"},
        TRefuseCase{"EmptyDds", "empty.dds", [] { return Some(Bytes()); }, Data, "truncated"},
        // A volume would go to the 3-D target, from which nothing is drawn.
        TRefuseCase{"DdsVolume", "volume.dds",
                    [] { return Some(ddsfixture::Build(ddsfixture::Dxt('5').Size(3, 2).Volume(4).Payload(24))); },
                    Data, "volume"},
        // Larger than the largest texture the driver takes (16384 here):
        // refused from the header, before a pixel is decoded.
        TRefuseCase{"TgaWiderThanTheDriverTakes", "wide.tga", [] { return Some(RunLengthTga(16385)); }, Upload,
                    "does not support a texture resolution of \"16385x1\""},
        TRefuseCase{"DdsWiderThanTheDriverTakes", "wide.dds",
                    [] { return Some(ddsfixture::Build(ddsfixture::Dxt('1').Size(32768, 4).Payload(65536))); },
                    Upload, "does not support a texture resolution of \"32768x4\""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The DDS reader takes its own filters, whatever the caller passes.
TEST_F(DispatchTest, DdsGoesToItsOwnReaderWithItsOwnFilters) {
    Bytes dds = ddsfixture::Build(ddsfixture::Bgra32().Size(2, 2).Payload(16));
    const TTextureLoad load = LoadTextureFile(Place("particle.Dds", dds), false, GL_NEAREST, GL_NEAREST);
    ASSERT_TRUE(load.Ok()) << load.Error;
    EXPECT_EQ(Bound2D(), static_cast<GLint>(load.Info.ID));
    EXPECT_EQ(load.Info.Width, 2);
    EXPECT_EQ(load.Info.Format, static_cast<uint32_t>(GL_RGBA8));
    GLint minFilter = 0;
    kgl::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
}

// What an image will take, read from its header, against the driver's
// largest texture and the memory there is: the checks made before decoding.
TEST(TextureNeedTest, TheHeaderDecidesBeforeDecoding) {
    struct TCase {
        const char* What;
        TTextureFileKind Kind;
        Bytes Header;
        int64_t MaxSide;
        uint64_t Available;
        const char* Reason;  // part of the refusal; empty: it fits
    } cases[] = {
        {"a small PNG", TTextureFileKind::tkPng, PngHeader(256, 256), 16384, uint64_t(1) << 30, ""},
        // 16384 x 16384 in one bit a pixel: a file of some 33 KiB that
        // decodes to 1 GiB of RGBA and took 2.8 GB.
        {"a 16384-square PNG in 1 GiB", TTextureFileKind::tkPng, PngHeader(16384, 16384, 1, 0, 40000), 16384,
         uint64_t(1) << 30, "needs about 3072 MiB of memory, but only 1024 MiB are available"},
        {"a 16384-square PNG in 4 GiB", TTextureFileKind::tkPng, PngHeader(16384, 16384, 1, 0, 40000), 16384,
         uint64_t(4) << 30, ""},
        {"one side over the driver's", TTextureFileKind::tkPng, PngHeader(8193, 2, 8, 6, 100), 8192, UINT64_MAX,
         "does not support a texture resolution of \"8193x2\" (at most 8192x8192)"},
        {"the driver's limit unknown", TTextureFileKind::tkPng, PngHeader(8193, 2, 8, 6, 100), 0, UINT64_MAX, ""},
        {"a run-length TGA of 4096 x 4096", TTextureFileKind::tkTga, RunLengthTga(4096, 4096), 16384, 1 << 20,
         "needs about 192 MiB of memory, but only 1 MiB"},
        {"a DDS counts its stored levels", TTextureFileKind::tkDds,
         ddsfixture::Build(ddsfixture::Dxt('1').Size(1024, 1024).Payload(512 * 1024)), 16384, 1 << 20,
         "needs about 1 MiB of memory, but only 1 MiB"},
        // Headers the reader refuses from the file's length: its reason counts.
        {"a PNG too short for its pixels", TTextureFileKind::tkPng, PngHeader(16384, 16384), 8, 0, ""},
        {"a PNG beyond the reader's sides", TTextureFileKind::tkPng, PngHeader(65536, 1, 8, 6, 4096), 8, 0, ""},
        {"a raw TGA without its pixels", TTextureFileKind::tkTga, [] {
             Bytes tga = *Tga();
             tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
             return tga;
         }(), 8, 0, ""},
        {"a DDS without its levels", TTextureFileKind::tkDds,
         ddsfixture::Build(ddsfixture::Dxt('1').Size(32768, 32768).Payload(64)), 8, 0, ""},
        {"an unreadable header is left to the reader", TTextureFileKind::tkPng, Text("not a png"), 1, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string why =
            TextureDoesNotFit(TextureNeedOf(c.Kind, c.Header.data(), c.Header.size()), c.MaxSide, c.Available);
        if (*c.Reason == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
    }
}

} // namespace dispatch_test
