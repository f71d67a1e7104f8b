// DDS files against a real GL (llvmpipe, headless): what reaches the
// texture level by level, what the load reports for each kind of file and
// for failures, the pixel-store state it leaves, and files from another
// encoder compared with that tool's own decode.
#include "DdsFixture.h"
#include "ReaderGlFixture.h"

#include "gl/glEntryPoints.h"
#include "gl/glHeadless.h"
#include "platform/Files.h"
#include "textures/DDS.h"
#include "textures/TextureUpload.h"
#include "textures/Textures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace ddsfixture;

namespace {

class DdsGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Gl = std::make_unique<THeadlessGl>(16, 16); }
    static void TearDownTestSuite() { Gl.reset(); }
    // Loads into a new texture, which stays bound.
    static TTextureInfo Load(const std::vector<uint8_t>& bytes) {
        const TTextureLoad load = LoadTextureFromMemory(TTextureFileKind::tkDds, bytes.data(), bytes.size(), "test.dds",
                                                        false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_TRUE(load.Ok()) << load.Error;
        EXPECT_NE(load.Info.ID, 0u);
        return load.Info;
    }


    static GLint LevelParameter(GLenum target, GLint level, GLenum pname) {
        GLint value = -1;
        kgl::glGetTexLevelParameteriv(target, level, pname, &value);
        return value;
    }

    static GLint Unpack(GLenum pname) {
        GLint value = -1;
        kgl::glGetIntegerv(pname, &value);
        return value;
    }

    static inline std::unique_ptr<THeadlessGl> Gl;
};

// Level i of the bound 2-D texture read back in the layout the reader
// uploaded it in, to compare with what the decoder cut from the file.
std::vector<uint8_t> ReadLevel(const TDdsImage& image, GLint level) {
    const TDdsLevel& l = image.Levels[level];
    std::vector<uint8_t> back(l.Data.size(), 0xCD);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (image.Format->Kind == dkCompressed) {
        kgl::glGetCompressedTexImage(GL_TEXTURE_2D, level, back.data());
    } else if (image.Format->Kind == dkPalette) {
        // Stored without alpha: compare red, green and blue.
        std::vector<uint8_t> rgb(size_t{l.Width} * l.Height * 3);
        kgl::glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        for (size_t p = 0; p < rgb.size() / 3; ++p) {
            std::copy_n(&rgb[p * 3], 3, &back[p * 4]);
            back[p * 4 + 3] = l.Data[p * 4 + 3];
        }
    } else {
        kgl::glGetTexImage(GL_TEXTURE_2D, level, image.Format->ExternalFormat, image.Format->Type, back.data());
    }
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return back;
}

struct TGlCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> File;
    uint32_t Format; // the reported Format
    std::vector<std::pair<GLint, GLint>> Levels;
};

void PrintTo(const TGlCase& c, std::ostream* os) { *os << c.Name; }

class DdsGlLevelsTest : public DdsGlTest, public ::testing::WithParamInterface<TGlCase> {};

TEST_P(DdsGlLevelsTest, UploadsEveryLevelAndReportsIt) {
    const TGlCase& c = GetParam();
    const std::vector<uint8_t> file = c.File();
    const TTextureInfo info = Load(file);

    EXPECT_EQ(info.Format, c.Format);
    EXPECT_EQ(info.Target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(info.Width, c.Levels.front().first);
    EXPECT_EQ(info.Height, c.Levels.front().second);

    const TDdsImage image = DecodeDds(file.data(), file.size());
    for (size_t i = 0; i < c.Levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        const auto level = static_cast<GLint>(i);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), c.Levels[i].first);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), c.Levels[i].second);
        EXPECT_EQ(ReadLevel(image, level), image.Levels[i].Data);
    }
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, static_cast<GLint>(c.Levels.size()), GL_TEXTURE_WIDTH), 0)
        << "a level past the file's chain";
}

const TGlCase GlCases[] = {
    {"Dxt5MipChain", [] { return Build(Dxt('5').Size(256, 256).Mips(9).Payload(87408)); },
     GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
     {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
    {"Dxt1WithoutMipFlag", [] { auto f = Dxt('1').Size(256, 256).Payload(32768); f.MipMapCount = 9; return Build(f); },
     GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, {{256, 256}}},
    {"Dxt3OddSides", [] { return Build(Dxt('3').Size(6, 5).Mips(3).Payload(64 + 16 + 16)); },
     GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, {{6, 5}, {3, 2}, {1, 1}}},
    {"Bgra32", [] { return Build(Bgra32().Size(3, 5).Payload(60)); }, GL_RGBA8, {{3, 5}}},
    // Rows of 15 and 6 bytes: any unpack alignment but 1 would skew them.
    {"Bgr24FiveByThreeThreeLevels", [] { return Build(Bgr24().Size(5, 3).Mips(3).Payload(45 + 6 + 3)); }, GL_RGB8,
     {{5, 3}, {2, 1}, {1, 1}}},
    {"Bgr24WithAlphaMask",
     [] { auto f = Bgr24().Size(2, 2).Payload(12); f.AMask = 0xFF000000; return Build(f); }, GL_RGB8, {{2, 2}}},
    {"Palette", [] { return Build(Palette8().Size(3, 2).Mips(2).Payload(1024 + 6 + 1)); }, GL_RGB8, {{3, 2}, {1, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Formats, DdsGlLevelsTest, ::testing::ValuesIn(GlCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// 16-bit words as their masks say: each pixel below holds one channel at
// full strength. The state the caller left (byte swapping on, odd row length
// and alignment) must neither garble the upload nor survive as it was where
// the reader owns it.
TEST_F(DdsGlTest, SixteenBitChannelsComeOutAsTheirMasksSay) {
    struct TCase {
        TDdsFixture Fixture;
        std::vector<uint16_t> Words;
        std::vector<uint8_t> Rgba;
    };
    const TCase cases[] = {
        {Argb1555().Size(3, 2), {0x7C00, 0x03E0, 0x001F, 0x8000, 0xFFFF, 0x0000},
         {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0}},
        {Rgb565().Size(3, 1), {0xF800, 0x07E0, 0x001F}, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> file = Build(c.Fixture);
        for (uint16_t w : c.Words) {
            file.push_back(static_cast<uint8_t>(w));
            file.push_back(static_cast<uint8_t>(w >> 8));
        }
        kgl::glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
        kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
        const TTextureInfo info = Load(file);
        EXPECT_EQ(Unpack(GL_UNPACK_SWAP_BYTES), 0);
        EXPECT_EQ(Unpack(GL_UNPACK_ALIGNMENT), 8);
        EXPECT_EQ(Unpack(GL_UNPACK_ROW_LENGTH), 7);
        kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

        std::vector<uint8_t> rgba(c.Rgba.size());
        kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(rgba, c.Rgba) << "format " << std::hex << info.Format;
    }
}

// A volume goes to whatever texture is bound to the 3-D target, as 8-bit
// luminance, whatever its pixel format says; the 2-D name gets no image.
// (Texture files refuse volumes: particles are drawn from 2-D textures.)
TEST_F(DdsGlTest, VolumeIsUploadedAsLuminance) {
    GLuint volume = 0;
    kgl::glGenTextures(1, &volume);
    kgl::glBindTexture(GL_TEXTURE_3D, volume);
    const std::vector<uint8_t> file = Build(Dxt('5').Size(3, 2).Volume(4).Payload(24));
    TTextureImage image;
    image.Dds = DecodeDds(file.data(), file.size());
    image.Format = GL_RGB;
    const TTextureInfo info = UploadTexture(image, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);

    EXPECT_EQ(info.Target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_NE(info.ID, 0u);
    EXPECT_EQ(info.Width, 3);
    EXPECT_EQ(info.Height, 2);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 4);
    std::vector<uint8_t> red(24);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    kgl::glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, red.data());
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(red, std::vector<uint8_t>(file.begin() + 128, file.end()));
    kgl::glBindTexture(GL_TEXTURE_3D, 0);
    kgl::glDeleteTextures(1, &volume);
}

// Files the reader cannot take create no texture, and say why.
TEST_F(DdsGlTest, FailuresCreateNothingAndSayWhy) {
    auto noAlphaFlag = Bgra32().Size(8, 6).Payload(192); // BGRA masks without the alpha flag
    noAlphaFlag.PixelFlags = DDPF_RGB;
    std::vector<uint8_t> notDds = Build(Bgr24().Size(2, 2).Payload(12));
    notDds[0] = 'X';
    const struct {
        const char* Name;
        std::vector<uint8_t> File;
        const char* Reason;
    } cases[] = {
        {"unknown pixel format", Build(noAlphaFlag), "unsupported: DDS pixel format"},
        {"truncated DXT5", Build(Dxt('5').Size(16, 16).Mips(5).Payload(256)), "truncated: DDS image needs"},
        {"no magic", notDds, "not a DDS file"},
        {"empty", {}, "truncated"},
    };
    for (const auto& c : cases) {
        const readerfixtures::TNoTextureLeft noTexture;
        const TTextureLoad load = LoadTextureFromMemory(TTextureFileKind::tkDds, c.File.data(), c.File.size(), "bad.dds",
                                                        false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(load.Failure, TTextureFailure::tfData) << c.Name;
        EXPECT_NE(load.Reason.find(c.Reason), std::string::npos) << c.Name << ": " << load.Reason;
        EXPECT_EQ(load.Info.ID, 0u) << c.Name;
        EXPECT_TRUE(noTexture.Check()) << c.Name;
    }
    const TTextureLoad missing = LoadTextureFile(std::string(KERBLOOM_TEST_DATA) + "/dds/no-such-file.dds", false,
                                                 GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(missing.Failure, TTextureFailure::tfMissing);
}

// A side beyond what the driver takes is refused from the header, before the
// image is decoded or a name made, with the words of a sheet that does not
// fit.
TEST_F(DdsGlTest, ImagesTheDriverRefusesFail) {
    GLint maxSize = 0;
    kgl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    if (maxSize >= 65535)
        GTEST_SKIP() << "the driver takes every side a DDS file can have";
    const uint32_t wide = static_cast<uint32_t>(maxSize) * 2;
    const std::vector<uint8_t> file = Build(Dxt('1').Size(wide, 4).Payload(wide / 4 * 8));
    const readerfixtures::TNoTextureLeft noTexture;
    const TTextureLoad load = LoadTextureFromMemory(TTextureFileKind::tkDds, file.data(), file.size(), "wide.dds",
                                                    false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(load.Failure, TTextureFailure::tfUpload) << load.Error;
    EXPECT_NE(load.Reason.find("does not support a texture resolution of \"" + std::to_string(wide) + "x4\""),
              std::string::npos)
        << load.Reason;
    EXPECT_TRUE(noTexture.Check());
}

// A file without a full mipmap chain is drawn with the mipmapping filters
// the reader sets: one flat colour in, the same colour out of a textured
// quad (an incomplete texture would leave the quad white).
TEST_F(DdsGlTest, ShortMipChainsAreDrawn) {
    for (uint32_t levels : {1u, 3u}) {
        TDdsFixture f = Bgr24().Size(5, 3).Mips(levels);
        std::vector<uint8_t> file = Build(f);
        for (size_t p = 0; p < 15 + 2 + 1; ++p)
            file.insert(file.end(), {0x20, 0x40, 0xC0});
        if (levels == 1)
            file.resize(128 + 45);
        Load(file);
        kgl::glViewport(0, 0, 16, 16);
        kgl::glClearColor(0, 0, 0, 1);
        kgl::glClear(GL_COLOR_BUFFER_BIT);
        kgl::glEnable(GL_TEXTURE_2D);
        kgl::glColor4f(1, 1, 1, 1);
        kgl::glBegin(GL_QUADS);
        kgl::glTexCoord2f(0, 0), kgl::glVertex3f(-1, -1, 0);
        kgl::glTexCoord2f(1, 0), kgl::glVertex3f(1, -1, 0);
        kgl::glTexCoord2f(1, 1), kgl::glVertex3f(1, 1, 0);
        kgl::glTexCoord2f(0, 1), kgl::glVertex3f(-1, 1, 0);
        kgl::glEnd();
        kgl::glDisable(GL_TEXTURE_2D);
        uint8_t pixel[4] = {};
        kgl::glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], 0xC0) << levels << " levels";
        EXPECT_EQ(pixel[1], 0x40) << levels << " levels";
        EXPECT_EQ(pixel[2], 0x20) << levels << " levels";
    }
}

// Files written by another encoder, level 0 compared with that encoder's
// own decode (top row first, as DDS stores it and as GL hands it back).
// Decoders of block-compressed colour may widen the 5- and 6-bit endpoints
// with different rounding, so colour channels of those may differ by 1;
// alpha and uncompressed pixels must match exactly.
struct TForeignFile {
    const char* Name;
    int ColourTolerance;
};

void PrintTo(const TForeignFile& c, std::ostream* os) { *os << c.Name; }

class DdsForeignFileTest : public DdsGlTest, public ::testing::WithParamInterface<TForeignFile> {};

TEST_P(DdsForeignFileTest, MatchesTheEncodersOwnDecode) {
    const std::string path = std::string(KERBLOOM_TEST_DATA) + "/dds/" + GetParam().Name;
    const TTextureLoad load = LoadTextureFile(path + ".dds", false, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    ASSERT_TRUE(load.Ok()) << load.Error;
    const std::vector<uint8_t> reference = ReadWholeFile(path + ".rgba");
    ASSERT_EQ(reference.size(), size_t{load.Info.Width} * load.Info.Height * 4);
    std::vector<uint8_t> rgba(reference.size());
    kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (size_t i = 0; i < rgba.size(); ++i) {
        const int tolerance = i % 4 == 3 ? 0 : GetParam().ColourTolerance;
        ASSERT_LE(std::abs(rgba[i] - reference[i]), tolerance)
            << "pixel " << i / 4 << " channel " << i % 4 << ": " << int{rgba[i]} << " where the encoder has "
            << int{reference[i]};
    }
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, DdsForeignFileTest,
                         ::testing::Values(TForeignFile{"im_bgra32", 0}, TForeignFile{"im_bgr24", 0},
                                           TForeignFile{"im_dxt1", 1}, TForeignFile{"im_dxt5_mips", 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
