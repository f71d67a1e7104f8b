/*
 * Covers the helpers around context creation: matching names in extension lists, filling pixel
 * format descriptors, creating window contexts, and loading the GL libraries. The entry point
 * tables and the testing overrides are shared by the whole process, so a test that changes them
 * puts them back before it ends. Failures of the platform are expected as EOSError, with the error
 * code in Code.
 */
#include "gl/glHeadless.h"
#include "gl/glMisc.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names count from 1 and the space goes only between them: 3 gives "WGL_NAME_1 WGL_NAME_2
// WGL_NAME_3". With no trailing space, 512 names are exactly 512 entries and no empty one follows.
std::string ManyNames(int pCount) {
    std::string list;
    for (int i = 1; i <= pCount; ++i)
        list += "WGL_NAME_" + std::to_string(i) + (i < pCount ? " " : "");
    return list;
}

struct TExtensionCase {
    const char* What;
    std::string List;
    std::string Asked;
    bool Expected;
};

class ExtensionList : public ::testing::TestWithParam<TExtensionCase> {};

TEST_P(ExtensionList, MatchesWholeNamesWithoutRegardToAsciiCase) {
    const TExtensionCase& c = GetParam();
    // The description is printed on failure, as the cases themselves carry only a number.
    EXPECT_EQ(ExtensionListContains(c.List.c_str(), c.Asked), c.Expected) << c.What;
}

// Most cases separate a whole name from a mere part of one. The lists of 600 names show that names
// past the 512th are still found. For the empty name the position matters: two names leave entries
// unfilled, 512 names fill them all, and the double space after 300 names makes the 301st entry
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionList,
    ::testing::Values(
        TExtensionCase{"only the EXT name listed", "WGL_ARB_extensions_string WGL_EXT_pbuffer", "WGL_EXT_pbuffer", true},
        TExtensionCase{"ARB name not listed", "WGL_ARB_extensions_string WGL_EXT_pbuffer", "WGL_ARB_pbuffer", false},
        TExtensionCase{"last name without trailing space", "GL_A GL_B GL_LAST", "GL_LAST", true},
        TExtensionCase{"first name", "GL_FIRST GL_B ", "GL_FIRST", true},
        TExtensionCase{"a longer listed name", "GL_ARB_texture_compression_rgtc", "GL_ARB_texture_compression",
                       false},
        TExtensionCase{"the front part of a name", "GL_ARB_texture_compression", "GL_ARB_texture", false},
        TExtensionCase{"the back part of a name", "GL_ARB_texture_compression", "texture_compression", false},
        TExtensionCase{"two names with their space", "GL_A GL_B GL_C", "GL_A GL_B", false},
        TExtensionCase{"lower case asked, upper listed", "GL_ARB_TEXTURE_COMPRESSION",
                       "gl_arb_texture_compression", true},
        TExtensionCase{"upper case asked, mixed listed", "wgl_Arb_Pbuffer", "WGL_ARB_PBUFFER", true},
        TExtensionCase{"two spaces in a row", "GL_A  GL_B", "GL_B", true},
        TExtensionCase{"empty string", "", "GL_A", false},
        TExtensionCase{"the 512th name", ManyNames(600), "WGL_NAME_512", true},
        TExtensionCase{"the 513th name", ManyNames(600), "WGL_NAME_513", true},
        TExtensionCase{"the last of 600 names", ManyNames(600), "wgl_name_600", true},
        TExtensionCase{"not among 600 names", ManyNames(600), "WGL_NAME_601", false},
        // The empty name is listed where the 512 entries keep an empty one.
        TExtensionCase{"empty name, entries left unfilled", "GL_A GL_B ", "", true},
        TExtensionCase{"empty name, all 512 entries filled", ManyNames(512), "", false},
        TExtensionCase{"empty name between two spaces", ManyNames(300) + "  " + ManyNames(300), "", true},
        TExtensionCase{"empty name before a leading space", " " + ManyNames(600), "", true}));

TEST(ExtensionList, MissingStringListsNothing) { EXPECT_FALSE(ExtensionListContains(nullptr, "GL_A")); }

TEST(PixelFormatDescriptor, FlagsFollowTheDeviceContextKindAndOptions) {
    // The expected flags are sums of the Win32 PFD bits: 0x20 for OpenGL, 0x10 for GDI, 8 for
    // drawing to a bitmap, 4 for drawing to a window, 2 for stereo and 1 for double buffering. A
    // window with double buffering gives 0x20 + 4 + 1 = 0x25, and a memory context gives 0x20 + 8
    // + 1 = 0x29.
    struct TCase {
        DWORD Kind;
        TContextOptions Options;
        DWORD Flags;
    } cases[] = {
        {OBJ_DC, opDoubleBuffered, 0x25},
        {OBJ_MEMDC, opDoubleBuffered, 0x29},
        {OBJ_METADC, 0, 0x28},
        {OBJ_ENHMETADC, opDoubleBuffered, 0x29},
        {OBJ_DC, opDoubleBuffered | opGDI | opStereo, 0x37},
    };
    for (const TCase& c : cases) {
        const PIXELFORMATDESCRIPTOR d = MakePixelFormatDescriptor(c.Kind, c.Options, 32, 24, 0, 0, 0, 0);
        EXPECT_EQ(d.dwFlags, c.Flags) << "kind " << c.Kind << " options " << c.Options;
    }
    // The sizes all differ, so two arguments passed on in the wrong order would show.
    const PIXELFORMATDESCRIPTOR d = MakePixelFormatDescriptor(OBJ_DC, opDoubleBuffered, 32, 24, 8, 16, 2, 0);
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.nVersion, 1);
    EXPECT_EQ(d.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(d.cColorBits, 32);
    EXPECT_EQ(d.cDepthBits, 24);
    EXPECT_EQ(d.cStencilBits, 8);
    EXPECT_EQ(d.cAccumBits, 16);
    EXPECT_EQ(d.cAuxBuffers, 2);
    // The fields are unsigned bytes, so the sum is 0 only if each of them is.
    EXPECT_EQ(d.cRedBits + d.cGreenBits + d.cBlueBits + d.cAlphaBits + d.cRedShift + d.cAlphaShift, 0);
}

// Only the sign counts, not the distance: -1 and -7 both give the underlay plane.
TEST(PixelFormatDescriptor, LayerSignSelectsThePlane) {
    const std::pair<int, BYTE> cases[] = {{0, PFD_MAIN_PLANE}, {-1, PFD_UNDERLAY_PLANE}, {-7, PFD_UNDERLAY_PLANE},
                                          {1, PFD_OVERLAY_PLANE}, {2, PFD_OVERLAY_PLANE}};
    for (const auto& [layer, plane] : cases)
        EXPECT_EQ(MakePixelFormatDescriptor(OBJ_DC, 0, 32, 24, 0, 0, 0, layer).iLayerType, plane) << layer;
}

TEST(WindowContext, AcceptsADeviceContextAlreadySetToTheChosenFormat) {
    HDC dc = CreateHeadlessDC(16, 16);
    ASSERT_NE(dc, nullptr);
    PIXELFORMATDESCRIPTOR d = MakePixelFormatDescriptor(OBJ_MEMDC, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
    // The same request as CreateWindowContext makes below, so both arrive at the same format. A
    // device context keeps its first pixel format, and setting that one again must not count as an
    // error.
    const int format = ChoosePixelFormat(dc, &d);
    ASSERT_NE(format, 0);
    ASSERT_TRUE(SetPixelFormat(dc, format, &d));

    HGLRC rc = CreateWindowContext(dc, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
    EXPECT_NE(rc, nullptr);
    EXPECT_EQ(GetPixelFormat(dc), format);
    wglDeleteContext(rc);
    DeleteDC(dc);
}

TEST(WindowContext, FailuresRaiseThePlatformsLastError) {
    // A format other than the chosen one cannot be replaced.
    HDC dc = CreateHeadlessDC(16, 16);
    // Asks for 16 colour bits and no depth, so that the format set here differs from the one
    // chosen for 32 and 24 bits below.
    PIXELFORMATDESCRIPTOR d = MakePixelFormatDescriptor(OBJ_MEMDC, opDoubleBuffered, 16, 0, 0, 0, 0, 0);
    const int other = ChoosePixelFormat(dc, &d);
    ASSERT_TRUE(SetPixelFormat(dc, other, &d));
    try {
        CreateWindowContext(dc, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
        ADD_FAILURE() << "a second, different pixel format was accepted";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Code, static_cast<int>(ERROR_INVALID_PIXEL_FORMAT));
    }
    DeleteDC(dc);

    // A handle that is no device context (kind 0).
    try {
        CreateWindowContext(reinterpret_cast<HDC>(0x7), opDoubleBuffered, 32, 24, 0, 0, 0, 0);
        ADD_FAILURE() << "an unknown device context was accepted";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Code, static_cast<int>(ERROR_INVALID_HANDLE));
    }

    // One handle is null and the other unknown, in both orders. Neither pair may pass as a request
    // to release the context.
    EXPECT_THROW(MakeContextCurrent(nullptr, reinterpret_cast<HGLRC>(0x7), true), EOSError);
    EXPECT_THROW(MakeContextCurrent(reinterpret_cast<HDC>(0x7), nullptr, true), EOSError);
}

TEST(WindowContext, NoGlLibraryMeansNoContext) {
    EXPECT_FALSE(LoadGlLibraries("libKerbloomNoSuchGL.so", "libKerbloomNoSuchGLU.so"));
    // A failed load leaves the tables empty, including entries that an earlier successful load had
    // filled.
    EXPECT_EQ(WglEntryPoints.wglCreateContext, nullptr);
    EXPECT_EQ(GlEntryPoints.gluBuild2DMipmaps, nullptr);

    // Stays in force until it is switched off below, so both the window context and the headless
    // one meet the missing library.
    SetGlLibraryLoadFailsForTesting(true);
    HDC dc = CreateHeadlessDC(16, 16);
    try {
        CreateWindowContext(dc, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
        ADD_FAILURE() << "a context was created without a GL library";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Code, static_cast<int>(ERROR_MOD_NOT_FOUND));
    }
    EXPECT_THROW(THeadlessGl(), EKerbloomError);
    SetGlLibraryLoadFailsForTesting(false);
    DeleteDC(dc);

    // Fills the tables again, since the tests that run after this one use them too.
    EXPECT_TRUE(LoadGlLibraries(GlLibraryName, GluLibraryName));
    EXPECT_NE(GlEntryPoints.gluBuild2DMipmaps, nullptr);
}

TEST(ExtensionChecks, ReadTheCurrentContextsStrings) {
    THeadlessGl gl;
    EXPECT_TRUE(IsWglExtensionSupported("WGL_ARB_pbuffer"));
    EXPECT_TRUE(IsWglExtensionSupported("wgl_arb_render_texture"));
    // The front part of a listed name is not enough, here as in the plain list tests.
    EXPECT_FALSE(IsWglExtensionSupported("WGL_ARB"));
    EXPECT_TRUE(IsGlExtensionSupported("GL_ARB_texture_compression"));
    EXPECT_FALSE(IsGlExtensionSupported("GL_ARB_texture"));
}

TEST(ExtensionChecks, StartupPbufferCheckPassesOnAnExtOnlyDriver) {
    THeadlessGl gl;
    SetWglExtensionsStringForTesting("WGL_ARB_extensions_string WGL_EXT_pbuffer");
    // The driver lists only the EXT name, so the ARB question alone fails and the second one
    // decides. Both answers are stored first, so that the override is gone before anything is
    // checked.
    const bool arb = IsWglExtensionSupported("WGL_ARB_pbuffer");
    const bool passes = arb || IsWglExtensionSupported("WGL_EXT_pbuffer");
    SetWglExtensionsStringForTesting(nullptr);
    EXPECT_FALSE(arb);
    EXPECT_TRUE(passes);
}

TEST(ExtensionChecks, UnresolvedWglExtensionStringIsAnError) {
    THeadlessGl gl;
    const auto saved = WglEntryPoints.wglGetExtensionsStringARB;
    WglEntryPoints.wglGetExtensionsStringARB = nullptr;
    // A missing function must not be taken for an extension that is merely not listed, which would
    // return false.
    EXPECT_THROW(IsWglExtensionSupported("WGL_ARB_pbuffer"), EOSError);
    WglEntryPoints.wglGetExtensionsStringARB = saved;
}

TEST(Activation, WglExtensionEntriesFollowTheListedExtensions) {
    // Set before the context is made, because the extension entries are resolved while it is being
    // activated.
    SetWglExtensionsStringForTesting("WGL_ARB_extensions_string WGL_EXT_pbuffer");
    {
        THeadlessGl gl;
        EXPECT_NE(WglEntryPoints.wglGetExtensionsStringARB, nullptr);
        // The listed WGL_EXT_pbuffer does not bring in the ARB function: its entry stays null even
        // though the driver could supply it.
        EXPECT_EQ(WglEntryPoints.wglCreatePbufferARB, nullptr);
        EXPECT_EQ(WglEntryPoints.wglChoosePixelFormatARB, nullptr);
    }
    SetWglExtensionsStringForTesting(nullptr);
    // A new activation with the driver's own list fills the entry that the previous one left
    // empty.
    THeadlessGl gl;
    EXPECT_NE(WglEntryPoints.wglCreatePbufferARB, nullptr);
}

} // namespace
