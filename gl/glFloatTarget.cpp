/*
 * Builds an offscreen square surface whose draws land in an 8-bit and a float colour buffer
 * together. The constructor stores the framebuffer id only after its checks have passed, and that
 * id decides whether the destructor and ReadFloat do anything. ReadFloat binds nothing itself, so
 * the surface must still be bound when it is called.
 */
#include "gl/glFloatTarget.h"

#include "gl/glEntryPoints.h"
#include "platform/gdiplus/LargeBuffer.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

constexpr GLenum kBoth[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};

} // namespace

TFloatTarget::TFloatTarget(int32_t ASize) : Size(ASize) {
    if (ASize <= 0)
        return;
    GLuint framebuffer = 0;
    kgl::glGenFramebuffers(1, &framebuffer);
    kgl::glGenRenderbuffers(3, Buffers);
    // The ids start at zero and an unresolved wrapper writes nothing, so zero means the driver
    // gave none. GL ignores zero ids when deleting, so a partial set can be passed whole.
    if (!framebuffer || !Buffers[0] || !Buffers[1] || !Buffers[2]) {
        kgl::glDeleteFramebuffers(1, &framebuffer);
        kgl::glDeleteRenderbuffers(3, Buffers);
        return;
    }
    const GLenum formats[3] = {GL_RGBA8, GL_RGBA32F, GL_DEPTH_COMPONENT24};
    const GLenum attachments[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_DEPTH_ATTACHMENT};
    kgl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    for (int i = 0; i < 3; ++i) {
        kgl::glBindRenderbuffer(GL_RENDERBUFFER, Buffers[i]);
        kgl::glRenderbufferStorage(GL_RENDERBUFFER, formats[i], ASize, ASize);
        kgl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[i], GL_RENDERBUFFER, Buffers[i]);
    }
    kgl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    kgl::glDrawBuffers(2, kBoth);
    kgl::glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With a float buffer bound, fragments are no longer clamped to 1
    // before blending, and the 8-bit buffer would blend what the pixel
    // buffer's never sees. Each fragment stays within 1 as it was; the
    // float buffer's sums still pass it.
    kgl::glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_TRUE);
    // An unresolved status call returns 0, which is not the complete value, and so fails here too.
    // The error check also catches storage that could not be allocated.
    if (kgl::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || kgl::glGetError() != GL_NO_ERROR) {
        kgl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kgl::glDeleteFramebuffers(1, &framebuffer);
        kgl::glDeleteRenderbuffers(3, Buffers);
        return;
    }
    Framebuffer = framebuffer;
}

TFloatTarget::~TFloatTarget() {
    if (!Framebuffer)
        return;
    // Fixed-only is the setting a GL context starts with.
    kgl::glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FIXED_ONLY);
    kgl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLuint framebuffer = Framebuffer;
    kgl::glDeleteFramebuffers(1, &framebuffer);
    kgl::glDeleteRenderbuffers(3, Buffers);
}

std::vector<float> TFloatTarget::ReadFloat() const {
    std::vector<float> values;
    if (!Framebuffer)
        return values;
    // Four floats a texel: a Size of 256 gives 1024 floats a row and 262144 in all. Widening first
    // keeps the product out of 32-bit arithmetic.
    const size_t row = static_cast<size_t>(Size) * 4;
    try {
        ResizeLarge(values, row * static_cast<size_t>(Size));
    } catch (const std::bad_alloc&) {
        return {};
    }
    kgl::glReadBuffer(GL_COLOR_ATTACHMENT1);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    kgl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    kgl::glReadPixels(0, 0, Size, Size, GL_RGBA, GL_FLOAT, values.data());
    kgl::glReadBuffer(GL_COLOR_ATTACHMENT0);
    // GL counts rows from the bottom.
    for (size_t top = 0, bottom = static_cast<size_t>(Size) - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(values.begin() + static_cast<ptrdiff_t>(top * row),
                         values.begin() + static_cast<ptrdiff_t>((top + 1) * row),
                         values.begin() + static_cast<ptrdiff_t>(bottom * row));
    return values;
}
