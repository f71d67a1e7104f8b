// The window-system binding the GL code is written against: the WGL and GDI
// functions it calls, under their own names, implemented on EGL (Mesa).
//
// A device context (HDC) names a drawing surface of one of three kinds:
//   - a window's (GetDC on an X11 window id; EGL X11 platform),
//   - a pbuffer's (wglGetPbufferDCARB),
//   - a headless one (CreateHeadlessDC; EGL surfaceless platform) that owns
//     an offscreen surface of a fixed size, for tests and the command line.
// Handles are small numbers looked up in a table, never dereferenced, so a
// stale or made-up handle is refused with an error instead of crashing.
//
// Contexts are desktop OpenGL, compatibility profile (fixed-function GL).
// Failures set the thread's last error (GetLastError) to a Windows-style code.
//
// Not supported: colour-index pixel formats, layer planes other than the main
// plane (a descriptor asking for one is matched against main-plane formats),
// cube-map pbuffers, wglUseFontBitmapsA (see platform/fonts), and more than
// one X display (the one DISPLAY names).
//
// No other file of the project includes EGL or X11 headers.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using FLOAT = float;

typedef struct HDC__* HDC;
typedef struct HGLRC__* HGLRC;
typedef struct HPBUFFERARB__* HPBUFFERARB;
// An X11 window id (QWidget::winId() of a native widget).
using HWND = std::uintptr_t;
using PROC = void (*)();

// BOOL results are 1 or 0 (no TRUE/FALSE here: other C headers define them).

// ---- last error -------------------------------------------------------------

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_DC_NOT_FOUND = 1425;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;
constexpr DWORD ERROR_INVALID_OPERATION = 4317;

// Per thread, as on the platform it stands in for.
void SetLastError(DWORD pErrorCode);
DWORD GetLastError();
// A sentence for a code above, for error messages ("The handle is invalid.").
const char* SystemErrorText(DWORD pErrorCode);

// ---- device contexts ----------------------------------------------------------

constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_METADC = 4;
constexpr DWORD OBJ_MEMDC = 10;
constexpr DWORD OBJ_ENHMETADC = 12;

// The device context of an X11 window (opens its own X connection on first
// use; window ids are server-wide). 0 with ERROR_INVALID_WINDOW_HANDLE when
// the window does not exist, ERROR_DC_NOT_FOUND when no X display is there.
HDC GetDC(HWND pWindow);
// Releases a window's device context: 1 on success, 0 when pDC is not a
// device context of that window.
int ReleaseDC(HWND pWindow, HDC pDC);
// A headless device context with an offscreen RGBA surface of the given size,
// created when its pixel format is set. 0 (and the last error) when the EGL
// surfaceless platform is not available.
HDC CreateHeadlessDC(int pWidth = 256, int pHeight = 256);
// Frees a headless device context. FALSE for any other kind of handle.
BOOL DeleteDC(HDC pDC);
// OBJ_DC for window and pbuffer device contexts, OBJ_MEMDC for headless ones,
// 0 for anything that is not a device context of ours.
DWORD GetObjectType(const void* pHandle);

// ---- pixel formats --------------------------------------------------------------

#pragma pack(push, 1)
struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
#pragma pack(pop)
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR is 40 bytes");

constexpr DWORD PFD_DOUBLEBUFFER = 0x01;
constexpr DWORD PFD_STEREO = 0x02;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x04;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x08;
constexpr DWORD PFD_SUPPORT_GDI = 0x10;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x20;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_MAIN_PLANE = 0;
constexpr BYTE PFD_OVERLAY_PLANE = 1;
constexpr BYTE PFD_UNDERLAY_PLANE = 255;

// Pixel formats are numbered from 1 per display; 0 means none.
int ChoosePixelFormat(HDC pDC, const PIXELFORMATDESCRIPTOR* pDescriptor);
// A window's format can be set once; setting the same one again succeeds.
// Setting it creates the EGL surface of a window or headless device context.
BOOL SetPixelFormat(HDC pDC, int pFormat, const PIXELFORMATDESCRIPTOR* pDescriptor);
int GetPixelFormat(HDC pDC);
// Returns the number of formats of the display (0 on error); fills
// pDescriptor (when not null and pBytes >= 40) with format pFormat.
int DescribePixelFormat(HDC pDC, int pFormat, UINT pBytes, PIXELFORMATDESCRIPTOR* pDescriptor);
// Presents a window's back buffer; TRUE without effect for offscreen kinds.
BOOL SwapBuffers(HDC pDC);

// ---- rendering contexts -----------------------------------------------------------

// Needs the device context's pixel format to be set.
HGLRC wglCreateContext(HDC pDC);
// Makes the context not current first when it is current on this thread.
BOOL wglDeleteContext(HGLRC pRC);
// (0, 0) or a null pRC: no context current. Failure also leaves none current.
BOOL wglMakeCurrent(HDC pDC, HGLRC pRC);
HDC wglGetCurrentDC();
HGLRC wglGetCurrentContext();
// EGL shares objects only when a context is created. A pRC2 that has never
// been current holds no objects yet, so it is re-created sharing pRC1's
// objects; one that has been current already fails with ERROR_BUSY unless it
// shares them already.
BOOL wglShareLists(HGLRC pRC1, HGLRC pRC2);
// GL names through eglGetProcAddress; the wgl*ARB/EXT names below when their
// extension is listed for the current device context. Null without a
// current context.
PROC wglGetProcAddress(const char* pName);

// ---- WGL extensions ---------------------------------------------------------------

// WGL_ARB_pixel_format
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int WGL_DRAW_TO_BITMAP_ARB = 0x2002;
constexpr int WGL_ACCELERATION_ARB = 0x2003;
constexpr int WGL_SUPPORT_GDI_ARB = 0x200F;
constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_STEREO_ARB = 0x2012;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_COLOR_BITS_ARB = 0x2014;
constexpr int WGL_RED_BITS_ARB = 0x2015;
constexpr int WGL_GREEN_BITS_ARB = 0x2017;
constexpr int WGL_BLUE_BITS_ARB = 0x2019;
constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int WGL_DEPTH_BITS_ARB = 0x2022;
constexpr int WGL_STENCIL_BITS_ARB = 0x2023;
constexpr int WGL_AUX_BUFFERS_ARB = 0x2024;
constexpr int WGL_FULL_ACCELERATION_ARB = 0x2027;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
// WGL_ARB_pbuffer
constexpr int WGL_DRAW_TO_PBUFFER_ARB = 0x202D;
constexpr int WGL_MAX_PBUFFER_PIXELS_ARB = 0x202E;
constexpr int WGL_MAX_PBUFFER_WIDTH_ARB = 0x202F;
constexpr int WGL_MAX_PBUFFER_HEIGHT_ARB = 0x2030;
constexpr int WGL_PBUFFER_LARGEST_ARB = 0x2033;
constexpr int WGL_PBUFFER_WIDTH_ARB = 0x2034;
constexpr int WGL_PBUFFER_HEIGHT_ARB = 0x2035;
constexpr int WGL_PBUFFER_LOST_ARB = 0x2036;
// WGL_ARB_render_texture
constexpr int WGL_BIND_TO_TEXTURE_RGB_ARB = 0x2070;
constexpr int WGL_BIND_TO_TEXTURE_RGBA_ARB = 0x2071;
constexpr int WGL_TEXTURE_FORMAT_ARB = 0x2072;
constexpr int WGL_TEXTURE_TARGET_ARB = 0x2073;
constexpr int WGL_MIPMAP_TEXTURE_ARB = 0x2074;
constexpr int WGL_TEXTURE_RGB_ARB = 0x2075;
constexpr int WGL_TEXTURE_RGBA_ARB = 0x2076;
constexpr int WGL_NO_TEXTURE_ARB = 0x2077;
constexpr int WGL_TEXTURE_CUBE_MAP_ARB = 0x2078;
constexpr int WGL_TEXTURE_1D_ARB = 0x2079;
constexpr int WGL_TEXTURE_2D_ARB = 0x207A;
constexpr int WGL_MIPMAP_LEVEL_ARB = 0x207B;
constexpr int WGL_FRONT_LEFT_ARB = 0x2083;
constexpr int WGL_BACK_LEFT_ARB = 0x2085;

// The extensions offered for pDC, separated by single spaces. Made from what
// the display's EGL configs allow: "WGL_ARB_pbuffer" and
// "WGL_ARB_render_texture" only with pbuffer configs, "WGL_EXT_swap_control"
// only for window device contexts.
// Null (ERROR_INVALID_HANDLE) for an unknown device context.
const char* wglGetExtensionsStringARB(HDC pDC);
// Fills up to pMaxFormats formats, best match first. Attributes not listed in
// wgl_egl_common.cpp fail with ERROR_INVALID_DATA; the float list is ignored
// (it may be null).
BOOL wglChoosePixelFormatARB(HDC pDC, const int* pAttribs, const FLOAT* pFloatAttribs, UINT pMaxFormats,
                             int* pFormats, UINT* pNumFormats);
// Exactly pWidth x pHeight unless WGL_PBUFFER_LARGEST_ARB is asked for; a
// size the driver cannot give fails with ERROR_NO_SYSTEM_RESOURCES, a size
// below 1 with ERROR_INVALID_DATA.
HPBUFFERARB wglCreatePbufferARB(HDC pDC, int pFormat, int pWidth, int pHeight, const int* pAttribs);
HDC wglGetPbufferDCARB(HPBUFFERARB pPbuffer);
int wglReleasePbufferDCARB(HPBUFFERARB pPbuffer, HDC pDC);
BOOL wglDestroyPbufferARB(HPBUFFERARB pPbuffer);
BOOL wglQueryPbufferARB(HPBUFFERARB pPbuffer, int pAttribute, int* pValue);
// Gives the texture bound to GL_TEXTURE_2D of the current context the
// pbuffer's colour buffer as it is at the call (a copy: see
// wgl_egl_common.cpp). Binding again needs wglReleaseTexImageARB first.
BOOL wglBindTexImageARB(HPBUFFERARB pPbuffer, int pBuffer);
BOOL wglReleaseTexImageARB(HPBUFFERARB pPbuffer, int pBuffer);
// Swap interval of the current window surface: 1 paces SwapBuffers by the
// display's refresh, 0 does not wait.
BOOL wglSwapIntervalEXT(int pInterval);

// ---- test support -------------------------------------------------------------------

// Replaces what wglGetExtensionsStringARB returns for every device context
// (and so which wgl extension functions wglGetProcAddress hands out); null
// restores the real string.
void SetWglExtensionsStringForTesting(const char* pExtensions);
// A plain X11 window on the default display, mapped, for window-context
// tests; 0 when no display is there.
HWND CreateTestWindow(int pWidth, int pHeight);
void DestroyTestWindow(HWND pWindow);
