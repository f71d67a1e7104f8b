// Framebuffer capture: the ARGB values and row order of the bitmap, the PNG
// as libpng reads it, the viewport's size but not its origin, and files that
// are written whole or not at all.
#include "../platform/PngReferenceTest.h"

#include "gl/glCapture.h"
#include "gl/glHeadless.h"
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Makes one GL unit one pixel, with 0, 0 at the bottom left of the window. DrawPixel and
// DrawGradient take their positions from the matrices left here, so this has to run first in each
// new context. The viewport must match the projection, or the drawn pixels would land scaled.
void UsePixelCoordinates(int pWidth, int pHeight) {
    kgl::glViewport(0, 0, pWidth, pHeight);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glOrtho(0, pWidth, 0, pHeight, -1, 1);
    kgl::glMatrixMode(GL_MODELVIEW);
    kgl::glLoadIdentity();
}

// Alpha is cleared to 0 along with the colour, so a pixel nobody draws on reads back as 0x00000000
// and not as opaque black.
void ClearTransparent() {
    kgl::glClearColor(0, 0, 0, 0);
    kgl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// One pixel at window position x, y (from the bottom left).
void DrawPixel(int pX, int pY, int pR, int pG, int pB, int pA) {
    // Dividing by 255 lets an 8-bit channel come back unchanged: 40 / 255 is stored as 40 again.
    // This holds while blending is off, as it is by default in GL.
    kgl::glColor4f(pR / 255.0f, pG / 255.0f, pB / 255.0f, pA / 255.0f);
    kgl::glBegin(GL_POINTS);
    // The half puts the point on the pixel's centre. On a whole number it would lie on the corner
    // shared by four pixels, and rounding would choose among them.
    kgl::glVertex3f(pX + 0.5f, pY + 0.5f, 0);
    kgl::glEnd();
}

// A quad with a different colour at each corner covering the whole view,
// so that every row and column differs.
void DrawGradient(int pWidth, int pHeight) {
    kgl::glBegin(GL_QUADS);
    kgl::glColor4f(1, 0, 0, 0.2f);
    kgl::glVertex3f(0, 0, 0);
    kgl::glColor4f(0, 1, 0, 1);
    kgl::glVertex3f(float(pWidth), 0, 0);
    kgl::glColor4f(0, 0, 1, 0.6f);
    kgl::glVertex3f(float(pWidth), float(pHeight), 0);
    kgl::glColor4f(1, 1, 1, 0);
    kgl::glVertex3f(0, float(pHeight), 0);
    kgl::glEnd();
}

// Rows come bottom first, as GL returns them, so the first four bytes are the bottom-left pixel.
// The buffer has no room for padding between rows, hence the pack alignment of 1.
std::vector<uint8_t> ReadBackRgba(int pWidth, int pHeight) {
    std::vector<uint8_t> pixels(size_t(pWidth) * pHeight * 4);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    kgl::glReadPixels(0, 0, pWidth, pHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// RGBA of the PNG pixel at column x, row y (row 0 on top).
std::vector<uint8_t> PngPixel(const pngref::TReadResult& pPng, uint32_t pX, uint32_t pY) {
    // In a PNG 40 pixels wide, column 0 of row 23 starts at byte (23 * 40 + 0) * 4 = 3680. The
    // caller must stay within the image, since nothing is checked here.
    const uint8_t* p = &pPng.Rgba[(size_t(pY) * pPng.Width + pX) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Gives each test an empty folder of its own. The process id and the test's name keep runs side by
// side apart, so a count of the files sees only what the test itself wrote.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("kb_capture_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would otherwise add its files to
        // the count.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string P(const char* pName) { return (Dir / pName).string(); }
    // Counts every entry directly in the folder whatever its name, so a leftover temporary file or
    // a newly made subfolder shows up too.
    size_t FilesInDir() { return size_t(std::distance(fs::directory_iterator(Dir), fs::directory_iterator())); }
    fs::path Dir;
};

TEST_F(CaptureTest, PixelBecomesArgbAndBottomRowBecomesLastRow) {
    THeadlessGl gl(40, 24);
    GLint alphaBits = 0;
    kgl::glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    // Without alpha bits GL reads alpha back as full, and the values 40 and 0 expected below could
    // not appear.
    ASSERT_GE(alphaBits, 8) << "the headless surface has no alpha channel";
    UsePixelCoordinates(40, 24);
    ClearTransparent();
    DrawPixel(0, 0, 10, 20, 30, 40);   // bottom left
    DrawPixel(0, 23, 1, 2, 3, 255);    // top left
    DrawPixel(39, 23, 200, 100, 50, 0); // top right
    kgl::glFinish();

    std::unique_ptr<TGpBitmap> withAlpha = ReadFramebufferToBitmap(true);
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->Width(), 40u);
    EXPECT_EQ(withAlpha->Height(), 24u);
    // Alpha 40 is 0x28, red 10 is 0x0A, green 20 is 0x14 and blue 30 is 0x1E. The pixel was drawn
    // in GL's row 0, which is row 23 of 24 in the bitmap.
    EXPECT_EQ(withAlpha->GetPixel(0, 23), 0x280A141Eu);
    EXPECT_EQ(withAlpha->GetPixel(0, 0), 0xFF010203u);
    // The colour survives under alpha 0, so the capture neither multiplies by alpha nor blanks
    // transparent pixels.
    EXPECT_EQ(withAlpha->GetPixel(39, 0), 0x00C86432u);
    EXPECT_EQ(withAlpha->GetPixel(5, 5), 0x00000000u);

    // Without alpha the top byte becomes 0xFF even where the framebuffer holds 0, and the colour
    // stays as it was.
    std::unique_ptr<TGpBitmap> opaque = ReadFramebufferToBitmap(false);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->GetPixel(0, 23), 0xFF0A141Eu);
    EXPECT_EQ(opaque->GetPixel(39, 0), 0xFFC86432u);

    ASSERT_TRUE(CaptureFramebufferToPng(P("a.png"), true));
    const pngref::TReadResult png = pngref::Read(ReadWholeFile(P("a.png")));
    EXPECT_EQ(png.Width, 40u);
    EXPECT_EQ(png.Height, 24u);
    EXPECT_EQ(png.ColourType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png.BitDepth, 8);
    EXPECT_EQ(PngPixel(png, 0, 23), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(PngPixel(png, 0, 0), (std::vector<uint8_t>{1, 2, 3, 255}));
    EXPECT_EQ(PngPixel(png, 39, 0), (std::vector<uint8_t>{200, 100, 50, 0}));

    ASSERT_TRUE(CaptureFramebufferToPng(P("b.png"), false));
    const pngref::TReadResult opaquePng = pngref::Read(ReadWholeFile(P("b.png")));
    EXPECT_EQ(PngPixel(opaquePng, 0, 23), (std::vector<uint8_t>{10, 20, 30, 255}));
}

// Every row lands mirrored, the middle one of an odd height included, and
// the PNG holds what GL returned, pixel for pixel.
TEST_F(CaptureTest, WholeImageIsMirroredTopToBottom) {
    // Both sizes are odd. Row 16 of 33 mirrors onto itself, as 33 - 1 - 16 = 16, which a swap of
    // row pairs has to get right as well.
    const int width = 37, height = 33;
    THeadlessGl gl(width, height);
    UsePixelCoordinates(width, height);
    ClearTransparent();
    DrawGradient(width, height);
    kgl::glFinish();
    // Read straight from GL as the reference, without going through the capture code.
    const std::vector<uint8_t> bottomFirst = ReadBackRgba(width, height);

    ASSERT_TRUE(CaptureFramebufferToPng(P("g.png"), true));
    const pngref::TReadResult png = pngref::Read(ReadWholeFile(P("g.png")));
    ASSERT_EQ(png.Width, uint32_t(width));
    ASSERT_EQ(png.Height, uint32_t(height));
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(0, std::memcmp(&png.Rgba[y * rowBytes], &bottomFirst[(height - 1 - y) * rowBytes], rowBytes))
            << "row " << y;
}

TEST_F(CaptureTest, ViewportGivesTheSizeButReadingStartsAtWindowOrigin) {
    // The window is larger than the 512 x 512 viewport, so the viewport can move by up to 700 -
    // 512 = 188 and 600 - 512 = 88 and still fit.
    THeadlessGl gl(700, 600);
    UsePixelCoordinates(700, 600);
    ClearTransparent();
    DrawPixel(0, 0, 255, 0, 0, 255);     // becomes the PNG's bottom-left pixel
    DrawPixel(511, 511, 0, 255, 0, 255); // its top-right pixel
    DrawPixel(100, 50, 0, 0, 255, 255);  // the viewport's origin: an inner pixel
    kgl::glFinish();

    // All three origins must give the same picture. If reading began at the viewport's origin, the
    // blue pixel would move to the bottom-left corner for 100, 50.
    for (auto origin : {std::pair{100, 50}, std::pair{0, 0}, std::pair{188, 88}}) {
        SCOPED_TRACE(std::to_string(origin.first) + "," + std::to_string(origin.second));
        kgl::glViewport(origin.first, origin.second, 512, 512);
        ASSERT_TRUE(CaptureFramebufferToPng(P("v.png"), true));
        const pngref::TReadResult png = pngref::Read(ReadWholeFile(P("v.png")));
        ASSERT_EQ(png.Width, 512u);
        ASSERT_EQ(png.Height, 512u);
        EXPECT_EQ(PngPixel(png, 0, 511), (std::vector<uint8_t>{255, 0, 0, 255}));
        EXPECT_EQ(PngPixel(png, 511, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
        EXPECT_EQ(PngPixel(png, 100, 511 - 50), (std::vector<uint8_t>{0, 0, 255, 255}));
    }
}

TEST_F(CaptureTest, FailedCapturesSayFalseAndLeaveNoFile) {
    THeadlessGl gl(16, 16);
    UsePixelCoordinates(16, 16);
    ClearTransparent();
    DrawPixel(3, 3, 9, 9, 9, 9);
    kgl::glFinish();

    // A folder that does not exist.
    EXPECT_FALSE(CaptureFramebufferToPng(P("missing/x.png"), true));
    // Both save modes fail alike, and the count after them shows that the missing folder was not
    // created on the way.
    EXPECT_FALSE(CaptureFramebufferToPng(P("missing/x.png"), true, TSaveMode::smCreateNew));
    EXPECT_EQ(FilesInDir(), 0u);

    // The exclusive form never replaces a file; the ordinary one does.
    WriteFileAtomically(P("taken.png"), "mine", 4);
    // The refusal must leave the four bytes already in the file untouched.
    EXPECT_FALSE(CaptureFramebufferToPng(P("taken.png"), true, TSaveMode::smCreateNew));
    EXPECT_EQ(ReadWholeFile(P("taken.png")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_TRUE(CaptureFramebufferToPng(P("fresh.png"), true, TSaveMode::smCreateNew));
    EXPECT_TRUE(CaptureFramebufferToPng(P("taken.png"), true));
    EXPECT_EQ(pngref::Read(ReadWholeFile(P("taken.png"))).Width, 16u);

    // An empty viewport, and no current context at all.
    kgl::glViewport(0, 0, 0, 16);
    EXPECT_FALSE(CaptureFramebufferToPng(P("empty.png"), true));
    kgl::glViewport(0, 0, 16, 16);
    ReleaseCurrentContext();
    EXPECT_FALSE(CaptureFramebufferToPng(P("nocontext.png"), true));
    // Gives the test back the context it began with before gl goes out of scope.
    MakeContextCurrent(gl.DC, gl.RC, false);
    // The two files are taken.png and fresh.png, so the last two failures left nothing behind, not
    // even a partial file.
    EXPECT_EQ(FilesInDir(), 2u);
}

TEST(FindEncoderByMimeType, MatchesExactlyAndWritesTheIdOnlyOnAMatch) {
    TGuid id;
    // A marker value: the three misses below, by letter case, by a trailing space and by an empty
    // name, must not write to the caller's id.
    id.Data1 = 0xDEADBEEF;
    EXPECT_EQ(FindEncoderByMimeType("image/PNG", id), -1);
    EXPECT_EQ(FindEncoderByMimeType("image/png ", id), -1);
    EXPECT_EQ(FindEncoderByMimeType("", id), -1);
    EXPECT_EQ(id.Data1, 0xDEADBEEFu);

    const int32_t index = FindEncoderByMimeType("image/png", id);
    // A fatal check, because the index is used as a subscript on the next line.
    ASSERT_GE(index, 0);
    EXPECT_EQ(GetImageEncoders()[size_t(index)].MimeType, "image/png");
    EXPECT_EQ(id, PngEncoderClsid);
}

} // namespace
