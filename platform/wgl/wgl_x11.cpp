// Window device contexts on the EGL X11 platform. The preview panel is a
// native X window of the GUI toolkit's connection; we open a connection of
// our own to the same server (window ids are server-wide) and give EGL
// window surfaces on it.
//
// Xlib's default error handler ends the process; errors caused on our own
// connection (a window that went away under its surface, a probe of a
// window id that does not exist) are recorded and ignored instead, errors of
// other connections go to the handler that was installed before ours.
//
// Not supported: X displays other than the one DISPLAY names.
#include "platform/wgl/wgl_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace {

Display* OwnConnection = nullptr;
XErrorHandler PreviousErrorHandler = nullptr;
int LastXError = 0;

int RecordOwnErrors(Display* pDisplay, XErrorEvent* pEvent) {
    if (pDisplay == OwnConnection) {
        LastXError = pEvent->error_code;
        return 0;
    }
    return PreviousErrorHandler ? PreviousErrorHandler(pDisplay, pEvent) : 0;
}

Display* Connection() {
    static std::once_flag once;
    std::call_once(once, [] {
        OwnConnection = XOpenDisplay(nullptr);
        if (OwnConnection)
            PreviousErrorHandler = XSetErrorHandler(RecordOwnErrors);
    });
    return OwnConnection;
}

} // namespace

namespace wgl_internal {

EGLDisplay X11Display() {
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    std::call_once(once, [] {
        Display* connection = Connection();
        if (!connection)
            return;
        EGLDisplay candidate = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, connection, nullptr);
        if (candidate != EGL_NO_DISPLAY && eglInitialize(candidate, nullptr, nullptr)) {
            display = candidate;
            TerminateAtExit(display);
        }
    });
    if (display == EGL_NO_DISPLAY)
        Fail(ERROR_DC_NOT_FOUND);
    return display;
}

bool QueryX11Window(HWND pWindow, EGLint* pVisualId) {
    Display* connection = Connection();
    if (!connection || pWindow == 0)
        return false;
    XSync(connection, False);
    LastXError = 0;
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(connection, static_cast<Window>(pWindow), &attributes);
    if (!status || LastXError != 0 || !attributes.visual)
        return false;
    *pVisualId = static_cast<EGLint>(XVisualIDFromVisual(attributes.visual));
    return true;
}

EGLSurface CreateX11WindowSurface(EGLDisplay pDisplay, EGLConfig pConfig, HWND pWindow) {
    Window window = static_cast<Window>(pWindow);
    return eglCreatePlatformWindowSurface(pDisplay, pConfig, &window, nullptr);
}

} // namespace wgl_internal

HDC GetDC(HWND pWindow) {
    EGLDisplay display = wgl_internal::X11Display();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    EGLint visual = 0;
    if (!wgl_internal::QueryX11Window(pWindow, &visual))
        return reinterpret_cast<HDC>(wgl_internal::Fail(ERROR_INVALID_WINDOW_HANDLE));
    return wgl_internal::NewWindowDC(display, pWindow, visual);
}

HWND CreateTestWindow(int pWidth, int pHeight) {
    Display* connection = Connection();
    if (!connection)
        return 0;
    const int screen = DefaultScreen(connection);
    Window window = XCreateSimpleWindow(connection, RootWindow(connection, screen), 0, 0,
                                        static_cast<unsigned>(pWidth), static_cast<unsigned>(pHeight), 0,
                                        BlackPixel(connection, screen), BlackPixel(connection, screen));
    XMapWindow(connection, window);
    XSync(connection, False);
    return static_cast<HWND>(window);
}

void DestroyTestWindow(HWND pWindow) {
    Display* connection = Connection();
    if (!connection || pWindow == 0)
        return;
    XDestroyWindow(connection, static_cast<Window>(pWindow));
    XSync(connection, False);
}
