// Headless device contexts on Mesa's EGL surfaceless platform: no display
// server, no GPU needed (llvmpipe). Used by the tests, the command line and
// the benchmarks. The display is initialised once and kept until the process
// exits.
//
// Not supported: choosing the device; Mesa takes its default (llvmpipe when
// no GPU render node is there).
#include "platform/wgl/wgl_internal.h"

#include "platform/AsciiText.h"

#include <mutex>

namespace wgl_internal {

EGLDisplay SurfacelessDisplay() {
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    std::call_once(once, [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExtensions || !ListsWholeName(clientExtensions, "EGL_MESA_platform_surfaceless"))
            return;
        EGLDisplay candidate = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (candidate != EGL_NO_DISPLAY && eglInitialize(candidate, nullptr, nullptr)) {
            display = candidate;
            TerminateAtExit(display);
        }
    });
    if (display == EGL_NO_DISPLAY)
        Fail(ERROR_DC_NOT_FOUND);
    return display;
}

} // namespace wgl_internal

HDC CreateHeadlessDC(int pWidth, int pHeight) {
    if (pWidth < 1 || pHeight < 1)
        return reinterpret_cast<HDC>(wgl_internal::Fail(ERROR_INVALID_PARAMETER));
    EGLDisplay display = wgl_internal::SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    return wgl_internal::NewHeadlessDC(display, pWidth, pHeight);
}
