// The EGL core of the WGL layer: the handle tables, pixel formats over EGL
// configs, contexts, pbuffers, the WGL extension string and the last error.
// Window systems only supply displays, windows and window surfaces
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

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace wgl_internal;

namespace {

enum class TDcKind { Window, Pbuffer, Headless };

struct TDeviceContext {
    TDcKind Kind;
    EGLDisplay Display;
    HWND Window = 0;                 // Window kind
    HPBUFFERARB Pbuffer = nullptr;   // Pbuffer kind
    int Width = 0;                   // Headless kind: surface size
    int Height = 0;
    EGLSurface Surface = EGL_NO_SURFACE; // Headless kind, once its format is set
    int PixelFormat = 0;                 // Headless kind
};

// A window's pixel format outlives its device contexts, as the platform keeps
// it for the window's life; the surface goes with the last device context so
// that no EGL surface is left on an X window that may be destroyed next.
struct TWindowState {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLint VisualId = 0;
    int PixelFormat = 0;
    EGLSurface Surface = EGL_NO_SURFACE;
    int OpenDCs = 0;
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

std::recursive_mutex TableLock;
std::uintptr_t NextHandle = 0x100; // never reused, so stale handles are refused
std::map<std::uintptr_t, TDeviceContext> DeviceContexts;
std::map<HWND, TWindowState> Windows;
std::map<std::uintptr_t, TPbuffer> Pbuffers;
std::map<std::uintptr_t, TContext> Contexts;
std::map<EGLDisplay, std::vector<EGLConfig>> ConfigCache;
std::map<std::pair<EGLDisplay, bool>, std::string> ExtensionStrings;
bool ExtensionsInjected = false;
std::string InjectedExtensions;

thread_local DWORD LastError = ERROR_SUCCESS;
thread_local HDC CurrentDC = nullptr;
thread_local HGLRC CurrentRC = nullptr;
thread_local EGLDisplay CurrentDisplay = EGL_NO_DISPLAY;

using TLock = std::lock_guard<std::recursive_mutex>;

// The few GL functions render-to-texture needs, from EGL like every other
// GL entry point of a current context.
struct TGlCopyFunctions {
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void (*PixelStorei)(GLenum, GLint);
    void (*PushClientAttrib)(GLbitfield);
    void (*PopClientAttrib)();
    bool Complete() const { return ReadPixels && TexImage2D && PixelStorei && PushClientAttrib && PopClientAttrib; }
};

TGlCopyFunctions GlCopyFunctions() {
    TGlCopyFunctions f;
    f.ReadPixels = reinterpret_cast<decltype(f.ReadPixels)>(eglGetProcAddress("glReadPixels"));
    f.TexImage2D = reinterpret_cast<decltype(f.TexImage2D)>(eglGetProcAddress("glTexImage2D"));
    f.PixelStorei = reinterpret_cast<decltype(f.PixelStorei)>(eglGetProcAddress("glPixelStorei"));
    f.PushClientAttrib = reinterpret_cast<decltype(f.PushClientAttrib)>(eglGetProcAddress("glPushClientAttrib"));
    f.PopClientAttrib = reinterpret_cast<decltype(f.PopClientAttrib)>(eglGetProcAddress("glPopClientAttrib"));
    return f;
}

std::uintptr_t Key(const void* pHandle) { return reinterpret_cast<std::uintptr_t>(pHandle); }
template <typename T> T NewHandle() { return reinterpret_cast<T>(NextHandle++); }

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
        configs.resize(static_cast<size_t>(std::max(count, 0)));
    }
    return ConfigCache.emplace(pDisplay, std::move(configs)).first->second;
}

EGLint Attrib(EGLDisplay pDisplay, EGLConfig pConfig, EGLint pName) {
    EGLint value = 0;
    if (!eglGetConfigAttrib(pDisplay, pConfig, pName, &value))
        return 0;
    return value;
}

// A config we can draw into with desktop GL in RGBA.
bool IsGlRgbaConfig(EGLDisplay pDisplay, EGLConfig pConfig) {
    return (Attrib(pDisplay, pConfig, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) != 0 &&
           Attrib(pDisplay, pConfig, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER;
}

EGLConfig ConfigOfFormat(EGLDisplay pDisplay, int pFormat) {
    const auto& configs = ConfigsOf(pDisplay);
    if (pFormat < 1 || static_cast<size_t>(pFormat) > configs.size())
        return nullptr;
    return configs[static_cast<size_t>(pFormat - 1)];
}

EGLint SurfaceBitFor(TDcKind pKind) { return pKind == TDcKind::Window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT; }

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

// How far a config is from the sizes asked for: falling short costs much
// more than giving more, so the smallest config that satisfies wins.
struct TWantedSizes {
    int Red = 8, Green = 8, Blue = 8, Alpha = 0, Depth = 0, Stencil = 0;
};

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
    if (Attrib(pDisplay, pConfig, EGL_CONFIG_CAVEAT) != EGL_NONE)
        result += 5;
    return result;
}

// Releases this thread's current context, whatever display it is on.
void ReleaseCurrent() {
    if (CurrentDisplay != EGL_NO_DISPLAY)
        eglMakeCurrent(CurrentDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    CurrentDisplay = EGL_NO_DISPLAY;
    CurrentDC = nullptr;
    CurrentRC = nullptr;
}

bool HasToken(const std::string& pList, const char* pToken) {
    const size_t length = std::strlen(pToken);
    for (size_t at = pList.find(pToken); at != std::string::npos; at = pList.find(pToken, at + 1)) {
        const bool startsName = at == 0 || pList[at - 1] == ' ';
        const bool endsName = at + length == pList.size() || pList[at + length] == ' ';
        if (startsName && endsName)
            return true;
    }
    return false;
}

const std::string& RealExtensions(EGLDisplay pDisplay, bool pWindow) {
    auto key = std::make_pair(pDisplay, pWindow);
    auto it = ExtensionStrings.find(key);
    if (it != ExtensionStrings.end())
        return it->second;
    // Render textures are copies of a pbuffer (see wglBindTexImageARB), so
    // they come with pbuffers.
    bool pbuffers = false;
    for (EGLConfig config : ConfigsOf(pDisplay))
        pbuffers |= IsGlRgbaConfig(pDisplay, config) && (Attrib(pDisplay, config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT);
    std::string text = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
    if (pbuffers)
        text += " WGL_ARB_pbuffer WGL_ARB_render_texture";
    if (pWindow)
        text += " WGL_EXT_swap_control";
    return ExtensionStrings.emplace(key, std::move(text)).first->second;
}

void FillDescriptor(EGLDisplay pDisplay, EGLConfig pConfig, PIXELFORMATDESCRIPTOR* pDescriptor) {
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
    d.cColorBits = static_cast<BYTE>(red + green + blue + alpha);
    d.cRedBits = static_cast<BYTE>(red);
    d.cGreenBits = static_cast<BYTE>(green);
    d.cBlueBits = static_cast<BYTE>(blue);
    d.cAlphaBits = static_cast<BYTE>(alpha);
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

int Fail(DWORD pErrorCode) {
    LastError = pErrorCode;
    return 0;
}

int FailWithEglError() { return Fail(CodeForEglError(eglGetError())); }

HDC NewWindowDC(EGLDisplay pDisplay, HWND pWindow, EGLint pVisualId) {
    TLock lock(TableLock);
    TWindowState& window = Windows[pWindow];
    window.Display = pDisplay;
    window.VisualId = pVisualId;
    if (window.PixelFormat != 0 && window.Surface == EGL_NO_SURFACE) {
        window.Surface = CreateX11WindowSurface(pDisplay, ConfigOfFormat(pDisplay, window.PixelFormat), pWindow);
        if (window.Surface == EGL_NO_SURFACE)
            return reinterpret_cast<HDC>(FailWithEglError());
    }
    ++window.OpenDCs;
    HDC handle = NewHandle<HDC>();
    TDeviceContext dc{TDcKind::Window, pDisplay};
    dc.Window = pWindow;
    DeviceContexts.emplace(Key(handle), dc);
    return handle;
}

HDC NewHeadlessDC(EGLDisplay pDisplay, int pWidth, int pHeight) {
    TLock lock(TableLock);
    HDC handle = NewHandle<HDC>();
    TDeviceContext dc{TDcKind::Headless, pDisplay};
    dc.Width = pWidth;
    dc.Height = pHeight;
    DeviceContexts.emplace(Key(handle), dc);
    return handle;
}

} // namespace wgl_internal

// ---- last error ----------------------------------------------------------------------

void SetLastError(DWORD pErrorCode) { LastError = pErrorCode; }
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
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc || dc->Kind != TDcKind::Window || dc->Window != pWindow)
        return Fail(ERROR_DC_NOT_FOUND);
    TWindowState& window = Windows[pWindow];
    if (--window.OpenDCs == 0 && window.Surface != EGL_NO_SURFACE) {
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
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc || dc->Kind != TDcKind::Headless)
        return Fail(ERROR_INVALID_HANDLE);
    if (CurrentDC == pDC)
        ReleaseCurrent();
    if (dc->Surface != EGL_NO_SURFACE)
        eglDestroySurface(dc->Display, dc->Surface);
    DeviceContexts.erase(Key(pDC));
    return 1;
}

DWORD GetObjectType(const void* pHandle) {
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(static_cast<HDC>(const_cast<void*>(pHandle)));
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    return dc->Kind == TDcKind::Headless ? OBJ_MEMDC : OBJ_DC;
}

// ---- pixel formats -----------------------------------------------------------------

int ChoosePixelFormat(HDC pDC, const PIXELFORMATDESCRIPTOR* pDescriptor) {
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pDescriptor)
        return Fail(ERROR_INVALID_PARAMETER);
    TWantedSizes wanted;
    if (pDescriptor->cColorBits <= 16 && pDescriptor->cColorBits > 0) {
        wanted.Red = 5;
        wanted.Green = 6;
        wanted.Blue = 5;
    }
    wanted.Alpha = pDescriptor->cAlphaBits;
    if (pDescriptor->cColorBits >= 32)
        wanted.Alpha = std::max(wanted.Alpha, 8);
    wanted.Depth = pDescriptor->cDepthBits;
    wanted.Stencil = pDescriptor->cStencilBits;

    const EGLint visual = dc->Kind == TDcKind::Window ? Windows[dc->Window].VisualId : 0;
    const auto& configs = ConfigsOf(dc->Display);
    int best = 0;
    long bestDistance = 0;
    for (size_t i = 0; i < configs.size(); ++i) {
        EGLConfig config = configs[i];
        if (!IsGlRgbaConfig(dc->Display, config) ||
            !(Attrib(dc->Display, config, EGL_SURFACE_TYPE) & SurfaceBitFor(dc->Kind)))
            continue;
        long distance = Distance(dc->Display, config, wanted);
        // A window surface needs a config of the window's own visual.
        if (visual != 0 && Attrib(dc->Display, config, EGL_NATIVE_VISUAL_ID) != visual)
            distance += 100000;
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
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    const int current = PixelFormatOf(*dc);
    if (current != 0)
        return current == pFormat ? 1 : Fail(ERROR_INVALID_PIXEL_FORMAT);
    EGLConfig config = ConfigOfFormat(dc->Display, pFormat);
    if (!config || !IsGlRgbaConfig(dc->Display, config) ||
        !(Attrib(dc->Display, config, EGL_SURFACE_TYPE) & SurfaceBitFor(dc->Kind)))
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    if (dc->Kind == TDcKind::Window) {
        TWindowState& window = Windows[dc->Window];
        window.Surface = CreateX11WindowSurface(dc->Display, config, dc->Window);
        if (window.Surface == EGL_NO_SURFACE)
            return FailWithEglError();
        window.PixelFormat = pFormat;
        return 1;
    }
    const EGLint size[] = {EGL_WIDTH, dc->Width, EGL_HEIGHT, dc->Height, EGL_NONE};
    dc->Surface = eglCreatePbufferSurface(dc->Display, config, size);
    if (dc->Surface == EGL_NO_SURFACE)
        return FailWithEglError();
    dc->PixelFormat = pFormat;
    return 1;
}

int GetPixelFormat(HDC pDC) {
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    const int format = PixelFormatOf(*dc);
    return format != 0 ? format : Fail(ERROR_INVALID_PIXEL_FORMAT);
}

int DescribePixelFormat(HDC pDC, int pFormat, UINT pBytes, PIXELFORMATDESCRIPTOR* pDescriptor) {
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    const int count = static_cast<int>(ConfigsOf(dc->Display).size());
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
    TLock lock(TableLock);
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
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return reinterpret_cast<HGLRC>(Fail(ERROR_INVALID_HANDLE));
    EGLConfig config = ConfigOfFormat(dc->Display, PixelFormatOf(*dc));
    if (!config)
        return reinterpret_cast<HGLRC>(Fail(ERROR_INVALID_PIXEL_FORMAT));
    if (!eglBindAPI(EGL_OPENGL_API))
        return reinterpret_cast<HGLRC>(FailWithEglError());
    EGLContext context = eglCreateContext(dc->Display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT)
        return reinterpret_cast<HGLRC>(FailWithEglError());
    HGLRC handle = NewHandle<HGLRC>();
    Contexts.emplace(Key(handle), TContext{dc->Display, config, context, false, Key(handle)});
    return handle;
}

BOOL wglDeleteContext(HGLRC pRC) {
    TLock lock(TableLock);
    TContext* context = FindContext(pRC);
    if (!context)
        return Fail(ERROR_INVALID_HANDLE);
    if (CurrentRC == pRC)
        ReleaseCurrent();
    eglDestroyContext(context->Display, context->Context);
    Contexts.erase(Key(pRC));
    return 1;
}

BOOL wglMakeCurrent(HDC pDC, HGLRC pRC) {
    TLock lock(TableLock);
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
    EGLSurface surface = SurfaceOf(*dc);
    if (dc->Display != context->Display || surface == EGL_NO_SURFACE) {
        ReleaseCurrent();
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    }
    if (CurrentDisplay != EGL_NO_DISPLAY && CurrentDisplay != dc->Display)
        ReleaseCurrent();
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(dc->Display, surface, surface, context->Context)) {
        const int result = FailWithEglError();
        ReleaseCurrent();
        return result;
    }
    context->HasBeenCurrent = true;
    if (dc->Kind == TDcKind::Pbuffer)
        FindPbuffer(dc->Pbuffer)->LastContext = pRC;
    CurrentDisplay = dc->Display;
    CurrentDC = pDC;
    CurrentRC = pRC;
    return 1;
}

HDC wglGetCurrentDC() { return CurrentDC; }
HGLRC wglGetCurrentContext() { return CurrentRC; }

BOOL wglShareLists(HGLRC pRC1, HGLRC pRC2) {
    TLock lock(TableLock);
    TContext* parent = FindContext(pRC1);
    TContext* child = FindContext(pRC2);
    if (!parent || !child || parent == child || parent->Display != child->Display)
        return Fail(ERROR_INVALID_HANDLE);
    if (child->ShareGroup == parent->ShareGroup)
        return 1;
    // Objects made in a context that has been current would be lost.
    if (child->HasBeenCurrent)
        return Fail(ERROR_BUSY);
    eglBindAPI(EGL_OPENGL_API);
    EGLContext shared = eglCreateContext(child->Display, child->Config, parent->Context, nullptr);
    if (shared == EGL_NO_CONTEXT)
        return FailWithEglError();
    eglDestroyContext(child->Display, child->Context);
    child->Context = shared;
    child->ShareGroup = parent->ShareGroup;
    return 1;
}

// ---- WGL extensions ------------------------------------------------------------------

const char* wglGetExtensionsStringARB(HDC pDC) {
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (ExtensionsInjected)
        return InjectedExtensions.c_str();
    return RealExtensions(dc->Display, dc->Kind == TDcKind::Window).c_str();
}

void SetWglExtensionsStringForTesting(const char* pExtensions) {
    TLock lock(TableLock);
    ExtensionsInjected = pExtensions != nullptr;
    InjectedExtensions = pExtensions ? pExtensions : "";
}

BOOL wglChoosePixelFormatARB(HDC pDC, const int* pAttribs, const FLOAT*, UINT pMaxFormats, int* pFormats,
                             UINT* pNumFormats) {
    TLock lock(TableLock);
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pNumFormats || (pMaxFormats > 0 && !pFormats))
        return Fail(ERROR_INVALID_PARAMETER);

    // Requirements as a bit set of surface kinds, texture bindings and
    // minimum sizes; a request we can never satisfy just matches nothing.
    EGLint surfaceBits = 0;
    bool bindRgba = false, bindRgb = false, impossible = false;
    TWantedSizes wanted{0, 0, 0, 0, 0, 0};
    int colorBits = 0;
    for (const int* a = pAttribs; a && a[0] != 0; a += 2) {
        const int value = a[1];
        switch (a[0]) {
        case WGL_SUPPORT_OPENGL_ARB: impossible |= value == 0; break;
        case WGL_DRAW_TO_WINDOW_ARB: surfaceBits |= value ? EGL_WINDOW_BIT : 0; break;
        case WGL_DRAW_TO_PBUFFER_ARB:
        case WGL_DRAW_TO_BITMAP_ARB: surfaceBits |= value ? EGL_PBUFFER_BIT : 0; break;
        case WGL_BIND_TO_TEXTURE_RGBA_ARB: bindRgba |= value != 0; break;
        case WGL_BIND_TO_TEXTURE_RGB_ARB: bindRgb |= value != 0; break;
        case WGL_DOUBLE_BUFFER_ARB: surfaceBits |= value ? EGL_WINDOW_BIT : 0; break;
        case WGL_PIXEL_TYPE_ARB: impossible |= value != WGL_TYPE_RGBA_ARB; break;
        case WGL_SUPPORT_GDI_ARB:
        case WGL_STEREO_ARB:
        case WGL_AUX_BUFFERS_ARB: impossible |= value != 0; break;
        case WGL_ACCELERATION_ARB: break;
        case WGL_COLOR_BITS_ARB: colorBits = value; break;
        case WGL_RED_BITS_ARB: wanted.Red = value; break;
        case WGL_GREEN_BITS_ARB: wanted.Green = value; break;
        case WGL_BLUE_BITS_ARB: wanted.Blue = value; break;
        case WGL_ALPHA_BITS_ARB: wanted.Alpha = value; break;
        case WGL_DEPTH_BITS_ARB: wanted.Depth = value; break;
        case WGL_STENCIL_BITS_ARB: wanted.Stencil = value; break;
        default: return Fail(ERROR_INVALID_DATA);
        }
    }

    std::vector<std::pair<long, int>> matches;
    const auto& configs = ConfigsOf(dc->Display);
    for (size_t i = 0; i < configs.size() && !impossible; ++i) {
        EGLConfig config = configs[i];
        auto at = [&](EGLint name) { return Attrib(dc->Display, config, name); };
        if (!IsGlRgbaConfig(dc->Display, config) || (at(EGL_SURFACE_TYPE) & surfaceBits) != surfaceBits)
            continue;
        if ((bindRgba || bindRgb) && !(at(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT))
            continue;
        if (bindRgba && at(EGL_ALPHA_SIZE) == 0)
            continue;
        if (at(EGL_RED_SIZE) < wanted.Red || at(EGL_GREEN_SIZE) < wanted.Green || at(EGL_BLUE_SIZE) < wanted.Blue ||
            at(EGL_ALPHA_SIZE) < wanted.Alpha || at(EGL_DEPTH_SIZE) < wanted.Depth ||
            at(EGL_STENCIL_SIZE) < wanted.Stencil || at(EGL_BUFFER_SIZE) < colorBits)
            continue;
        matches.emplace_back(Distance(dc->Display, config, wanted), static_cast<int>(i) + 1);
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const UINT count = std::min<UINT>(pMaxFormats, static_cast<UINT>(matches.size()));
    for (UINT i = 0; i < count; ++i)
        pFormats[i] = matches[i].second;
    *pNumFormats = count;
    return 1;
}

HPBUFFERARB wglCreatePbufferARB(HDC pDC, int pFormat, int pWidth, int pHeight, const int* pAttribs) {
    TLock lock(TableLock);
    auto fail = [](DWORD code) { return reinterpret_cast<HPBUFFERARB>(Fail(code)); };
    TDeviceContext* dc = FindDC(pDC);
    if (!dc)
        return fail(ERROR_INVALID_HANDLE);
    EGLConfig config = ConfigOfFormat(dc->Display, pFormat);
    if (!config || !IsGlRgbaConfig(dc->Display, config) ||
        !(Attrib(dc->Display, config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT))
        return fail(ERROR_INVALID_PIXEL_FORMAT);
    if (pWidth < 1 || pHeight < 1)
        return fail(ERROR_INVALID_DATA);

    EGLint textureFormat = EGL_NO_TEXTURE, textureTarget = EGL_NO_TEXTURE, largest = 0;
    for (const int* a = pAttribs; a && a[0] != 0; a += 2) {
        switch (a[0]) {
        case WGL_TEXTURE_FORMAT_ARB:
            if (a[1] == WGL_TEXTURE_RGBA_ARB)
                textureFormat = EGL_TEXTURE_RGBA;
            else if (a[1] == WGL_TEXTURE_RGB_ARB)
                textureFormat = EGL_TEXTURE_RGB;
            else if (a[1] != WGL_NO_TEXTURE_ARB)
                return fail(ERROR_INVALID_DATA);
            break;
        case WGL_TEXTURE_TARGET_ARB:
            // Only 2-D render textures: EGL binds nothing else.
            if (a[1] == WGL_TEXTURE_2D_ARB)
                textureTarget = EGL_TEXTURE_2D;
            else if (a[1] != WGL_NO_TEXTURE_ARB)
                return fail(ERROR_INVALID_DATA);
            break;
        case WGL_MIPMAP_TEXTURE_ARB: break;
        case WGL_PBUFFER_LARGEST_ARB: largest = a[1] != 0; break;
        default: return fail(ERROR_INVALID_DATA);
        }
    }
    if ((textureFormat == EGL_NO_TEXTURE) != (textureTarget == EGL_NO_TEXTURE))
        return fail(ERROR_INVALID_DATA);
    if (textureFormat == EGL_TEXTURE_RGBA && Attrib(dc->Display, config, EGL_ALPHA_SIZE) == 0)
        return fail(ERROR_INVALID_DATA);

    // The texture attributes stay ours: binding copies (wglBindTexImageARB),
    // and the texture's own GL_GENERATE_MIPMAP makes the mipmaps.
    const EGLint attribs[] = {EGL_WIDTH, pWidth, EGL_HEIGHT, pHeight, EGL_LARGEST_PBUFFER, largest, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(dc->Display, config, attribs);
    if (surface == EGL_NO_SURFACE)
        return fail(CodeForEglError(eglGetError()) == ERROR_NOT_ENOUGH_MEMORY ? ERROR_NO_SYSTEM_RESOURCES
                                                                                : ERROR_INVALID_DATA);
    // Without WGL_PBUFFER_LARGEST_ARB the caller gets its size or nothing.
    EGLint width = 0, height = 0;
    eglQuerySurface(dc->Display, surface, EGL_WIDTH, &width);
    eglQuerySurface(dc->Display, surface, EGL_HEIGHT, &height);
    if (!largest && (width != pWidth || height != pHeight)) {
        eglDestroySurface(dc->Display, surface);
        return fail(ERROR_NO_SYSTEM_RESOURCES);
    }
    HPBUFFERARB handle = NewHandle<HPBUFFERARB>();
    Pbuffers.emplace(Key(handle), TPbuffer{dc->Display, surface, pFormat});
    return handle;
}

HDC wglGetPbufferDCARB(HPBUFFERARB pPbuffer) {
    TLock lock(TableLock);
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return reinterpret_cast<HDC>(Fail(ERROR_INVALID_HANDLE));
    if (!pbuffer->DC) {
        pbuffer->DC = NewHandle<HDC>();
        TDeviceContext dc{TDcKind::Pbuffer, pbuffer->Display};
        dc.Pbuffer = pPbuffer;
        DeviceContexts.emplace(Key(pbuffer->DC), dc);
    }
    return pbuffer->DC;
}

int wglReleasePbufferDCARB(HPBUFFERARB pPbuffer, HDC pDC) {
    TLock lock(TableLock);
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pDC || pbuffer->DC != pDC)
        return Fail(ERROR_DC_NOT_FOUND);
    if (CurrentDC == pDC)
        ReleaseCurrent();
    DeviceContexts.erase(Key(pDC));
    pbuffer->DC = nullptr;
    return 1;
}

BOOL wglDestroyPbufferARB(HPBUFFERARB pPbuffer) {
    TLock lock(TableLock);
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (pbuffer->DC) {
        if (CurrentDC == pbuffer->DC)
            ReleaseCurrent();
        DeviceContexts.erase(Key(pbuffer->DC));
    }
    eglDestroySurface(pbuffer->Display, pbuffer->Surface);
    Pbuffers.erase(Key(pPbuffer));
    return 1;
}

BOOL wglQueryPbufferARB(HPBUFFERARB pPbuffer, int pAttribute, int* pValue) {
    TLock lock(TableLock);
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pValue)
        return Fail(ERROR_INVALID_PARAMETER);
    EGLint value = 0;
    switch (pAttribute) {
    case WGL_PBUFFER_WIDTH_ARB:
        if (!eglQuerySurface(pbuffer->Display, pbuffer->Surface, EGL_WIDTH, &value))
            return FailWithEglError();
        break;
    case WGL_PBUFFER_HEIGHT_ARB:
        if (!eglQuerySurface(pbuffer->Display, pbuffer->Surface, EGL_HEIGHT, &value))
            return FailWithEglError();
        break;
    case WGL_PBUFFER_LOST_ARB:
        // EGL pbuffers keep their contents (no mode switch takes memory away).
        value = 0;
        break;
    default: return Fail(ERROR_INVALID_DATA);
    }
    *pValue = value;
    return 1;
}

// Render-to-texture by copy. Mesa's eglBindTexImage binds a pbuffer's front
// buffer, while desktop GL draws into its back buffer, so binding through EGL
// shows nothing (and leaves the driver in a state that crashes at exit).
// Instead the pbuffer's colour buffer is read with the context last used on
// it and loaded into the texture bound to GL_TEXTURE_2D of the current
// context, mipmaps included when that texture generates them. The texture
// holds what the pbuffer showed at bind time, which is all the extension
// promises for a buffer that is not drawn into while bound.
BOOL wglBindTexImageARB(HPBUFFERARB pPbuffer, int pBuffer) {
    TLock lock(TableLock);
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (pBuffer != WGL_FRONT_LEFT_ARB && pBuffer != WGL_BACK_LEFT_ARB)
        return Fail(ERROR_INVALID_DATA);
    if (pbuffer->BoundToTexture || !CurrentRC)
        return Fail(ERROR_INVALID_OPERATION);
    TContext* target = FindContext(CurrentRC);
    TContext* source = FindContext(pbuffer->LastContext);
    if (!target || target->Display != pbuffer->Display)
        return Fail(ERROR_INVALID_OPERATION);

    TGlCopyFunctions gl = GlCopyFunctions();
    if (!gl.Complete())
        return Fail(ERROR_PROC_NOT_FOUND);
    EGLint width = 0, height = 0;
    eglQuerySurface(pbuffer->Display, pbuffer->Surface, EGL_WIDTH, &width);
    eglQuerySurface(pbuffer->Display, pbuffer->Surface, EGL_HEIGHT, &height);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);

    // Never drawn into (no context was current on it): it shows nothing.
    if (source) {
        EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
        EGLContext current = eglGetCurrentContext();
        if (!eglMakeCurrent(pbuffer->Display, pbuffer->Surface, pbuffer->Surface, source->Context))
            return FailWithEglError();
        gl.PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        gl.PixelStorei(GL_PACK_SKIP_ROWS, 0);
        gl.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
        gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl.PopClientAttrib();
        eglMakeCurrent(pbuffer->Display, draw, read, current);
    }
    gl.PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.PopClientAttrib();
    pbuffer->BoundToTexture = true;
    return 1;
}

BOOL wglReleaseTexImageARB(HPBUFFERARB pPbuffer, int pBuffer) {
    TLock lock(TableLock);
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (pBuffer != WGL_FRONT_LEFT_ARB && pBuffer != WGL_BACK_LEFT_ARB)
        return Fail(ERROR_INVALID_DATA);
    if (!pbuffer->BoundToTexture)
        return Fail(ERROR_INVALID_OPERATION);
    pbuffer->BoundToTexture = false;
    return 1;
}

BOOL wglSwapIntervalEXT(int pInterval) {
    TLock lock(TableLock);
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
        PROC address = reinterpret_cast<PROC>(eglGetProcAddress(pName));
        if (!address)
            Fail(ERROR_PROC_NOT_FOUND);
        return address;
    }
    for (const auto& function : functions) {
        if (std::strcmp(pName, function.Name) != 0)
            continue;
        const char* extensions = wglGetExtensionsStringARB(CurrentDC);
        // The extension-string function itself is how extensions are found.
        if (function.Address == reinterpret_cast<PROC>(&wglGetExtensionsStringARB) ||
            (extensions && HasToken(extensions, function.Extension)))
            return function.Address;
        break;
    }
    Fail(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
