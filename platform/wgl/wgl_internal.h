// What the parts of the WGL layer tell each other: the EGL core
// (wgl_egl_common.cpp: handle tables, pixel formats, contexts), the pbuffer
// extensions (wgl_pbuffer.cpp) and the window systems they run on
// (wgl_surfaceless.cpp, wgl_x11.cpp). Included by platform/wgl files only.
#pragma once

#include "platform/wgl/wgl.h"

// Keeps Xlib out of the EGL headers; wgl_x11.cpp includes it where needed.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace wgl_internal {

// ---- provided by the window systems --------------------------------------------

// The initialised surfaceless display, EGL_NO_DISPLAY (last error set) when
// the platform is missing. Lives until the process exits (TerminateAtExit).
EGLDisplay SurfacelessDisplay();

// The initialised EGL display on our own connection to the X server named by
// DISPLAY; EGL_NO_DISPLAY (last error set) without one.
EGLDisplay X11Display();
// Whether the window exists; its visual id when it does.
bool QueryX11Window(HWND pWindow, EGLint* pVisualId);
EGLSurface CreateX11WindowSurface(EGLDisplay pDisplay, EGLConfig pConfig, HWND pWindow);

// ---- provided by the EGL core -------------------------------------------------------

enum class TDcKind { Window, Pbuffer, Headless };

struct TDeviceContext {
    TDcKind Kind;
    EGLDisplay Display;
    HWND Window = 0;                     // Window kind
    HPBUFFERARB Pbuffer = nullptr;       // Pbuffer kind
    int Width = 0;                       // Headless kind: surface size
    int Height = 0;
    EGLSurface Surface = EGL_NO_SURFACE; // Headless kind, once its format is set
    int PixelFormat = 0;                 // Headless kind
};

struct TPbuffer {
    EGLDisplay Display;
    EGLSurface Surface;
    int PixelFormat;
    HDC DC = nullptr;
    HGLRC LastContext = nullptr; // the context last made current on it
    bool BoundToTexture = false;
};

struct TContext {
    EGLDisplay Display;
    EGLConfig Config;
    EGLContext Context;
    bool HasBeenCurrent = false;
    std::uintptr_t ShareGroup; // id of the context whose objects it shares
};

// One lock over every table; recursive, as the public functions call each
// other. Pointers from the Find functions are valid while it is held.
std::recursive_mutex& TableLock();
using TLock = std::lock_guard<std::recursive_mutex>;

// Null for a handle that is not (or no longer) in the table.
TDeviceContext* FindDC(HDC pDC);
TContext* FindContext(HGLRC pRC);
TPbuffer* FindPbuffer(HPBUFFERARB pPbuffer);
// New handles are never reused, so a stale handle is always refused.
HDC AddDC(const TDeviceContext& pDC);
void RemoveDC(HDC pDC);
HPBUFFERARB AddPbuffer(const TPbuffer& pPbuffer);
void RemovePbuffer(HPBUFFERARB pPbuffer);

// The display's configs in eglGetConfigs order; format n is entry n-1.
const std::vector<EGLConfig>& ConfigsOf(EGLDisplay pDisplay);
EGLConfig ConfigOfFormat(EGLDisplay pDisplay, int pFormat); // null when out of range
EGLint Attrib(EGLDisplay pDisplay, EGLConfig pConfig, EGLint pName); // 0 when unknown
// A config we can draw into with desktop GL in RGBA.
bool IsGlRgbaConfig(EGLDisplay pDisplay, EGLConfig pConfig);

// Channel and buffer sizes asked for. Distance says how far a config is:
// falling short costs much more than giving more, so the smallest config
// that satisfies wins.
struct TWantedSizes {
    int Red = 8, Green = 8, Blue = 8, Alpha = 0, Depth = 0, Stencil = 0;
};
long Distance(EGLDisplay pDisplay, EGLConfig pConfig, const TWantedSizes& pWanted);

DWORD CodeForEglError(EGLint pError);
// No context current on this thread, whatever display it was on.
void ReleaseCurrent();

// Shuts an initialised display down when the process exits, with every
// context and surface still on it. The driver keeps threads (its
// rasterisers, its shader cache's writer) for as long as a display is
// initialised; left alone they would still be running while the other
// exit-time handlers run, among them the leak checker of the sanitizer
// build, which stops and walks every thread of the process. Terminating the
// display joins them, so the process ends with one thread. Registered after
// eglInitialize, so it runs before handlers registered earlier.
void TerminateAtExit(EGLDisplay pDisplay);

// Registers device contexts of the window systems.
HDC NewWindowDC(EGLDisplay pDisplay, HWND pWindow, EGLint pVisualId);
HDC NewHeadlessDC(EGLDisplay pDisplay, int pWidth, int pHeight);

// Sets the last error from eglGetError() and returns 0.
int FailWithEglError();
// Sets the last error and returns 0.
int Fail(DWORD pErrorCode);

} // namespace wgl_internal
