/*
 * Tests the off-screen pixel buffer from creation to its use as a texture. Creation runs in steps,
 * from the current device context through pixel format, pbuffer and its device context to the
 * render context, and each step adds a line to Log. A failing step ends the log and leaves the
 * later handles at 0, so the tests read the number of lines as the point reached. Drawing goes
 * between Enable and Disable, and Disable makes the parent context current again.
 */
#include "gl/glHeadless.h"
#include "gl/glPBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TPixels = std::vector<unsigned char>;

// Reads from whichever context is current, with pX and pY counted from the bottom left. The first
// four bytes are the lower left pixel of the area.
TPixels ReadPixels(int pX, int pY, int pWidth, int pHeight) {
    TPixels pixels(static_cast<size_t>(pWidth) * static_cast<size_t>(pHeight) * 4);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    kgl::glReadPixels(pX, pY, pWidth, pHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The projection spans 0 to 1, so the quad fills the viewport whatever its size. With a texture,
// GL by default multiplies it by the current colour, so callers set white first to see the texels
// unchanged. Texturing is off again afterwards.
void DrawUnitQuad(bool pTextured) {
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glOrtho(0, 1, 0, 1, -1, 1);
    kgl::glMatrixMode(GL_MODELVIEW);
    kgl::glLoadIdentity();
    if (pTextured)
        kgl::glEnable(GL_TEXTURE_2D);
    kgl::glBegin(GL_QUADS);
    kgl::glTexCoord2f(0, 0);
    kgl::glVertex3f(0, 0, 0);
    kgl::glTexCoord2f(1, 0);
    kgl::glVertex3f(1, 0, 0);
    kgl::glTexCoord2f(1, 1);
    kgl::glVertex3f(1, 1, 0);
    kgl::glTexCoord2f(0, 1);
    kgl::glVertex3f(0, 1, 0);
    kgl::glEnd();
    kgl::glDisable(GL_TEXTURE_2D);
}

const TPixels Red = {255, 0, 0, 255};

// What a sheet generation does: draw, read back, leave the parent current.
void RenderAndReadBack(TPixelBuffer& pBuffer, HGLRC pParentRC) {
    const int width = static_cast<int>(pBuffer.Width), height = static_cast<int>(pBuffer.Height);
    pBuffer.Enable();
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(wglGetCurrentContext(), pBuffer.RC);
    GLint viewport[4] = {};
    kgl::glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], width);
    EXPECT_EQ(viewport[3], height);
    GLint depthBits = 0, alphaBits = 0;
    kgl::glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    kgl::glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    EXPECT_GE(depthBits, 24);
    EXPECT_EQ(alphaBits, 8);

    // The alpha of 0.5 is 127.5 in 8 bits and is expected back as 128, while blue 1 becomes 255.
    kgl::glClearColor(0, 0, 1, 0.5f);
    kgl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kgl::glColor4f(1, 0, 0, 1);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glOrtho(0, width, 0, height, -1, 1);
    kgl::glBegin(GL_QUADS); // the top-right pixel only
    kgl::glVertex3f(static_cast<float>(width - 1), static_cast<float>(height - 1), 0);
    kgl::glVertex3f(static_cast<float>(width), static_cast<float>(height - 1), 0);
    kgl::glVertex3f(static_cast<float>(width), static_cast<float>(height), 0);
    kgl::glVertex3f(static_cast<float>(width - 1), static_cast<float>(height), 0);
    kgl::glEnd();
    // At 300 x 200 the top-right pixel 299, 199 starts at byte (199 * 300 + 299) * 4 = 239996, the
    // last four of 240000. First and last pixel together therefore prove that the full area was
    // drawn and read.
    const TPixels all = ReadPixels(0, 0, width, height);
    const TPixels firstPixel(all.begin(), all.begin() + 4);
    const TPixels lastPixel(all.end() - 4, all.end());
    EXPECT_EQ(firstPixel, (TPixels{0, 0, 255, 128}));
    EXPECT_EQ(lastPixel, Red);
    pBuffer.Disable();
    EXPECT_EQ(wglGetCurrentContext(), pParentRC);
}

TEST(PixelBuffer, SuccessfulCreationLogsSixLinesInOrder) {
    THeadlessGl gl;
    TPixelBuffer buffer(300, 200, gl.DC, gl.RC, false, false);
    // The log writes handles as decimal numbers, not in hexadecimal.
    auto number = [](const void* pHandle) { return std::to_string(reinterpret_cast<uintptr_t>(pHandle)); };
    ASSERT_EQ(buffer.Log.size(), 6u);
    EXPECT_EQ(buffer.Log[0], "PixelBuffer->Creating->Width=300 Height=200");
    EXPECT_EQ(buffer.Log[1], "PixelBuffer->wglGetCurrentDC->Obtained valid DC : " + number(gl.DC));
    const std::string countPrefix = "PixelBuffer->wglChoosePixelFormatARB->";
    const std::string countSuffix = " suitable pixelformats found";
    const std::string& countLine = buffer.Log[2];
    // The number of formats depends on the driver, so only the text around it is fixed. This check
    // is fatal because the length computed below would wrap around on a shorter line.
    ASSERT_GT(countLine.size(), countPrefix.size() + countSuffix.size());
    EXPECT_EQ(countLine.substr(0, countPrefix.size()), countPrefix);
    EXPECT_EQ(countLine.substr(countLine.size() - countSuffix.size()), countSuffix);
    const std::string count =
        countLine.substr(countPrefix.size(), countLine.size() - countPrefix.size() - countSuffix.size());
    // Needed beside the conversion, since std::stoul would accept digits followed by other text.
    EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << countLine;
    EXPECT_GE(std::stoul(count), 1u);
    EXPECT_EQ(buffer.Log[3],
              "PixelBuffer->wglCreatePBufferARB->PixelBuffer successfully created.Received size : Width=300 Height=200");
    EXPECT_EQ(buffer.Log[4], "PixelBuffer->wglGetPBufferDCARB->Recieved valid DC for PBuffer : " + number(buffer.DC));
    EXPECT_EQ(buffer.Log[5], "PixelBuffer->wglCreateContext->Created rendercontext for PBuffer : " + number(buffer.RC));
    EXPECT_NE(buffer.Handle, nullptr);
    EXPECT_NE(buffer.DC, nullptr);
    EXPECT_NE(buffer.RC, nullptr);
    EXPECT_NE(buffer.TextureID, 0u);
    EXPECT_EQ(buffer.Width, 300u);
    EXPECT_EQ(buffer.Height, 200u);
    EXPECT_FALSE(buffer.IsLost());
    // Creation does not switch contexts.
    EXPECT_EQ(wglGetCurrentContext(), gl.RC);
    RenderAndReadBack(buffer, gl.RC);
}

TEST(PixelBuffer, WithoutACurrentContextStopsAfterTwoLines) {
    THeadlessGl gl;
    // The handles passed in are still valid. It is the missing current context alone that stops
    // creation at the second line.
    ReleaseCurrentContext();
    TPixelBuffer buffer(64, 64, gl.DC, gl.RC);
    EXPECT_EQ(buffer.Log, (std::vector<std::string>{"PixelBuffer->Creating->Width=64 Height=64",
                                                    "PixelBuffer->wglGetCurrentDC->Couldn't obtain valid device context"}));
    EXPECT_EQ(buffer.Handle, nullptr);
    EXPECT_EQ(buffer.DC, nullptr);
    EXPECT_EQ(buffer.RC, nullptr);
    EXPECT_EQ(buffer.TextureID, 0u);
    EXPECT_TRUE(buffer.IsLost());
}

// The negative width shows the conversion to unsigned: -1 becomes 4294967295, both in the log and
// in Width.
TEST(PixelBuffer, SizeTheDriverCannotGiveKeepsTheRequestedSize) {
    THeadlessGl gl;
    for (const auto& [width, height, text] :
         {std::tuple{0, 64, std::string("Width=0 Height=64")},
          std::tuple{-1, 64, std::string("Width=4294967295 Height=64")}}) {
        TPixelBuffer buffer(width, height, gl.DC, gl.RC);
        // Four lines mean that a pixel format was still found and that it was the pbuffer call
        // that turned the size down.
        ASSERT_EQ(buffer.Log.size(), 4u);
        EXPECT_EQ(buffer.Log[0], "PixelBuffer->Creating->" + text);
        EXPECT_EQ(buffer.Log[3], "PixelBuffer->wglCreatePBufferARB->Couldn't obtain valid handle");
        EXPECT_EQ(buffer.Width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(buffer.Height, 64u);
        EXPECT_EQ(buffer.Handle, nullptr);
        EXPECT_EQ(buffer.TextureID, 0u);
    }
}

// A step whose WGL function the driver does not offer fails like a failing
// call: its own line ends the log and later handles stay 0.
TEST(PixelBuffer, MissingEntryPointEndsCreationWithItsStepsLine) {
    THeadlessGl gl;
    // A copy of the whole table. Each step clears one entry and the copy is put back before the
    // next, so the missing entries never add up.
    const TWglEntryPoints saved = WglEntryPoints;
    struct TStep {
        void (*Remove)(TWglEntryPoints&);
        size_t Lines;
        const char* LastLine;
    } steps[] = {
        {[](TWglEntryPoints& w) { w.wglChoosePixelFormatARB = nullptr; }, 3,
         "PixelBuffer->wglChoosePixelFormatARB->No suitable pixelformat found"},
        {[](TWglEntryPoints& w) { w.wglCreatePbufferARB = nullptr; }, 4,
         "PixelBuffer->wglCreatePBufferARB->Couldn't obtain valid handle"},
        {[](TWglEntryPoints& w) { w.wglGetPbufferDCARB = nullptr; }, 5,
         "PixelBuffer->wglGetPBufferDCARB->Couldn't obtain valid DC for PBuffer"},
        {[](TWglEntryPoints& w) { w.wglCreateContext = nullptr; }, 6,
         "PixelBuffer->wglGetPBufferDCARB->Couldn't create rendercontext for PBuffer"},
    };
    for (const TStep& step : steps) {
        step.Remove(WglEntryPoints);
        {
            // The inner block destroys the buffer before the table is restored, so the destructor
            // also runs with the entry missing.
            TPixelBuffer buffer(32, 32, gl.DC, gl.RC);
            ASSERT_EQ(buffer.Log.size(), step.Lines) << step.LastLine;
            EXPECT_EQ(buffer.Log.back(), step.LastLine);
            EXPECT_EQ(buffer.RC, nullptr);
            EXPECT_EQ(buffer.TextureID, 0u);
            // The pbuffer exists once its own step has passed, so the logs of 3 and 4 lines go
            // with a null handle and those of 5 and 6 with a real one.
            EXPECT_EQ(buffer.Handle != nullptr, step.Lines >= 5);
        }
        WglEntryPoints = saved;
    }
}

TEST(PixelBuffer, ParentTextureIsUsableInsideThePixelBuffer) {
    THeadlessGl gl;
    const unsigned char texel[4 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    GLuint texture = 0;
    // Created in the parent context and later bound by the same number inside the buffer, which
    // works only if the two contexts share their textures.
    kgl::glGenTextures(1, &texture);
    kgl::glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter wants mipmaps. Only level 0 is loaded here, so without this the
    // texture would be incomplete and would not be drawn.
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    kgl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);

    {
        TPixelBuffer buffer(64, 64, gl.DC, gl.RC);
        ASSERT_NE(buffer.RC, nullptr);
        buffer.Enable();
        kgl::glClearColor(0, 0, 0, 0);
        kgl::glClear(GL_COLOR_BUFFER_BIT);
        kgl::glColor4f(1, 1, 1, 1);
        kgl::glBindTexture(GL_TEXTURE_2D, texture);
        DrawUnitQuad(true);
        EXPECT_EQ(ReadPixels(32, 32, 1, 1), (TPixels{0, 255, 0, 255}));
        buffer.Disable();
    }
    // The parent is current again, so the texture is deleted in the context that created it.
    EXPECT_EQ(wglGetCurrentContext(), gl.RC);
    kgl::glDeleteTextures(1, &texture);
}

TEST(PixelBuffer, BoundAsTextureShowsWhatWasDrawnIntoIt) {
    THeadlessGl gl(32, 32);
    TPixelBuffer buffer(16, 16, gl.DC, gl.RC, true);
    ASSERT_NE(buffer.RC, nullptr);
    buffer.Enable();
    kgl::glClearColor(1, 0, 0, 1);
    kgl::glClear(GL_COLOR_BUFFER_BIT);
    // Completes the clear before the context is switched away and the image is used as a texture.
    kgl::glFinish();
    buffer.Disable();

    // The parent's surface is cleared to transparent black, so red in its middle can only come
    // from the buffer's image.
    kgl::glClearColor(0, 0, 0, 0);
    kgl::glClear(GL_COLOR_BUFFER_BIT);
    kgl::glColor4f(1, 1, 1, 1);
    // Bind and Release enclose the drawing in the parent context. They come after Disable, because
    // a pbuffer must not be drawn into while it is bound as a texture.
    buffer.Bind();
    DrawUnitQuad(true);
    buffer.Release();
    EXPECT_EQ(ReadPixels(16, 16, 1, 1), Red);
}

TEST(PixelBuffer, SheetOfTheLargestPickListSize) {
    THeadlessGl gl;
    TPixelBuffer buffer(4096, 4096, gl.DC, gl.RC);
    ASSERT_EQ(buffer.Log.size(), 6u) << buffer.Log.back();
    // Reads back 4096 * 4096 * 4 bytes, which is 64 MiB in one vector.
    RenderAndReadBack(buffer, gl.RC);
}

// The preview panel's case: the parent is a window context on X11. Runs
// under a display server only (xvfb-run -a).
TEST(PixelBuffer, WorksWithAWindowContextAsParent) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    HWND window = CreateTestWindow(64, 48);
    ASSERT_NE(window, 0u);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), OBJ_DC);
    HGLRC rc = CreateWindowContext(dc, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
    // Has to come before the extension check and the swap interval call, as both work on the
    // current context.
    MakeContextCurrent(dc, rc, true);
    EXPECT_TRUE(IsWglExtensionSupported("WGL_ARB_pbuffer"));
    ASSERT_NE(WglEntryPoints.wglSwapIntervalEXT, nullptr);
    // An interval of 0 keeps SwapBuffers from waiting for the display's refresh.
    EXPECT_TRUE(WglEntryPoints.wglSwapIntervalEXT(0));

    kgl::glClearColor(0, 1, 0, 1);
    kgl::glClear(GL_COLOR_BUFFER_BIT);
    // Read before the swap, since the contents of the back buffer are undefined after it. The
    // drawing further down clears the buffer anew for the same reason.
    EXPECT_EQ(ReadPixels(10, 10, 1, 1), (TPixels{0, 255, 0, 255}));
    EXPECT_TRUE(SwapBuffers(dc));

    {
        auto buffer = std::make_unique<TPixelBuffer>(1024, 512, dc, rc);
        ASSERT_EQ(buffer->Log.size(), 6u) << buffer->Log.back();
        RenderAndReadBack(*buffer, rc);
    }
    // The window context still draws after the pixel buffer is gone.
    kgl::glClearColor(1, 0, 0, 1);
    kgl::glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixels(10, 10, 1, 1), Red);

    // Taken down in the reverse order of creation: the context is released and deleted first, then
    // its device context goes back, and the window goes last.
    ReleaseCurrentContext();
    wglDeleteContext(rc);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    DestroyTestWindow(window);
}

} // namespace
