// See glHeadless.h.
#include "gl/glHeadless.h"

#include "platform/Errors.h"

THeadlessGl::THeadlessGl(int pWidth, int pHeight) : Width(pWidth), Height(pHeight) {
    DC = CreateHeadlessDC(pWidth, pHeight);
    if (!DC)
        throw EKerbloomError(std::string("No headless OpenGL: the EGL surfaceless platform is not available (") +
                             SystemErrorText(GetLastError()) + ")");
    // A constructor that throws never has its destructor run, so the handler frees whatever exists
    // by then. RC is still null when CreateWindowContext was the step that failed.
    try {
        RC = CreateWindowContext(DC, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
        MakeContextCurrent(DC, RC, true);
        if (!GlEntryPoints.glGetString || !kgl::glGetString(GL_VERSION))
            throw EKerbloomError("No headless OpenGL: the context does not answer glGetString");
    } catch (const EKerbloomError& e) {
        ReleaseCurrentContext();
        if (RC)
            wglDeleteContext(RC);
        DeleteDC(DC);
        throw EKerbloomError(std::string("No headless OpenGL: ") + e.what());
    }
}

THeadlessGl::~THeadlessGl() {
    // Another context may have become current since construction; it is left alone, and only this
    // object's own one is released before deletion.
    if (wglGetCurrentContext() == RC)
        ReleaseCurrentContext();
    wglDeleteContext(RC);
    DeleteDC(DC);
}
