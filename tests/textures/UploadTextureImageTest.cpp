// UploadTextureImage against a real GL (llvmpipe, headless): the target and
// levels it creates, the rows it reads, and the record it returns.
#include "gl/glEntryPoints.h"
#include "gl/glHeadless.h"
#include "textures/TextureUpload.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One GL context serves a whole suite, so bindings, enables and pixel-store settings survive from
// one test to the next. Tests therefore put back what they change and disable the texture target
// that an upload leaves enabled.
class UploadTest : public ::testing::Test {
protected:
    // The 16 x 16 size has no bearing on the results: the tests query textures and read them back,
    // and never draw.
    static void SetUpTestSuite() { Gl = std::make_unique<THeadlessGl>(16, 16); }
    static void TearDownTestSuite() { Gl.reset(); }

    // Asks about the texture currently bound to the target, so it must follow the upload it
    // checks. The start value of -1 remains if GL reports an error and writes nothing, which tells
    // that apart from the 0 of a level that does not exist.
    static GLint Level(GLenum target, GLint level, GLenum pname) {
        GLint value = -1;
        kgl::glGetTexLevelParameteriv(target, level, pname, &value);
        return value;
    }
    static GLint Integer(GLenum pname) {
        GLint value = -1;
        kgl::glGetIntegerv(pname, &value);
        return value;
    }
    static GLint TexParameter(GLenum target, GLenum pname) {
        GLint value = -1;
        kgl::glGetTexParameteriv(target, pname, &value);
        return value;
    }

    // Static because the suite's set-up and tear-down run without a test object. It is reset
    // explicitly so that the context does not live on until static destruction.
    static inline std::unique_ptr<THeadlessGl> Gl;
};

// The step of 29 is odd, so 256 successive bytes all differ (3, 32, 61, ...) before the sequence
// repeats. Swapped channels or a shifted row therefore show up in a comparison.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> pixels(bytes);
    for (size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<uint8_t>(i * 29 + 3);
    return pixels;
}

struct TUploadCase {
    const char* Name;
    uint32_t Width, Height;
    GLenum PixelFormat;
    uint32_t BytesPerPixel;
    // The target expected from the size: GL_TEXTURE_1D for a height of 1, otherwise GL_TEXTURE_2D.
    GLenum Target;
    uint32_t Format; // the returned record's Format
};

// Found by googletest through the parameter's type; without it a failure would print the struct as
// raw bytes.
void PrintTo(const TUploadCase& c, std::ostream* os) { *os << c.Name; }

// Uses WithParamInterface because UploadTest already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class UploadRowsTest : public UploadTest, public ::testing::WithParamInterface<TUploadCase> {};

// Level 0 holds exactly the pixels given, read as tight rows whatever
// unpack state the caller left, and that state comes back unchanged.
TEST_P(UploadRowsTest, StoresExactlyThePixelsGiven) {
    const TUploadCase& c = GetParam();
    const std::vector<uint8_t> pixels = Pattern(size_t{c.Width} * c.Height * c.BytesPerPixel);
    // Deliberately awkward values. If the upload obeyed them, a row of Rgb2x2 would span 3 * 3 = 9
    // bytes, rounded up to 16, instead of 6, and the second row would be read past the 12 bytes
    // given.
    kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    const TTextureInfo info =
        UploadTextureImage(c.Width, c.Height, c.PixelFormat, pixels.data(), GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ(Integer(GL_UNPACK_ROW_LENGTH), 3);
    // Back to GL's initial values, after the checks above have seen what the upload left behind.
    kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    EXPECT_EQ(info.Format, c.Format);
    EXPECT_EQ(info.Target, static_cast<uint32_t>(c.Target));
    EXPECT_NE(info.ID, 0u);
    EXPECT_EQ(info.Width, c.Width);
    EXPECT_EQ(info.Height, c.Height);
    EXPECT_TRUE(kgl::glIsEnabled(c.Target));

    std::vector<uint8_t> back(pixels.size(), 0xCD);
    // Rows must come back tight to fit the buffer. With an alignment of 4, the second row of
    // Rgb2x2 would start at byte 8 and end at 14, beyond its 12 bytes.
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    kgl::glGetTexImage(c.Target, 0, c.PixelFormat, GL_UNSIGNED_BYTE, back.data());
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(back, pixels);
    // The chain goes down to 1 pixel wide.
    GLint last = 0;
    // Stops at the first level without an image. For Bgra8x8 the widths are 8, 4, 2, 1, so last
    // ends at 3; with level 0 alone it would stay 0 and the width check below would fail.
    while (Level(c.Target, last + 1, GL_TEXTURE_WIDTH) > 0)
        ++last;
    EXPECT_EQ(Level(c.Target, last, GL_TEXTURE_WIDTH), 1);

    // A one-row image gets nearest filtering and edge clamping even though the call asked for
    // linear filters.
    if (c.Target == GL_TEXTURE_1D) {
        EXPECT_EQ(TexParameter(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(TexParameter(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        EXPECT_EQ(TexParameter(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    } else {
        EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    }
    kgl::glDisable(c.Target);
}

// All sides are powers of two, because other sizes are rescaled and level 0 would no longer equal
// the input.
const TUploadCase UploadCases[] = {
    // Rows of 6 bytes: read with GL's default alignment they would skew.
    {"Rgb2x2", 2, 2, GL_RGB, 3, GL_TEXTURE_2D, GL_RGB},
    {"Bgr4x2", 4, 2, GL_BGR, 3, GL_TEXTURE_2D, GL_RGB},
    {"Rgba2x4", 2, 4, GL_RGBA, 4, GL_TEXTURE_2D, GL_RGBA},
    {"Bgra8x8", 8, 8, GL_BGRA, 4, GL_TEXTURE_2D, GL_RGBA},
    {"Rgb128x1", 128, 1, GL_RGB, 3, GL_TEXTURE_1D, GL_RGB},
    {"Bgr4x1", 4, 1, GL_BGR, 3, GL_TEXTURE_1D, GL_RGB},
    {"Bgra2x1", 2, 1, GL_BGRA, 4, GL_TEXTURE_1D, GL_RGBA},
};

INSTANTIATE_TEST_SUITE_P(Formats, UploadRowsTest, ::testing::ValuesIn(UploadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Pixels are not compared, since compression may alter them. Level 6 is the last of a full chain:
// 64 halved six times is 1.
TEST_F(UploadTest, CompressedBgraKeepsAFullChain) {
    const std::vector<uint8_t> pixels = Pattern(64 * 64 * 4);
    const TTextureInfo info = UploadTextureImage(64, 64, GL_BGRA, pixels.data(), GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true);
    EXPECT_EQ(info.Format, static_cast<uint32_t>(GL_RGBA));
    EXPECT_EQ(info.Target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_NE(info.ID, 0u);
    EXPECT_EQ(info.Width, 64);
    EXPECT_EQ(info.Height, 64);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 6, GL_TEXTURE_HEIGHT), 1);
    kgl::glDisable(GL_TEXTURE_2D);
}

// GLU rescales sides that are not powers of two; the record keeps the
// image's own size.
TEST_F(UploadTest, OtherSidesAreRescaledButRecordedAsGiven) {
    const std::vector<uint8_t> pixels = Pattern(100 * 60 * 3);
    const TTextureInfo info = UploadTextureImage(100, 60, GL_RGB, pixels.data(), GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);
    EXPECT_EQ(info.Width, 100);
    EXPECT_EQ(info.Height, 60);
    const GLint w = Level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH);
    const GLint h = Level(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT);
    // Needed before the power-of-two checks, which 0 would also pass. There, 64 & 63 is 0, while
    // an unscaled 100 would give 100 & 99 = 96.
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(w & (w - 1), 0) << w;
    EXPECT_EQ(h & (h - 1), 0) << h;
    kgl::glDisable(GL_TEXTURE_2D);
}

// Neither a height of 0 nor an unknown pixel format stores an image; each
// still gets a name of its own.
TEST_F(UploadTest, NothingToStoreStillNamesATexture) {
    const std::vector<uint8_t> pixels = Pattern(4 * 4 * 4);
    // A normal upload first, so that there is a name in use to differ from and a 4-pixel-wide
    // texture left bound.
    const uint32_t first = UploadTextureImage(4, 4, GL_RGBA, pixels.data(), GL_LINEAR, GL_LINEAR, false).ID;

    const TTextureInfo empty = UploadTextureImage(4, 0, GL_RGB, pixels.data(), GL_LINEAR, GL_LINEAR, false);
    EXPECT_NE(empty.ID, 0u);
    EXPECT_NE(empty.ID, first);
    EXPECT_EQ(empty.Format, static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(empty.Height, 0);
    EXPECT_EQ(empty.Target, 0u) << "nothing was bound";

    const TTextureInfo unknown = UploadTextureImage(4, 4, GL_LUMINANCE, pixels.data(), GL_LINEAR, GL_LINEAR, false);
    EXPECT_NE(unknown.ID, 0u);
    EXPECT_EQ(unknown.Format, 0u) << "a format it does not upload";
    // A width of 0 rather than 4 also shows that the first texture is no longer the one bound.
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    kgl::glDisable(GL_TEXTURE_2D);
}

} // namespace
