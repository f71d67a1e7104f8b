/*
 * Exercises the WGL layer through its Windows-style calls: handle checks, pbuffers, list sharing
 * and pixel format descriptions. Each test starts from a current THeadlessGl and makes further
 * handles from its device context. Refused calls must return zero, null or false, and many checks
 * also read the error code straight afterwards, before another call can replace it.
 */
#include "gl/glHeadless.h"

#include <gtest/gtest.h>

namespace {

TEST(Wgl, UnknownAndStaleHandlesAreRefusedWithAnError) {
    THeadlessGl gl;
    EXPECT_EQ(GetObjectType(reinterpret_cast<HDC>(0x7)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetObjectType(gl.RC), 0u); // a context is no device context

    HDC other = CreateHeadlessDC(8, 8);
    ASSERT_EQ(GetObjectType(other), OBJ_MEMDC);
    ASSERT_TRUE(DeleteDC(other));
    EXPECT_EQ(GetObjectType(other), 0u);
    EXPECT_FALSE(wglMakeCurrent(other, gl.RC));
    // The device context was deleted, so the switch fails and also drops the context that was
    // current. It has to be made current again before the test goes on.
    EXPECT_EQ(wglGetCurrentContext(), nullptr); // a failed switch leaves none current
    MakeContextCurrent(gl.DC, gl.RC, false);

    // Attribute and value pairs, ended by a single 0.
    const int request[] = {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_ALPHA_BITS_ARB, 8, WGL_DEPTH_BITS_ARB, 24, 0};
    int format = 0;
    UINT count = 0;
    ASSERT_TRUE(wglChoosePixelFormatARB(gl.DC, request, nullptr, 1, &format, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(wglCreatePbufferARB(gl.DC, 0, 16, 16, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);

    HPBUFFERARB pbuffer = wglCreatePbufferARB(gl.DC, format, 16, 16, nullptr);
    ASSERT_NE(pbuffer, nullptr);
    HDC pbufferDC = wglGetPbufferDCARB(pbuffer);
    // Asking twice yields the same handle, not a second device context.
    EXPECT_EQ(wglGetPbufferDCARB(pbuffer), pbufferDC);
    EXPECT_EQ(GetPixelFormat(pbufferDC), format);
    // The device context is valid but belongs to another surface, so the pbuffer refuses it.
    EXPECT_EQ(wglReleasePbufferDCARB(pbuffer, gl.DC), 0);
    EXPECT_EQ(GetLastError(), ERROR_DC_NOT_FOUND);

    // Destroying the pbuffer that is current leaves no dangling current DC.
    HGLRC pbufferRC = wglCreateContext(pbufferDC);
    ASSERT_TRUE(wglMakeCurrent(pbufferDC, pbufferRC));
    EXPECT_TRUE(wglDestroyPbufferARB(pbuffer));
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    int width = 0;
    EXPECT_FALSE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_WIDTH_ARB, &width));
    EXPECT_EQ(GetObjectType(pbufferDC), 0u);
    EXPECT_TRUE(wglDeleteContext(pbufferRC));
    // The handle went stale with the first deletion, so the second one reports failure.
    EXPECT_FALSE(wglDeleteContext(pbufferRC));
}

TEST(Wgl, ShareListsOnlyWhileTheContextHoldsNoObjects) {
    THeadlessGl gl;
    HGLRC used = wglCreateContext(gl.DC);
    ASSERT_TRUE(wglMakeCurrent(gl.DC, used));
    ASSERT_TRUE(wglMakeCurrent(gl.DC, gl.RC));
    // Having been current once is enough for this context to be refused, though the test created
    // no list or texture in it.
    EXPECT_FALSE(wglShareLists(gl.RC, used));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);

    HGLRC fresh = wglCreateContext(gl.DC);
    EXPECT_TRUE(wglShareLists(gl.RC, fresh));
    // Created after sharing began and only in gl.RC. Reading the texel back in the other context
    // proves that both use one set of names.
    GLuint texture = 0;
    kgl::glGenTextures(1, &texture);
    kgl::glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texel[4] = {1, 2, 3, 4};
    kgl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    ASSERT_TRUE(wglMakeCurrent(gl.DC, fresh));
    EXPECT_TRUE(wglShareLists(gl.RC, fresh)); // shares already: nothing to do
    unsigned char seen[4] = {};
    kgl::glBindTexture(GL_TEXTURE_2D, texture);
    kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, seen);
    EXPECT_EQ(std::vector<unsigned char>(seen, seen + 4), std::vector<unsigned char>(texel, texel + 4));

    // The shared context is still current here, so the switch back has to come before it is
    // deleted.
    MakeContextCurrent(gl.DC, gl.RC, false);
    kgl::glDeleteTextures(1, &texture);
    wglDeleteContext(fresh);
    wglDeleteContext(used);
}

TEST(Wgl, DescribePixelFormatReportsTheChosenFormat) {
    THeadlessGl gl;
    PIXELFORMATDESCRIPTOR d{};
    const int formats = DescribePixelFormat(gl.DC, GetPixelFormat(gl.DC), sizeof(d), &d);
    EXPECT_GT(formats, 0);
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.cColorBits, 32);
    EXPECT_EQ(d.cAlphaBits, 8);
    EXPECT_EQ(d.cDepthBits, 24);
    EXPECT_TRUE(d.dwFlags & PFD_SUPPORT_OPENGL);
    // The returned count is also the highest valid index, so one more is the first invalid format.
    EXPECT_EQ(DescribePixelFormat(gl.DC, formats + 1, sizeof(d), &d), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
}

} // namespace
