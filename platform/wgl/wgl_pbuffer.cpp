// The WGL extensions behind the offscreen pixel buffer on EGL: the extension
// string, WGL_ARB_pixel_format, WGL_ARB_pbuffer and WGL_ARB_render_texture.
// Pbuffers are EGL pbuffer surfaces on the display of the device context
// they are created from, so their contexts can share with that display's
// contexts (EGL shares only within a display).
//
// Not supported: cube-map and 1-D render textures, binding a pbuffer while
// drawing into it (the texture is a copy made at bind time), float pixel
// formats (the float attribute list is ignored).
#include "platform/wgl/wgl_internal.h"

#include "platform/gdiplus/LargeBuffer.h"

#include <GL/gl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace wgl_internal;

namespace {

std::map<std::pair<EGLDisplay, bool>, std::string> ExtensionStrings;
bool ExtensionsInjected = false;
std::string InjectedExtensions;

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

// The pbuffer a render-texture call names, with one of its colour buffers;
// null (and the last error set) when the call names no pbuffer or buffer.
// The caller holds the table lock.
TPbuffer* RenderTexturePbuffer(HPBUFFERARB pPbuffer, int pBuffer) {
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        Fail(ERROR_INVALID_HANDLE);
    else if (pBuffer != WGL_FRONT_LEFT_ARB && pBuffer != WGL_BACK_LEFT_ARB)
        Fail(ERROR_INVALID_DATA);
    else
        return pbuffer;
    return nullptr;
}

} // namespace

const char* wglGetExtensionsStringARB(HDC pDC) {
    TLock lock(TableLock());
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
    TLock lock(TableLock());
    ExtensionsInjected = pExtensions != nullptr;
    InjectedExtensions = pExtensions ? pExtensions : "";
}

BOOL wglChoosePixelFormatARB(HDC pDC, const int* pAttribs, const FLOAT*, UINT pMaxFormats, int* pFormats,
                             UINT* pNumFormats) {
    TLock lock(TableLock());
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
    TLock lock(TableLock());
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
    return AddPbuffer(TPbuffer{dc->Display, surface, pFormat});
}

HDC wglGetPbufferDCARB(HPBUFFERARB pPbuffer) {
    TLock lock(TableLock());
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return reinterpret_cast<HDC>(Fail(ERROR_INVALID_HANDLE));
    if (!pbuffer->DC) {
        TDeviceContext dc{TDcKind::Pbuffer, pbuffer->Display};
        dc.Pbuffer = pPbuffer;
        pbuffer->DC = AddDC(dc);
    }
    return pbuffer->DC;
}

int wglReleasePbufferDCARB(HPBUFFERARB pPbuffer, HDC pDC) {
    TLock lock(TableLock());
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pDC || pbuffer->DC != pDC)
        return Fail(ERROR_DC_NOT_FOUND);
    if (wglGetCurrentDC() == pDC)
        ReleaseCurrent();
    RemoveDC(pDC);
    pbuffer->DC = nullptr;
    return 1;
}

BOOL wglDestroyPbufferARB(HPBUFFERARB pPbuffer) {
    TLock lock(TableLock());
    TPbuffer* pbuffer = FindPbuffer(pPbuffer);
    if (!pbuffer)
        return Fail(ERROR_INVALID_HANDLE);
    if (pbuffer->DC) {
        if (wglGetCurrentDC() == pbuffer->DC)
            ReleaseCurrent();
        RemoveDC(pbuffer->DC);
    }
    eglDestroySurface(pbuffer->Display, pbuffer->Surface);
    RemovePbuffer(pPbuffer);
    return 1;
}

BOOL wglQueryPbufferARB(HPBUFFERARB pPbuffer, int pAttribute, int* pValue) {
    TLock lock(TableLock());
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
    TLock lock(TableLock());
    TPbuffer* pbuffer = RenderTexturePbuffer(pPbuffer, pBuffer);
    if (!pbuffer)
        return 0;
    if (pbuffer->BoundToTexture || !wglGetCurrentContext())
        return Fail(ERROR_INVALID_OPERATION);
    TContext* target = FindContext(wglGetCurrentContext());
    TContext* source = FindContext(pbuffer->LastContext);
    if (!target || target->Display != pbuffer->Display)
        return Fail(ERROR_INVALID_OPERATION);

    TGlCopyFunctions gl = GlCopyFunctions();
    if (!gl.Complete())
        return Fail(ERROR_PROC_NOT_FOUND);
    EGLint width = 0, height = 0;
    eglQuerySurface(pbuffer->Display, pbuffer->Surface, EGL_WIDTH, &width);
    eglQuerySurface(pbuffer->Display, pbuffer->Surface, EGL_HEIGHT, &height);
    std::vector<unsigned char> pixels;
    ResizeLarge(pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);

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
    TLock lock(TableLock());
    TPbuffer* pbuffer = RenderTexturePbuffer(pPbuffer, pBuffer);
    if (!pbuffer)
        return 0;
    if (!pbuffer->BoundToTexture)
        return Fail(ERROR_INVALID_OPERATION);
    pbuffer->BoundToTexture = false;
    return 1;
}

