// The EGL core of the WGL layer: the handle tables, device contexts, pixel
// formats over EGL configs, contexts and their sharing, wglGetProcAddress and
// the last error. The pbuffer extensions live in wgl_pbuffer.cpp; window
// systems only supply displays, windows and window surfaces
// (wgl_surfaceless.cpp, wgl_x11.cpp).
//
// Pixel format n of a device context is EGL config n-1 of its display, in
// eglGetConfigs order. Contexts are created for EGL_OPENGL_API without a
// version or profile, which gives a compatibility-profile context.
//
// Not supported: rendering to a device context from several threads at once
// (the tables are locked, the EGL calls behind them are not serialised
// beyond that), EGL displays other than surfaceless and X11.
#include "platform/wgl/wgl_internal.h"

#include "platform/AsciiText.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using namespace wgl_internal;

namespace {

// A window's pixel format outlives its device contexts, as the platform keeps
// it for the window's life; the surface goes with the last device context so
// that no EGL surface is left on an X window that may be destroyed next.
struct TWindowState {
    EGLDisplay Display = EGL_NO_DISPLAY;
    // The visual the window was created with, as passed to NewWindowDC. ChoosePixelFormat reads 0
    // as "no visual to match".
    EGLint VisualId = 0;
    // Stays set when the last device context goes, so that NewWindowDC can make the surface again
    // with the same format.
    int PixelFormat = 0;
    EGLSurface Surface = EGL_NO_SURFACE;
    // Raised by NewWindowDC and lowered by ReleaseDC, which destroys Surface when the count
    // reaches 0.
    int OpenDCs = 0;
};

// One counter serves device contexts, pbuffers and contexts alike, so a handle of one kind is not
// found in the table of another. Counting starts at 256, which keeps 0 free to mean "no handle".
// The increment is not atomic: take a new handle only with TableLock held.
std::uintptr_t NextHandle = 0x100; // never reused, so stale handles are refused
std::map<std::uintptr_t, TDeviceContext> DeviceContexts;
std::map<HWND, TWindowState> Windows;
std::map<std::uintptr_t, TPbuffer> Pbuffers;
std::map<std::uintptr_t, TContext> Contexts;
// Filled by ConfigsOf on the first question about a display and kept from then on, because pixel
// format numbers are positions in these vectors.
std::map<EGLDisplay, std::vector<EGLConfig>> ConfigCache;

thread_local DWORD LastError = ERROR_SUCCESS;
thread_local HDC CurrentDC = nullptr;
thread_local HGLRC CurrentRC = nullptr;
// Kept beside CurrentDC so that ReleaseCurrent can release the context without looking up a device
// context that may already have left the table.
thread_local EGLDisplay CurrentDisplay = EGL_NO_DISPLAY;

std::uintptr_t Key(const void* pHandle) { return reinterpret_cast<std::uintptr_t>(pHandle); }
template <typename T> T NewHandle() { return reinterpret_cast<T>(NextHandle++); }

} // namespace

namespace wgl_internal {

// Guards the handle tables. It is recursive, so a function holding it may call another that takes
// it again. As a function-local static it is constructed on first use, whichever source file asks
// first.
std::recursive_mutex& TableLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Returns a pointer into the map, or null for an unknown handle. Adding other entries does not
// move a std::map node, so the pointer holds until this very entry is erased; use it only while
// TableLock is held. The same goes for FindContext and FindPbuffer.
TDeviceContext* FindDC(HDC pDC) {
    auto it = DeviceContexts.find(Key(pDC));
    return it == DeviceContexts.end() ? nullptr : &it->second;
}
TContext* FindContext(HGLRC pRC) {
    auto it = Contexts.find(Key(pRC));
    return it == Contexts.end() ? nullptr : &it->second;
}
TPbuffer* FindPbuffer(HPBUFFERARB pPbuffer) {
    auto it = Pbuffers.find(Key(pPbuffer));
    return it == Pbuffers.end() ? nullptr : &it->second;
}

// Several EGL errors share one code, so the way back is not unique: EGL_BAD_CONFIG and
// EGL_BAD_MATCH both become ERROR_INVALID_PIXEL_FORMAT. Codes without a case of their own end up
// as ERROR_INVALID_OPERATION.
DWORD CodeForEglError(EGLint pError) {
    switch (pError) {
    case EGL_SUCCESS: return ERROR_SUCCESS;
    case EGL_BAD_ALLOC: return ERROR_NOT_ENOUGH_MEMORY;
    case EGL_BAD_CONFIG:
    case EGL_BAD_MATCH: return ERROR_INVALID_PIXEL_FORMAT;
    case EGL_BAD_ATTRIBUTE:
    case EGL_BAD_PARAMETER: return ERROR_INVALID_PARAMETER;
    case EGL_BAD_NATIVE_WINDOW: return ERROR_INVALID_WINDOW_HANDLE;
    case EGL_BAD_CONTEXT:
    case EGL_BAD_SURFACE:
    case EGL_BAD_NATIVE_PIXMAP: return ERROR_INVALID_HANDLE;
    case EGL_BAD_DISPLAY:
    case EGL_NOT_INITIALIZED: return ERROR_DC_NOT_FOUND;
    case EGL_BAD_ACCESS: return ERROR_BUSY;
    default: return ERROR_INVALID_OPERATION;
    }
}

// Asks EGL for the number of configs, then for the configs themselves, and caches the vector. An
// empty result is cached as well. The returned reference stays valid because the cache's entries
// are not erased or changed after insertion.
const std::vector<EGLConfig>& ConfigsOf(EGLDisplay pDisplay) {
    auto it = ConfigCache.find(pDisplay);
    if (it != ConfigCache.end())
        return it->second;
    std::vector<EGLConfig> configs;
    EGLint count = 0;
    if (eglGetConfigs(pDisplay, nullptr, 0, &count) && count > 0) {
        configs.resize(static_cast<size_t>(count));
        if (!eglGetConfigs(pDisplay, configs.data(), count, &count))
            count = 0;
        // The second call writes back how many configs it really delivered, so the vector is cut
        // to that number and holds no unset entries.
        configs.resize(static_cast<size_t>(std::max(count, 0)));
    }
    return ConfigCache.emplace(pDisplay, std::move(configs)).first->second;
}

// A failed query reads as 0. Callers that test bits or sizes therefore treat an attribute EGL
// refuses as absent.
EGLint Attrib(EGLDisplay pDisplay, EGLConfig pConfig, EGLint pName) {
    EGLint value = 0;
    if (!eglGetConfigAttrib(pDisplay, pConfig, pName, &value))
        return 0;
    return value;
}

// Both tests matter: a config may support only OpenGL ES, or hold luminance instead of RGB. Such
// configs keep their format number but are passed over by ChoosePixelFormat and refused by
// SetPixelFormat.
bool IsGlRgbaConfig(EGLDisplay pDisplay, EGLConfig pConfig) {
    return (Attrib(pDisplay, pConfig, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) != 0 &&
           Attrib(pDisplay, pConfig, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER;
}

// Turns a 1-based format number into its config: with 40 configs, 1 gives configs[0], 40 gives
// configs[39], and 0 or 41 give null. The lower bound is tested first, so a negative number never
// reaches the cast to size_t.
EGLConfig ConfigOfFormat(EGLDisplay pDisplay, int pFormat) {
    const auto& configs = ConfigsOf(pDisplay);
    if (pFormat < 1 || static_cast<size_t>(pFormat) > configs.size())
        return nullptr;
    return configs[static_cast<size_t>(pFormat - 1)];
}

// Takes no lock itself; the caller must hold TableLock for both the counter and the table.
HDC AddDC(const TDeviceContext& pDC) {
    HDC handle = NewHandle<HDC>();
    DeviceContexts.emplace(Key(handle), pDC);
    return handle;
}

// Erases only the table entry. An EGL surface belonging to it has to be destroyed separately.
void RemoveDC(HDC pDC) { DeviceContexts.erase(Key(pDC)); }

HPBUFFERARB AddPbuffer(const TPbuffer& pPbuffer) {
    HPBUFFERARB handle = NewHandle<HPBUFFERARB>();
    Pbuffers.emplace(Key(handle), pPbuffer);
    return handle;
}

void RemovePbuffer(HPBUFFERARB pPbuffer) { Pbuffers.erase(Key(pPbuffer)); }

// Scores how far a config is from the wanted sizes; lower is better. A missing bit costs 1000 and
// a surplus bit 10, so too much beats too little. Depth and stencil count a tenth: for a wanted
// depth of 24, a 16-bit config adds 8 * 1000 / 10 = 800 and a 32-bit one 8 * 10 / 10 = 8. A single
// missing red bit, at 1000, outweighs both.
long Distance(EGLDisplay pDisplay, EGLConfig pConfig, const TWantedSizes& pWanted) {
    auto cost = [](int have, int want) -> long {
        return have < want ? 1000L * (want - have) : 10L * (have - want);
    };
    long result = cost(Attrib(pDisplay, pConfig, EGL_RED_SIZE), pWanted.Red) +
                  cost(Attrib(pDisplay, pConfig, EGL_GREEN_SIZE), pWanted.Green) +
                  cost(Attrib(pDisplay, pConfig, EGL_BLUE_SIZE), pWanted.Blue) +
                  cost(Attrib(pDisplay, pConfig, EGL_ALPHA_SIZE), pWanted.Alpha) +
                  cost(Attrib(pDisplay, pConfig, EGL_DEPTH_SIZE), pWanted.Depth) / 10 +
                  cost(Attrib(pDisplay, pConfig, EGL_STENCIL_SIZE), pWanted.Stencil) / 10;
    // Configs marked slow or non-conformant lose by 5, less than the 10 of one surplus colour bit,
    // so the caveat mostly decides between configs of equal sizes.
    if (Attrib(pDisplay, pConfig, EGL_CONFIG_CAVEAT) != EGL_NONE)
        result += 5;
    return result;
}

// Releases this thread's current context, whatever display it is on.
void ReleaseCurrent() {
    // EGL_NO_DISPLAY means that nothing was made current through wglMakeCurrent on this thread, so
    // there is nothing to release and only the variables are reset.
    if (CurrentDisplay != EGL_NO_DISPLAY)
        eglMakeCurrent(CurrentDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    CurrentDisplay = EGL_NO_DISPLAY;
    CurrentDC = nullptr;
    CurrentRC = nullptr;
}

namespace {

std::vector<EGLDisplay> DisplaysToTerminate;

// Keeps the driver's libraries mapped once the last display lets go of them.
// The driver leaves a few small blocks behind when it is shut down; the leak
// checker names a block by the library its allocation came from, which it
// can only do while that library is still mapped (tests/lsan.supp names
// the driver).
void KeepDriverLibrariesLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The loader may report an entry without a usable name, such as the main program; the
            // empty string then matches neither test.
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            if (path.ends_with("_dri.so") || path.find("/libgallium") != std::string_view::npos)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            // Returning 0 makes dl_iterate_phdr go on to the next library. RTLD_NOLOAD above keeps
            // dlopen from loading anything new; it only adds the RTLD_NODELETE mark to a library
            // already mapped.
            return 0;
        },
        nullptr);
}

// Runs at process exit, and the order counts. The libraries are pinned before eglTerminate can
// unload them, and this thread's context is released before its display goes, since EGL keeps a
// current context alive until it is released. eglReleaseThread comes last because the calls before
// it still use the thread's EGL state.
void TerminateDisplays() {
    TLock lock(TableLock());
    KeepDriverLibrariesLoaded();
    ReleaseCurrent();
    for (EGLDisplay display : DisplaysToTerminate)
        eglTerminate(display);
    DisplaysToTerminate.clear();
    eglReleaseThread();
}

} // namespace

void TerminateAtExit(EGLDisplay pDisplay) {
    // Besides guarding the list, this call constructs the mutex before atexit registers the
    // handler. Exit work runs in reverse order, so the mutex is still alive when TerminateDisplays
    // locks it.
    TLock lock(TableLock());
    // An empty list means that the handler is not registered yet; later displays only join the
    // list.
    if (DisplaysToTerminate.empty())
        std::atexit(TerminateDisplays);
    if (std::find(DisplaysToTerminate.begin(), DisplaysToTerminate.end(), pDisplay) == DisplaysToTerminate.end())
        DisplaysToTerminate.push_back(pDisplay);
}

} // namespace wgl_internal

namespace {

// Headless device contexts draw to a pbuffer surface too, so they need the same config bit as real
// pbuffers.
EGLint SurfaceBitFor(TDcKind pKind) { return pKind == TDcKind::Window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT; }

// Finds the format where each kind keeps it: a window's in Windows, shared by its device contexts,
// a pbuffer's with the pbuffer, a headless one's in the device context itself. 0 means that none
// is set, or that the pbuffer is gone.
int PixelFormatOf(const TDeviceContext& pDC) {
    switch (pDC.Kind) {
    case TDcKind::Window: return Windows[pDC.Window].PixelFormat;
    case TDcKind::Pbuffer: {
        TPbuffer* pbuffer = FindPbuffer(pDC.Pbuffer);
        return pbuffer ? pbuffer->PixelFormat : 0;
    }
    case TDcKind::Headless: return pDC.PixelFormat;
    }
    return 0;
}

// Mirrors PixelFormatOf. EGL_NO_SURFACE is the normal answer for a window or headless device
// context before SetPixelFormat.
EGLSurface SurfaceOf(const TDeviceContext& pDC) {
    switch (pDC.Kind) {
    case TDcKind::Window: return Windows[pDC.Window].Surface;
    case TDcKind::Pbuffer: {
        TPbuffer* pbuffer = FindPbuffer(pDC.Pbuffer);
        return pbuffer ? pbuffer->Surface : EGL_NO_SURFACE;
    }
    case TDcKind::Headless: return pDC.Surface;
    }
    return EGL_NO_SURFACE;
}

void FillDescriptor(EGLDisplay pDisplay, EGLConfig pConfig, PIXELFORMATDESCRIPTOR* pDescriptor) {
    // Starts zeroed, so the fields not set below, such as accumulation bits and auxiliary buffers,
    // report 0.
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    const EGLint surfaces = Attrib(pDisplay, pConfig, EGL_SURFACE_TYPE);
    if (Attrib(pDisplay, pConfig, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT)
        d.dwFlags |= PFD_SUPPORT_OPENGL;
    if (surfaces & EGL_WINDOW_BIT)
        d.dwFlags |= PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
    if (surfaces & EGL_PBUFFER_BIT)
        d.dwFlags |= PFD_DRAW_TO_BITMAP;
    d.iPixelType = PFD_TYPE_RGBA;
    const int red = Attrib(pDisplay, pConfig, EGL_RED_SIZE), green = Attrib(pDisplay, pConfig, EGL_GREEN_SIZE);
    const int blue = Attrib(pDisplay, pConfig, EGL_BLUE_SIZE), alpha = Attrib(pDisplay, pConfig, EGL_ALPHA_SIZE);
    // Alpha is counted in: an 8/8/8/8 config reports 32 colour bits, an 8/8/8/0 one 24.
    d.cColorBits = static_cast<BYTE>(red + green + blue + alpha);
    d.cRedBits = static_cast<BYTE>(red);
    d.cGreenBits = static_cast<BYTE>(green);
    d.cBlueBits = static_cast<BYTE>(blue);
    d.cAlphaBits = static_cast<BYTE>(alpha);
    // The shifts describe a pixel with blue in the lowest bits, then green, red and alpha. 8/8/8/8
    // gives blue 0, green 8, red 16, alpha 24; 5/6/5 gives green 5 and red 11.
    d.cBlueShift = 0;
    d.cGreenShift = static_cast<BYTE>(blue);
    d.cRedShift = static_cast<BYTE>(blue + green);
    d.cAlphaShift = static_cast<BYTE>(blue + green + red);
    d.cDepthBits = static_cast<BYTE>(Attrib(pDisplay, pConfig, EGL_DEPTH_SIZE));
    d.cStencilBits = static_cast<BYTE>(Attrib(pDisplay, pConfig, EGL_STENCIL_SIZE));
    d.iLayerType = PFD_MAIN_PLANE;
    *pDescriptor = d;
}

} // namespace

// ---- shared with the window systems ---------------------------------------------

namespace wgl_internal {

// Returns 0 so that a caller can record the error and leave in one statement. The 0 serves as a
// false BOOL, as "no format" or, through a cast, as a null handle.
int Fail(DWORD pErrorCode) {
    LastError = pErrorCode;
    return 0;
}

// eglGetError reports on this thread's most recent EGL call and resets the error, so call this
// directly after the failing call, before any other EGL function.
int FailWithEglError() { return Fail(CodeForEglError(eglGetError())); }

HDC NewWindowDC(EGLDisplay pDisplay, HWND pWindow, EGLint pVisualId) {
    TLock lock(TableLock());
    // Creates the entry the first time a window is seen and finds the old one, with its pixel
    // format, afterwards.
    TWindowState& window = Windows[pWindow];
    window.Display = pDisplay;
    window.VisualId = pVisualId;
    // The window had its format set earlier and lost its surface with its last device context.
    // After GetDC, SetPixelFormat and ReleaseDC, the next GetDC comes here and makes the surface
    // anew, so the caller need not set the format again.
    if (window.PixelFormat != 0 && window.Surface == EGL_NO_SURFACE) {
        window.Surface = CreateX11WindowSurface(pDisplay, ConfigOfFormat(pDisplay, window.PixelFormat), pWindow);
        if (window.Surface == EGL_NO_SURFACE)
            return reinterpret_cast<HDC>(FailWithEglError());
    }
    // Counted only once the surface is there; the failure return above leaves neither a count nor
    // a table entry behind.
    ++window.OpenDCs;
    HDC handle = NewHandle<HDC>();
    TDeviceContext dc{TDcKind::Window, pDisplay};
    dc.Window = pWindow;
    DeviceContexts.emplace(Key(handle), dc);
    return handle;
}

HDC NewHeadlessDC(EGLDisplay pDisplay, int pWidth, int pHeight) {
    TLock lock(TableLock());
    HDC handle = NewHandle<HDC>();
    // Only the size is stored here; SetPixelFormat creates the surface, because that needs a
    // config.
    TDeviceContext dc{TDcKind::Headless, pDisplay};
    dc.Width = pWidth;
    dc.Height = pHeight;
    DeviceContexts.emplace(Key(handle), dc);
    return handle;
}

} // namespace wgl_internal

// ---- last error ----------------------------------------------------------------------

void SetLastError(DWORD pErrorCode) { LastError = pErrorCode; }
// Reading does not clear the value, and successful calls in this file do not reset it, so it means
// something only after a call has reported failure.
DWORD GetLastError() { return LastError; }

const char* SystemErrorText(DWORD pErrorCode) {
    switch (pErrorCode) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
    case ERROR_DC_NOT_FOUND: return "Invalid device context (DC) handle.";
    case ERROR_NO_SYSTEM_RESOURCES: return "Insufficient system resources exist to complete the requested service.";
    case ERROR_INVALID_PIXEL_FORMAT: return "The pixel format is invalid.";
    case ERROR_INVALID_OPERATION: return "The operation identifier is not valid.";
    }
    return "Unknown error.";
}

// ---- device contexts ---------------------------------------------------------------

int ReleaseDC(HWND pWindow, HDC pDC) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    // The window must match as well as the handle; otherwise the count of the wrong window would
    // be lowered.
    if (!dc || dc->Kind != TDcKind::Window || dc->Window != pWindow)
        return Fail(ERROR_DC_NOT_FOUND);
    TWindowState& window = Windows[pWindow];
    if (--window.OpenDCs == 0 && window.Surface != EGL_NO_SURFACE) {
        // A surface that is current would live on after eglDestroySurface until it is released, so
        // this thread lets go of it first. The test looks CurrentDC up in the table, which is why
        // the entry is erased only at the end.
        if (CurrentDC && FindDC(CurrentDC) && FindDC(CurrentDC)->Kind == TDcKind::Window &&
            FindDC(CurrentDC)->Window == pWindow)
            ReleaseCurrent();
        eglDestroySurface(window.Display, window.Surface);
        window.Surface = EGL_NO_SURFACE;
    }
    DeviceContexts.erase(Key(pDC));
    return 1;
}

BOOL DeleteDC(HDC pDC) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc || dc->Kind != TDcKind::Headless)
        return Fail(ERROR_INVALID_HANDLE);
    // Released before the surface is destroyed, so that the surface really goes away and CurrentDC
    // does not go on naming a deleted handle.
    if (CurrentDC == pDC)
        ReleaseCurrent();
    if (dc->Surface != EGL_NO_SURFACE)
        eglDestroySurface(dc->Display, dc->Surface);
    DeviceContexts.erase(Key(pDC));
    return 1;
}

DWORD GetObjectType(const void* pHandle) {
    TLock lock(TableLock());
    // The const_cast only makes the types fit: the pointer value is used as a table key and never
    // followed, so any pointer may be passed.
    TDeviceContext* dc = FindDC(static_cast<HDC>(const_cast<void*>(pHandle)));
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    return dc->Kind == TDcKind::Headless ? OBJ_MEMDC : OBJ_DC;
}

// ---- pixel formats -----------------------------------------------------------------

int ChoosePixelFormat(HDC pDC, const PIXELFORMATDESCRIPTOR* pDescriptor) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pDescriptor)
        return Fail(ERROR_INVALID_PARAMETER);
    TWantedSizes wanted;
    // A descriptor of 1 to 16 colour bits asks for 5/6/5. 0 or more than 16 leaves the defaults of
    // TWantedSizes for red, green and blue.
    if (pDescriptor->cColorBits <= 16 && pDescriptor->cColorBits > 0) {
        wanted.Red = 5;
        wanted.Green = 6;
        wanted.Blue = 5;
    }
    wanted.Alpha = pDescriptor->cAlphaBits;
    // 32 colour bits imply an alpha channel even when cAlphaBits is 0; a larger cAlphaBits is
    // kept.
    if (pDescriptor->cColorBits >= 32)
        wanted.Alpha = std::max(wanted.Alpha, 8);
    wanted.Depth = pDescriptor->cDepthBits;
    wanted.Stencil = pDescriptor->cStencilBits;

    // 0 switches the visual test in the loop off, as for pbuffer and headless device contexts.
    const EGLint visual = dc->Kind == TDcKind::Window ? Windows[dc->Window].VisualId : 0;
    const auto& configs = ConfigsOf(dc->Display);
    int best = 0;
    long bestDistance = 0;
    for (size_t i = 0; i < configs.size(); ++i) {
        EGLConfig config = configs[i];
        if (!IsGlRgbaConfig(dc->Display, config) ||
            !(Attrib(dc->Display, config, EGL_SURFACE_TYPE) & SurfaceBitFor(dc->Kind)))
            continue;
        // The visual is a strong preference, not a condition. Lacking all of 8/8/8/8 costs 32000,
        // still far below the 100000 added for a foreign visual, yet if no config has the right
        // visual the nearest other one is returned.
        long distance = Distance(dc->Display, config, wanted);
        // A window surface needs a config of the window's own visual.
        if (visual != 0 && Attrib(dc->Display, config, EGL_NATIVE_VISUAL_ID) != visual)
            distance += 100000;
        // The strict comparison keeps the lowest format number among equal distances. best == 0
        // lets the first usable config in whatever its distance.
        if (best == 0 || distance < bestDistance) {
            best = static_cast<int>(i) + 1;
            bestDistance = distance;
        }
    }
    if (best == 0)
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    return best;
}

BOOL SetPixelFormat(HDC pDC, int pFormat, const PIXELFORMATDESCRIPTOR*) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    // For a window this is the format shared by all its device contexts, so one set through
    // another device context counts here too.
    const int current = PixelFormatOf(*dc);
    if (current != 0)
        return current == pFormat ? 1 : Fail(ERROR_INVALID_PIXEL_FORMAT);
    // The number comes from the caller and need not be one that ChoosePixelFormat returned, so the
    // config is checked again for OpenGL, RGB and the right kind of surface.
    EGLConfig config = ConfigOfFormat(dc->Display, pFormat);
    if (!config || !IsGlRgbaConfig(dc->Display, config) ||
        !(Attrib(dc->Display, config, EGL_SURFACE_TYPE) & SurfaceBitFor(dc->Kind)))
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    if (dc->Kind == TDcKind::Window) {
        TWindowState& window = Windows[dc->Window];
        window.Surface = CreateX11WindowSurface(dc->Display, config, dc->Window);
        if (window.Surface == EGL_NO_SURFACE)
            return FailWithEglError();
        // Stored only after the surface exists. When its creation fails the window still has no
        // format, and another one can be tried.
        window.PixelFormat = pFormat;
        return 1;
    }
    const EGLint size[] = {EGL_WIDTH, dc->Width, EGL_HEIGHT, dc->Height, EGL_NONE};
    // A headless device context gets a pbuffer surface of the size given when it was created.
    // DeleteDC destroys it.
    dc->Surface = eglCreatePbufferSurface(dc->Display, config, size);
    if (dc->Surface == EGL_NO_SURFACE)
        return FailWithEglError();
    dc->PixelFormat = pFormat;
    return 1;
}

int GetPixelFormat(HDC pDC) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    const int format = PixelFormatOf(*dc);
    return format != 0 ? format : Fail(ERROR_INVALID_PIXEL_FORMAT);
}

int DescribePixelFormat(HDC pDC, int pFormat, UINT pBytes, PIXELFORMATDESCRIPTOR* pDescriptor) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    // Counts all configs of the display, including those SetPixelFormat would refuse; a caller
    // walking 1 to count has to check dwFlags.
    const int count = static_cast<int>(ConfigsOf(dc->Display).size());
    // Without a descriptor only the count is wanted, so pFormat is not checked.
    if (!pDescriptor)
        return count;
    EGLConfig config = ConfigOfFormat(dc->Display, pFormat);
    if (!config)
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    if (pBytes < sizeof(PIXELFORMATDESCRIPTOR))
        return Fail(ERROR_INVALID_PARAMETER);
    FillDescriptor(dc->Display, config, pDescriptor);
    return count;
}

BOOL SwapBuffers(HDC pDC) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    if (dc->Kind != TDcKind::Window)
        return 1;
    EGLSurface surface = SurfaceOf(*dc);
    if (surface == EGL_NO_SURFACE)
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    return eglSwapBuffers(dc->Display, surface) ? 1 : FailWithEglError();
}

// ---- rendering contexts -----------------------------------------------------------

HGLRC wglCreateContext(HDC pDC) {
    TLock lock(TableLock());
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return reinterpret_cast<HGLRC>(Fail(ERROR_INVALID_HANDLE));
    // Before SetPixelFormat the format is 0, for which ConfigOfFormat gives null, so the missing
    // format is reported here.
    EGLConfig config = ConfigOfFormat(dc->Display, PixelFormatOf(*dc));
    if (!config)
        return reinterpret_cast<HGLRC>(Fail(ERROR_INVALID_PIXEL_FORMAT));
    // The bound API is a per-thread setting that starts as OpenGL ES, so it is set before each
    // eglCreateContext; without it the new context would be an ES one.
    if (!eglBindAPI(EGL_OPENGL_API))
        return reinterpret_cast<HGLRC>(FailWithEglError());
    EGLContext context = eglCreateContext(dc->Display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT)
        return reinterpret_cast<HGLRC>(FailWithEglError());
    HGLRC handle = NewHandle<HGLRC>();
    // A new context starts with its own handle as ShareGroup, a number no other context can have,
    // so it shares with nobody until wglShareLists changes it.
    Contexts.emplace(Key(handle), TContext{dc->Display, config, context, false, Key(handle)});
    return handle;
}

BOOL wglDeleteContext(HGLRC pRC) {
    TLock lock(TableLock());
    TContext* context = FindContext(pRC);
    if (!context)
        return Fail(ERROR_INVALID_HANDLE);
    // EGL puts off destroying a context that is current, so it is released first; that also clears
    // CurrentRC before the handle becomes invalid.
    if (CurrentRC == pRC)
        ReleaseCurrent();
    eglDestroyContext(context->Display, context->Context);
    Contexts.erase(Key(pRC));
    return 1;
}

BOOL wglMakeCurrent(HDC pDC, HGLRC pRC) {
    TLock lock(TableLock());
    if (!pRC) {
        ReleaseCurrent();
        return 1;
    }
    TDeviceContext* dc = FindDC(pDC);
    TContext* context = FindContext(pRC);
    if (!dc || !context) {
        ReleaseCurrent();
        return Fail(ERROR_INVALID_HANDLE);
    }
    // No surface means that the pixel format was not set; a context of another display cannot be
    // used with this one. Both end in ERROR_INVALID_PIXEL_FORMAT.
    EGLSurface surface = SurfaceOf(*dc);
    if (dc->Display != context->Display || surface == EGL_NO_SURFACE) {
        ReleaseCurrent();
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    }
    // Has to happen while CurrentDisplay still names the old display, since ReleaseCurrent passes
    // that one to EGL.
    if (CurrentDisplay != EGL_NO_DISPLAY && CurrentDisplay != dc->Display)
        ReleaseCurrent();
    // Releasing with EGL_NO_CONTEXT and eglSwapInterval both act on the context of the thread's
    // bound API, so desktop OpenGL must be bound on this thread too, not just on the one that
    // created the context.
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(dc->Display, surface, surface, context->Context)) {
        // The error is read before ReleaseCurrent, whose own EGL call would replace it.
        const int result = FailWithEglError();
        ReleaseCurrent();
        return result;
    }
    // Never reset: from now on the context may hold objects, and wglShareLists refuses to
    // re-create it.
    context->HasBeenCurrent = true;
    // The lookup cannot fail here: SurfaceOf found the same pbuffer above, and the lock has been
    // held since.
    if (dc->Kind == TDcKind::Pbuffer)
        FindPbuffer(dc->Pbuffer)->LastContext = pRC;
    CurrentDisplay = dc->Display;
    CurrentDC = pDC;
    CurrentRC = pRC;
    return 1;
}

// The current handles are thread-local, so neither getter needs the lock.
HDC wglGetCurrentDC() { return CurrentDC; }
HGLRC wglGetCurrentContext() { return CurrentRC; }

BOOL wglShareLists(HGLRC pRC1, HGLRC pRC2) {
    TLock lock(TableLock());
    TContext* parent = FindContext(pRC1);
    TContext* child = FindContext(pRC2);
    if (!parent || !child || parent == child || parent->Display != child->Display)
        return Fail(ERROR_INVALID_HANDLE);
    // Groups are compared, not pairs. If B shares with A (group 0x100) and C then shares with B, C
    // takes 0x100 as well, and asking for A and C succeeds at once.
    if (child->ShareGroup == parent->ShareGroup)
        return 1;
    // Objects made in a context that has been current would be lost.
    if (child->HasBeenCurrent)
        return Fail(ERROR_BUSY);
    eglBindAPI(EGL_OPENGL_API);
    // The replacement is created before the old context is destroyed, so a failure leaves the
    // child usable as it was. The handle stays the same; only the EGL context behind it changes.
    EGLContext shared = eglCreateContext(child->Display, child->Config, parent->Context, nullptr);
    if (shared == EGL_NO_CONTEXT)
        return FailWithEglError();
    eglDestroyContext(child->Display, child->Context);
    child->Context = shared;
    child->ShareGroup = parent->ShareGroup;
    return 1;
}

// ---- WGL extensions ------------------------------------------------------------------

BOOL wglSwapIntervalEXT(int pInterval) {
    TLock lock(TableLock());
    // EGL applies the interval to the surface current on this thread, so without one there is
    // nothing to set.
    if (CurrentDisplay == EGL_NO_DISPLAY)
        return Fail(ERROR_INVALID_OPERATION);
    return eglSwapInterval(CurrentDisplay, pInterval) ? 1 : FailWithEglError();
}

// ---- entry points ---------------------------------------------------------------------

PROC wglGetProcAddress(const char* pName) {
    struct TWglFunction {
        const char* Name;
        const char* Extension;
        PROC Address;
    };
    static const TWglFunction functions[] = {
        {"wglGetExtensionsStringARB", "WGL_ARB_extensions_string", reinterpret_cast<PROC>(&wglGetExtensionsStringARB)},
        {"wglChoosePixelFormatARB", "WGL_ARB_pixel_format", reinterpret_cast<PROC>(&wglChoosePixelFormatARB)},
        {"wglCreatePbufferARB", "WGL_ARB_pbuffer", reinterpret_cast<PROC>(&wglCreatePbufferARB)},
        {"wglGetPbufferDCARB", "WGL_ARB_pbuffer", reinterpret_cast<PROC>(&wglGetPbufferDCARB)},
        {"wglReleasePbufferDCARB", "WGL_ARB_pbuffer", reinterpret_cast<PROC>(&wglReleasePbufferDCARB)},
        {"wglDestroyPbufferARB", "WGL_ARB_pbuffer", reinterpret_cast<PROC>(&wglDestroyPbufferARB)},
        {"wglQueryPbufferARB", "WGL_ARB_pbuffer", reinterpret_cast<PROC>(&wglQueryPbufferARB)},
        {"wglBindTexImageARB", "WGL_ARB_render_texture", reinterpret_cast<PROC>(&wglBindTexImageARB)},
        {"wglReleaseTexImageARB", "WGL_ARB_render_texture", reinterpret_cast<PROC>(&wglReleaseTexImageARB)},
        {"wglSwapIntervalEXT", "WGL_EXT_swap_control", reinterpret_cast<PROC>(&wglSwapIntervalEXT)},
    };
    if (!pName || !CurrentRC) {
        Fail(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (std::strncmp(pName, "wgl", 3) != 0) {
        // For GL names a non-null address does not prove that the driver supports the function;
        // callers still have to check the GL version or extension string.
        PROC address = reinterpret_cast<PROC>(eglGetProcAddress(pName));
        if (!address)
            Fail(ERROR_PROC_NOT_FOUND);
        return address;
    }
    for (const auto& function : functions) {
        if (std::strcmp(pName, function.Name) != 0)
            continue;
        // Asked anew on each call, so the answer follows the current device context and a string
        // set by SetWglExtensionsStringForTesting.
        const char* extensions = wglGetExtensionsStringARB(CurrentDC);
        // The extension-string function itself is how extensions are found.
        if (function.Address == reinterpret_cast<PROC>(&wglGetExtensionsStringARB) ||
            (extensions && ListsWholeName(extensions, function.Extension)))
            return function.Address;
        // The name is known but its extension is not offered here. Names occur once in the table,
        // so the search ends and the call fails like one for an unknown name.
        break;
    }
    Fail(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
