/*
 * Checks that GL can be brought up without a window. Constructing a THeadlessGl makes its memory
 * device context and its render context current and fills the entry point tables, and destroying
 * it leaves nothing current. The tests draw and read back directly after construction, with no
 * further setup.
 */
#include "gl/glHeadless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Headless, CreatesACurrentCompatibilityContextWithEveryEntryPoint) {
    THeadlessGl gl;
    EXPECT_EQ(wglGetCurrentDC(), gl.DC);
    EXPECT_EQ(wglGetCurrentContext(), gl.RC);
    EXPECT_EQ(GetObjectType(gl.DC), OBJ_MEMDC);

// Each list macro applies this one to every function it names, so a function added to a list is
// checked here without further work. The #name part puts the missing function into the failure
// message.
#define KB_EXPECT_RESOLVED(ret, name, params, args) EXPECT_NE(GlEntryPoints.name, nullptr) << #name;
    KB_GL11_ENTRY_POINTS(KB_EXPECT_RESOLVED)
    KB_GL_EXT_ENTRY_POINTS(KB_EXPECT_RESOLVED)
    KB_GLU_ENTRY_POINTS(KB_EXPECT_RESOLVED)
#undef KB_EXPECT_RESOLVED
    EXPECT_NE(WglEntryPoints.wglGetExtensionsStringARB, nullptr);
    EXPECT_NE(WglEntryPoints.wglCreatePbufferARB, nullptr);

    // Fixed-function drawing works, so the profile is a compatibility one.
    kgl::glClearColor(0, 0, 0, 0);
    kgl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glOrtho(0, 1, 0, 1, -1, 1);
    kgl::glColor4f(1, 0, 0, 1);
    kgl::glBegin(GL_QUADS);
    kgl::glVertex3f(0, 0, 0);
    kgl::glVertex3f(1, 0, 0);
    kgl::glVertex3f(1, 1, 0);
    kgl::glVertex3f(0, 1, 0);
    kgl::glEnd();
    std::vector<unsigned char> pixel(4);
    kgl::glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, (std::vector<unsigned char>{255, 0, 0, 255}));
    EXPECT_EQ(kgl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLint viewport[4] = {};
    kgl::glGetIntegerv(GL_VIEWPORT, viewport);
    // The size a THeadlessGl has when none is given.
    EXPECT_EQ(viewport[2], 256);
    EXPECT_EQ(viewport[3], 256);
}

TEST(Headless, DestructorLeavesNoContextCurrentAndCanBeRepeated) {
    for (int i = 0; i < 3; ++i) {
        THeadlessGl gl(64, 32);
        EXPECT_EQ(wglGetCurrentContext(), gl.RC);
    }
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
}
