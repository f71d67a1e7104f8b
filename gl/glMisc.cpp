// The GL binding: libraries, window context, activation with entry-point
// resolution, extension checks. See glMisc.h for the contracts.
#include "gl/glMisc.h"

#include "platform/AsciiText.h"
#include "platform/Errors.h"

#include <dlfcn.h>

#include <string_view>
#include <vector>

TWglEntryPoints WglEntryPoints;

namespace {

// The dlopen handles, null while not loaded. GlLibrary also decides whether CreateWindowContext
// has to load the libraries itself, and it is where Resolve looks first.
void* GlLibrary = nullptr;
void* GluLibrary = nullptr;
bool GlLoadFailsForTesting = false;

// The one place where the system's library names meet the libraries of this
// system. The vendor-neutral GL library comes first: it carries no window
// system of its own, which suits contexts made through EGL.
std::vector<std::string> SystemLibraryNames(const std::string& pName) {
    if (EqualsIgnoreAsciiCase(pName, GlLibraryName))
        return {"libOpenGL.so.0", "libGL.so.1"};
    if (EqualsIgnoreAsciiCase(pName, GluLibraryName))
        return {"libGLU.so.1"};
    return {pName};
}

// Returns the first candidate dlopen accepts, so libGL.so.1 is tried only after libOpenGL.so.0 has
// failed. RTLD_NOW makes a library with missing symbols fail here and not at some later call;
// RTLD_LOCAL keeps its symbols out of the lookup for other libraries.
void* OpenLibrary(const std::string& pName) {
    for (const std::string& name : SystemLibraryNames(pName))
        if (void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
    return nullptr;
}

// Takes the library's own export first and asks wglGetProcAddress only for a name not found there.
// When neither knows the name the entry becomes null, replacing whatever an earlier context left
// in it.
template <typename T> void Resolve(T& pEntry, void* pLibrary, const char* pName) {
    void* address = pLibrary ? dlsym(pLibrary, pName) : nullptr;
    if (!address && WglEntryPoints.wglGetProcAddress)
        address = reinterpret_cast<void*>(WglEntryPoints.wglGetProcAddress(pName));
    pEntry = reinterpret_cast<T>(address);
}

// Leaves out the dlsym lookup of Resolve: an exported symbol says nothing about whether the
// current context supports the extension, so wglGetProcAddress alone decides.
template <typename T> void ResolveByProcAddress(T& pEntry, const char* pName) {
    pEntry = WglEntryPoints.wglGetProcAddress ? reinterpret_cast<T>(WglEntryPoints.wglGetProcAddress(pName))
                                              : nullptr;
}

[[noreturn]] void RaiseLastError(const std::string& pWhat) {
    // Read before anything else, so that no call made while building the message can change it;
    // the text and the exception then carry the same code.
    const DWORD code = GetLastError();
    throw EOSError(pWhat + " failed: " + SystemErrorText(code) + " (error " + std::to_string(code) + ")",
                   static_cast<int>(code));
}

} // namespace

bool LoadGlLibraries(const std::string& pGlLibrary, const std::string& pGluLibrary) {
    if (GlLibrary || GluLibrary) {
        // Entries into a library we let go of would dangle.
        GlEntryPoints = TGlEntryPoints{};
        WglEntryPoints = TWglEntryPoints{};
        if (GlLibrary)
            dlclose(GlLibrary);
        if (GluLibrary)
            dlclose(GluLibrary);
        GlLibrary = GluLibrary = nullptr;
    }
    // The two loads are independent: GLU is opened and resolved even when the GL library fails,
    // and the result reports on GL alone.
    GlLibrary = GlLoadFailsForTesting ? nullptr : OpenLibrary(pGlLibrary);
    GluLibrary = OpenLibrary(pGluLibrary);
    if (GlLibrary) {
        // Our WGL layer stands in for the GL library's WGL exports.
        WglEntryPoints.wglCreateContext = &::wglCreateContext;
        WglEntryPoints.wglDeleteContext = &::wglDeleteContext;
        WglEntryPoints.wglMakeCurrent = &::wglMakeCurrent;
        WglEntryPoints.wglGetCurrentDC = &::wglGetCurrentDC;
        WglEntryPoints.wglShareLists = &::wglShareLists;
        WglEntryPoints.wglGetProcAddress = &::wglGetProcAddress;
    } else {
        // dlopen reports through dlerror, not through the platform's last error, so the code is
        // set by hand for callers that ask GetLastError.
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    if (GluLibrary) {
// Expands once for each name in the GLU list; the member's name doubles as the symbol's name. A
// function the library lacks ends up null.
#define KB_RESOLVE_GLU(ret, name, params, args)                                                                 \
    GlEntryPoints.name = reinterpret_cast<decltype(GlEntryPoints.name)>(dlsym(GluLibrary, #name));
        KB_GLU_ENTRY_POINTS(KB_RESOLVE_GLU)
#undef KB_RESOLVE_GLU
    }
    return GlLibrary != nullptr;
}

bool IsGlLibraryLoaded() { return GlLibrary != nullptr; }

// The flag is read only inside LoadGlLibraries, so a library that is already loaded stays in use
// until the next load.
void SetGlLibraryLoadFailsForTesting(bool pFails) { GlLoadFailsForTesting = pFails; }

PIXELFORMATDESCRIPTOR MakePixelFormatDescriptor(DWORD pObjectType, TContextOptions pOptions, int pColorBits,
                                                int pDepthBits, int pStencilBits, int pAccumBits, int pAuxBuffers,
                                                int pLayer) {
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_SUPPORT_OPENGL;
    // Memory and metafile contexts have no window behind them, so they ask for a format that draws
    // to a bitmap; every other kind is treated as a window.
    const bool memoryKind = pObjectType == OBJ_MEMDC || pObjectType == OBJ_METADC || pObjectType == OBJ_ENHMETADC;
    descriptor.dwFlags |= memoryKind ? PFD_DRAW_TO_BITMAP : PFD_DRAW_TO_WINDOW;
    if (pOptions & opDoubleBuffered)
        descriptor.dwFlags |= PFD_DOUBLEBUFFER;
    if (pOptions & opGDI)
        descriptor.dwFlags |= PFD_SUPPORT_GDI;
    if (pOptions & opStereo)
        descriptor.dwFlags |= PFD_STEREO;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    // The descriptor holds these counts in single bytes, so callers must stay within 0 to 255: 256
    // would arrive as 0.
    descriptor.cColorBits = static_cast<BYTE>(pColorBits);
    descriptor.cAccumBits = static_cast<BYTE>(pAccumBits);
    descriptor.cDepthBits = static_cast<BYTE>(pDepthBits);
    descriptor.cStencilBits = static_cast<BYTE>(pStencilBits);
    descriptor.cAuxBuffers = static_cast<BYTE>(pAuxBuffers);
    // Only the sign of pLayer counts: 0 gives the main plane, 1 or 2 the overlay, -1 the underlay.
    descriptor.iLayerType = pLayer == 0 ? PFD_MAIN_PLANE : pLayer > 0 ? PFD_OVERLAY_PLANE : PFD_UNDERLAY_PLANE;
    return descriptor;
}

HGLRC CreateWindowContext(HDC pDC, TContextOptions pOptions, int pColorBits, int pDepthBits, int pStencilBits,
                          int pAccumBits, int pAuxBuffers, int pLayer) {
    // The result is not looked at here, because a failed load leaves wglCreateContext null and
    // that is tested before the context is made.
    if (!GlLibrary)
        LoadGlLibraries(GlLibraryName, GluLibraryName);

    const DWORD kind = GetObjectType(pDC);
    if (kind == 0)
        RaiseLastError("GetObjectType");
    PIXELFORMATDESCRIPTOR descriptor = MakePixelFormatDescriptor(kind, pOptions, pColorBits, pDepthBits,
                                                                 pStencilBits, pAccumBits, pAuxBuffers, pLayer);
    const int format = ChoosePixelFormat(pDC, &descriptor);
    if (format == 0)
        RaiseLastError("ChoosePixelFormat");
    // A window's pixel format can be set only once; one that already has the
    // chosen format is left alone.
    if (format != GetPixelFormat(pDC) && !SetPixelFormat(pDC, format, &descriptor))
        RaiseLastError("SetPixelFormat");
    DescribePixelFormat(pDC, format, sizeof(descriptor), &descriptor);

    if (!WglEntryPoints.wglCreateContext) {
        // No platform call has failed at this point, so the last error could be a stale one.
        // Setting it first makes RaiseLastError name the missing library.
        SetLastError(ERROR_MOD_NOT_FOUND);
        RaiseLastError("wglCreateContext (no OpenGL library)");
    }
    HGLRC context = WglEntryPoints.wglCreateContext(pDC);
    if (!context)
        RaiseLastError("wglCreateContext");
    return context;
}

void MakeContextCurrent(HDC pDC, HGLRC pRC, bool pResolveEntryPoints) {
    // Null handles would tell wglMakeCurrent to release the current context, so they are refused
    // here; ReleaseCurrentContext is the call for that.
    if (!pDC || !pRC) {
        SetLastError(ERROR_INVALID_HANDLE);
        RaiseLastError("MakeContextCurrent");
    }
    if (!WglEntryPoints.wglMakeCurrent) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        RaiseLastError("wglMakeCurrent (no OpenGL library)");
    }
    // Must come before the resolving below, since wglGetProcAddress answers for the context that
    // is current. Callers that pass false keep the entries of an earlier call.
    WglEntryPoints.wglMakeCurrent(pDC, pRC);
    if (!pResolveEntryPoints)
        return;
// The GL 1.1 functions are ordinary library exports, hence Resolve with its dlsym lookup; the
// extension lists after it go through wglGetProcAddress only.
#define KB_RESOLVE_GL11(ret, name, params, args) Resolve(GlEntryPoints.name, GlLibrary, #name);
    KB_GL11_ENTRY_POINTS(KB_RESOLVE_GL11)
#undef KB_RESOLVE_GL11
#define KB_RESOLVE_EXT(ret, name, params, args) ResolveByProcAddress(GlEntryPoints.name, #name);
    KB_GL_EXT_ENTRY_POINTS(KB_RESOLVE_EXT)
#undef KB_RESOLVE_EXT
    ResolveByProcAddress(WglEntryPoints.wglGetExtensionsStringARB, "wglGetExtensionsStringARB");
    ResolveByProcAddress(WglEntryPoints.wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
    ResolveByProcAddress(WglEntryPoints.wglCreatePbufferARB, "wglCreatePbufferARB");
    ResolveByProcAddress(WglEntryPoints.wglGetPbufferDCARB, "wglGetPbufferDCARB");
    ResolveByProcAddress(WglEntryPoints.wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
    ResolveByProcAddress(WglEntryPoints.wglDestroyPbufferARB, "wglDestroyPbufferARB");
    ResolveByProcAddress(WglEntryPoints.wglQueryPbufferARB, "wglQueryPbufferARB");
    ResolveByProcAddress(WglEntryPoints.wglBindTexImageARB, "wglBindTexImageARB");
    ResolveByProcAddress(WglEntryPoints.wglReleaseTexImageARB, "wglReleaseTexImageARB");
    ResolveByProcAddress(WglEntryPoints.wglSwapIntervalEXT, "wglSwapIntervalEXT");
}

// Calls the platform function directly and not through WglEntryPoints, so it also works while that
// table is empty, before a load or after a failed one.
void ReleaseCurrentContext() { ::wglMakeCurrent(nullptr, nullptr); }

bool ExtensionListContains(const char* pExtensions, const std::string& pExtension) {
    const std::string_view list = pExtensions ? pExtensions : "";
    if (!pExtension.empty())
        return ListsWholeName(list, pExtension);
    // Only the empty name tells the fixed list of 512 entries from a plain
    // search: it matches an empty entry, which a space at the start or two
    // in a row put into the list, and which every unfilled entry is.
    size_t names = 0;
    // Counts a name at each space that ends one, and stops early at the first empty entry. A null
    // or empty list leaves the count at 0, so the empty name is found.
    for (size_t at = 0; at < list.size(); ++at)
        if (list[at] == ' ') {
            if (at == 0 || list[at - 1] == ' ')
                return true;
            ++names;
        }
    // The last name has no space after it unless the string ends in one: "A B" has one space and
    // gets its second name here, while "A B " has already counted both.
    if (!list.empty() && list.back() != ' ')
        ++names;
    // With 511 names one entry of the fixed list is still unfilled and matches the empty name;
    // with 512 none is left.
    return names < 512;
}

bool IsGlExtensionSupported(const std::string& pExtension) {
    // Needs a current context. A null answer is passed on and counts as an empty list.
    const GLubyte* extensions = kgl::glGetString(GL_EXTENSIONS);
    return ExtensionListContains(reinterpret_cast<const char*>(extensions), pExtension);
}

bool IsWglExtensionSupported(const std::string& pExtension) {
    // This entry is filled only by MakeContextCurrent with resolving asked for, so loading the
    // libraries alone is not enough to get past this test.
    if (!WglEntryPoints.wglGetExtensionsStringARB) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        RaiseLastError("wglGetExtensionsStringARB");
    }
    HDC dc = WglEntryPoints.wglGetCurrentDC ? WglEntryPoints.wglGetCurrentDC() : nullptr;
    return ExtensionListContains(WglEntryPoints.wglGetExtensionsStringARB(dc), pExtension);
}
