// The GL binding: loading the GL and GLU libraries, creating the window's
// rendering context with a fixed pixel format, making a context current while
// resolving every entry point, and the GL / WGL extension checks.
//
// GL and GLU calls go through kgl:: (gl/glEntryPoints.h); WGL calls that the
// binding resolves go through WglEntryPoints below, each null while
// unresolved. Everything here runs on the thread that owns the context.
//
// Not supported: swapping libraries under a running context. A second
// LoadGlLibraries sets every entry back to null (they pointed into the
// libraries it lets go of) until the next MakeContextCurrent resolves them.
#pragma once

#include "gl/glEntryPoints.h"
#include "platform/wgl/wgl.h"

#include <string>

// The WGL functions the system calls through the binding. The core ones are
// set when the GL library loads, the extension ones when a context is made
// current with resolution asked for (through wglGetProcAddress, so only
// those whose extension the current device context lists).
struct TWglEntryPoints {
    decltype(&::wglCreateContext) wglCreateContext = nullptr;
    decltype(&::wglDeleteContext) wglDeleteContext = nullptr;
    decltype(&::wglMakeCurrent) wglMakeCurrent = nullptr;
    decltype(&::wglGetCurrentDC) wglGetCurrentDC = nullptr;
    decltype(&::wglShareLists) wglShareLists = nullptr;
    decltype(&::wglGetProcAddress) wglGetProcAddress = nullptr;

    decltype(&::wglGetExtensionsStringARB) wglGetExtensionsStringARB = nullptr;
    decltype(&::wglChoosePixelFormatARB) wglChoosePixelFormatARB = nullptr;
    decltype(&::wglCreatePbufferARB) wglCreatePbufferARB = nullptr;
    decltype(&::wglGetPbufferDCARB) wglGetPbufferDCARB = nullptr;
    decltype(&::wglReleasePbufferDCARB) wglReleasePbufferDCARB = nullptr;
    decltype(&::wglDestroyPbufferARB) wglDestroyPbufferARB = nullptr;
    decltype(&::wglQueryPbufferARB) wglQueryPbufferARB = nullptr;
    decltype(&::wglBindTexImageARB) wglBindTexImageARB = nullptr;
    decltype(&::wglReleaseTexImageARB) wglReleaseTexImageARB = nullptr;
    decltype(&::wglSwapIntervalEXT) wglSwapIntervalEXT = nullptr;
};

extern TWglEntryPoints WglEntryPoints;

// The names the system passes; mapped to the system's libraries in glMisc.cpp.
inline constexpr const char* GlLibraryName = "OpenGL32.dll";
inline constexpr const char* GluLibraryName = "GLU32.dll";

// Releases libraries loaded by an earlier call (their entry points go back to
// null), loads both, sets the WGL core entries and resolves the GLU
// functions. True when the GL library loaded. A name that is not one of the
// two above is passed to dlopen as it stands.
bool LoadGlLibraries(const std::string& pGlLibrary, const std::string& pGluLibrary);
bool IsGlLibraryLoaded();
// While set, the GL library fails to load, as on a machine without GL drivers.
void SetGlLibraryLoadFailsForTesting(bool pFails);

enum TContextOption : unsigned {
    opDoubleBuffered = 1, // PFD_DOUBLEBUFFER
    opGDI = 2,            // PFD_SUPPORT_GDI
    opStereo = 4,         // PFD_STEREO
};
using TContextOptions = unsigned;

// The descriptor CreateWindowContext asks for on a device context of the
// given GetObjectType kind.
PIXELFORMATDESCRIPTOR MakePixelFormatDescriptor(DWORD pObjectType, TContextOptions pOptions, int pColorBits,
                                                int pDepthBits, int pStencilBits, int pAccumBits, int pAuxBuffers,
                                                int pLayer);

// Sets pDC's pixel format if it differs from the chosen one and creates a
// rendering context on it. Never returns 0: every failure raises EOSError
// carrying the platform's last error.
HGLRC CreateWindowContext(HDC pDC, TContextOptions pOptions, int pColorBits, int pDepthBits, int pStencilBits,
                          int pAccumBits, int pAuxBuffers, int pLayer);

// Makes pRC current on pDC for this thread; with pResolveEntryPoints, fills
// every GL entry point and the WGL extension entries afterwards. A DC or RC
// of 0 raises EOSError; the result of wglMakeCurrent is not examined.
void MakeContextCurrent(HDC pDC, HGLRC pRC, bool pResolveEntryPoints);
// No context current on this thread.
void ReleaseCurrentContext();

// Whether the current context's GL extension string lists the name (whole
// name, ASCII case-insensitive).
bool IsGlExtensionSupported(const std::string& pExtension);
// The same against the WGL extension string of the current device context;
// raises EOSError while wglGetExtensionsStringARB is not resolved.
bool IsWglExtensionSupported(const std::string& pExtension);
// The check both share: pExtensions split at every space into at most 512
// kept names (two spaces in a row keep an empty one); names beyond the 512th
// are compared as they are read, never stored. Null counts as empty.
bool ExtensionListContains(const char* pExtensions, const std::string& pExtension);
