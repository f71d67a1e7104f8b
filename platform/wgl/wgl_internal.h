// What the EGL core of the WGL layer (wgl_egl_common.cpp) and the window
// systems it runs on (wgl_surfaceless.cpp, wgl_x11.cpp) tell each other.
// Included by platform/wgl files only.
#pragma once

#include "platform/wgl/wgl.h"

// Keeps Xlib out of the EGL headers; wgl_x11.cpp includes it where needed.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace wgl_internal {

// ---- provided by the window systems --------------------------------------------

// The initialised surfaceless display, EGL_NO_DISPLAY (last error set) when
// the platform is missing. Lives until the process ends.
EGLDisplay SurfacelessDisplay();

// The initialised EGL display on our own connection to the X server named by
// DISPLAY; EGL_NO_DISPLAY (last error set) without one.
EGLDisplay X11Display();
// Whether the window exists; its visual id when it does.
bool QueryX11Window(HWND pWindow, EGLint* pVisualId);
EGLSurface CreateX11WindowSurface(EGLDisplay pDisplay, EGLConfig pConfig, HWND pWindow);

// ---- provided by the EGL core -------------------------------------------------------

// Registers device contexts of the window systems.
HDC NewWindowDC(EGLDisplay pDisplay, HWND pWindow, EGLint pVisualId);
HDC NewHeadlessDC(EGLDisplay pDisplay, int pWidth, int pHeight);

// Sets the last error from eglGetError() and returns 0.
int FailWithEglError();
// Sets the last error and returns 0.
int Fail(DWORD pErrorCode);

} // namespace wgl_internal
