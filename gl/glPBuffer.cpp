// TPixelBuffer: see glPBuffer.h. Every WGL function is called through the
// binding's entry table; a step whose function is unresolved fails like a
// step whose call failed.
#include "gl/glPBuffer.h"

namespace {

// Handles are logged as the unsigned numbers they are.
std::string Number(const void* pHandle) { return std::to_string(reinterpret_cast<std::uintptr_t>(pHandle)); }
std::string Number(std::uint32_t pValue) { return std::to_string(pValue); }

} // namespace

// Each step needs the handle from the one before: format, pbuffer, device context, rendering
// context, texture. An early return therefore leaves the remaining members at their initial null
// or 0.
TPixelBuffer::TPixelBuffer(int pWidth, int pHeight, HDC pParentDC, HGLRC pParentRC, bool pMipMap, bool)
    : ParentDC(pParentDC), ParentRC(pParentRC), Width(static_cast<std::uint32_t>(pWidth)),
      Height(static_cast<std::uint32_t>(pHeight)) {
    const TWglEntryPoints& wgl = WglEntryPoints;
    Log.push_back("PixelBuffer->Creating->Width=" + Number(Width) + " Height=" + Number(Height));

    // The format is chosen on the device context that is current now, not on pParentDC, which is
    // kept for Disable.
    HDC currentDC = wgl.wglGetCurrentDC ? wgl.wglGetCurrentDC() : nullptr;
    if (!currentDC) {
        Log.push_back("PixelBuffer->wglGetCurrentDC->Couldn't obtain valid device context");
        return;
    }
    Log.push_back("PixelBuffer->wglGetCurrentDC->Obtained valid DC : " + Number(currentDC));

    // Pairs of attribute and value, ended by a single 0. Double buffering is refused, so drawing
    // lands in the front buffer, the one that Bind and Release name.
    const int formatRequest[] = {WGL_SUPPORT_OPENGL_ARB, 1, WGL_DRAW_TO_PBUFFER_ARB, 1,
                                 WGL_BIND_TO_TEXTURE_RGBA_ARB, 1, WGL_RED_BITS_ARB, 8,
                                 WGL_GREEN_BITS_ARB, 8, WGL_BLUE_BITS_ARB, 8,
                                 WGL_ALPHA_BITS_ARB, 8, WGL_DEPTH_BITS_ARB, 24,
                                 WGL_DOUBLE_BUFFER_ARB, 0, 0};
    // An empty list of float attributes still needs its terminating 0.
    const FLOAT floatRequest[] = {0};
    // Room for 65 candidates, of which only the first is used. Zeroed so that formats[0] has a
    // defined value even when nothing matched.
    int formats[65] = {};
    UINT count = 0;
    if (!wgl.wglChoosePixelFormatARB ||
        !wgl.wglChoosePixelFormatARB(currentDC, formatRequest, floatRequest, 65, formats, &count)) {
        Log.push_back("PixelBuffer->wglChoosePixelFormatARB->No suitable pixelformat found");
        return;
    }
    // A count of 0 goes on with format 0, which the pbuffer step refuses.
    Log.push_back("PixelBuffer->wglChoosePixelFormatARB->" + Number(count) + " suitable pixelformats found");

    const int pbufferAttributes[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB,
                                     WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB,
                                     WGL_MIPMAP_TEXTURE_ARB, pMipMap ? 1 : 0, 0};
    // An unresolved function gives the same null as a refused call, so the one test below covers
    // both.
    Handle = wgl.wglCreatePbufferARB ? wgl.wglCreatePbufferARB(currentDC, formats[0], static_cast<int>(Width),
                                                               static_cast<int>(Height), pbufferAttributes)
                                     : nullptr;
    if (!Handle) {
        Log.push_back("PixelBuffer->wglCreatePBufferARB->Couldn't obtain valid handle");
        return;
    }
    // These stay 0 when the query function is unresolved, so the log can show a received size of 0
    // for a pbuffer that was created.
    int receivedWidth = 0, receivedHeight = 0;
    if (wgl.wglQueryPbufferARB) {
        wgl.wglQueryPbufferARB(Handle, WGL_PBUFFER_WIDTH_ARB, &receivedWidth);
        wgl.wglQueryPbufferARB(Handle, WGL_PBUFFER_HEIGHT_ARB, &receivedHeight);
    }
    Log.push_back("PixelBuffer->wglCreatePBufferARB->PixelBuffer successfully created.Received size : Width=" +
                  Number(static_cast<std::uint32_t>(receivedWidth)) +
                  " Height=" + Number(static_cast<std::uint32_t>(receivedHeight)));

    DC = wgl.wglGetPbufferDCARB ? wgl.wglGetPbufferDCARB(Handle) : nullptr;
    if (!DC) {
        Log.push_back("PixelBuffer->wglGetPBufferDCARB->Couldn't obtain valid DC for PBuffer");
        return;
    }
    Log.push_back("PixelBuffer->wglGetPBufferDCARB->Recieved valid DC for PBuffer : " + Number(DC));

    // The context is made on the pbuffer's own device context, so it matches the format chosen
    // above.
    RC = wgl.wglCreateContext ? wgl.wglCreateContext(DC) : nullptr;
    if (!RC) {
        Log.push_back("PixelBuffer->wglGetPBufferDCARB->Couldn't create rendercontext for PBuffer");
        return;
    }
    Log.push_back("PixelBuffer->wglCreateContext->Created rendercontext for PBuffer : " + Number(RC));

    // The render-to-texture object lives in the context that is current now
    // (the parent's), which the pbuffer context shares from the next step on.
    kgl::glGenTextures(1, &TextureID);
    // The texture stays bound in the current context after construction; a caller that had another
    // one bound must bind it again.
    kgl::glBindTexture(GL_TEXTURE_2D, TextureID);
    kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_LINEAR));
    kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_LINEAR));
    // Has GL rebuild the smaller levels whenever the base level changes. The filter set next
    // samples those levels, and a texture without a full set of them counts as incomplete.
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
    // Replaces the GL_LINEAR set above; this is the minification filter that stays.
    kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_LINEAR_MIPMAP_LINEAR));

    // Sharing has to happen while RC is still fresh: wglShareLists expects the second context to
    // hold no objects of its own, so this comes before any Enable.
    if (wgl.wglShareLists)
        wgl.wglShareLists(ParentRC, RC);
}

// Undoes creation backwards: the context was made on the device context, and that one belongs to
// the pbuffer, which goes last.
TPixelBuffer::~TPixelBuffer() {
    const TWglEntryPoints& wgl = WglEntryPoints;
    if (wgl.wglDeleteContext)
        wgl.wglDeleteContext(RC);
    if (wgl.wglReleasePbufferDCARB)
        wgl.wglReleasePbufferDCARB(Handle, DC);
    if (wgl.wglDestroyPbufferARB)
        wgl.wglDestroyPbufferARB(Handle);
}

// Switches through the table and not through MakeContextCurrent, so the GL entry points stay as
// they were resolved for the earlier context.
void TPixelBuffer::Enable() {
    if (WglEntryPoints.wglMakeCurrent)
        WglEntryPoints.wglMakeCurrent(DC, RC);
}

// Returns to the pair given to the constructor, not to whatever was current before Enable.
void TPixelBuffer::Disable() {
    if (WglEntryPoints.wglMakeCurrent)
        WglEntryPoints.wglMakeCurrent(ParentDC, ParentRC);
}

// The texture is bound first because wglBindTexImageARB attaches the buffer to the texture bound
// at that moment. While attached, the pbuffer must not be drawn into, so call Release before the
// next drawing.
void TPixelBuffer::Bind() {
    kgl::glBindTexture(GL_TEXTURE_2D, TextureID);
    if (WglEntryPoints.wglBindTexImageARB)
        WglEntryPoints.wglBindTexImageARB(Handle, WGL_FRONT_LEFT_ARB);
}

// Detaches the colour buffer only; TextureID itself stays bound to GL_TEXTURE_2D.
void TPixelBuffer::Release() {
    if (WglEntryPoints.wglReleaseTexImageARB)
        WglEntryPoints.wglReleaseTexImageARB(Handle, WGL_FRONT_LEFT_ARB);
}

// A query that fails counts as lost, so false is returned only when the driver has confirmed that
// the contents are intact.
bool TPixelBuffer::IsLost() {
    int lost = 0;
    if (!WglEntryPoints.wglQueryPbufferARB || !WglEntryPoints.wglQueryPbufferARB(Handle, WGL_PBUFFER_LOST_ARB, &lost))
        return true;
    return lost != 0;
}
