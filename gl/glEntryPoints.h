// The GL and GLU entry points the system calls, resolved at run time into
// one table (see glMisc.h: LoadGlLibraries, MakeContextCurrent). Code calls
// them through the wrappers in namespace kgl, which do nothing (and return
// zero) while an entry is unresolved, so no call ever goes through a null
// pointer. GL types and constants come from <GL/gl.h>; its prototypes are
// never called directly.
//
// To add an entry point: one line in the list it belongs to. The GL 1.1
// list is taken from the GL library's exports first; the others only
// through wglGetProcAddress (eglGetProcAddress underneath).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// X(return type, name, parameter list, argument list)
#define KB_GL11_ENTRY_POINTS(X)                                                                              \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                           \
    X(void, glBegin, (GLenum mode), (mode))                                                                  \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                               \
    X(void, glBlendFunc, (GLenum s, GLenum d), (s, d))                                                       \
    X(void, glCallLists, (GLsizei n, GLenum type, const GLvoid* lists), (n, type, lists))                    \
    X(void, glClear, (GLbitfield mask), (mask))                                                              \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))                    \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p),                     \
      (size, type, stride, p))                                                                               \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                                         \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                           \
    X(void, glDeleteLists, (GLuint list, GLsizei range), (list, range))                                      \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                            \
    X(void, glDepthFunc, (GLenum func), (func))                                                              \
    X(void, glDepthMask, (GLboolean flag), (flag))                                                           \
    X(void, glDisable, (GLenum cap), (cap))                                                                  \
    X(void, glDisableClientState, (GLenum array), (array))                                                   \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                   \
    X(void, glDrawBuffer, (GLenum mode), (mode))                                                             \
    X(void, glDrawPixels, (GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid* p),              \
      (w, h, format, type, p))                                                                               \
    X(void, glEnable, (GLenum cap), (cap))                                                                   \
    X(void, glEnableClientState, (GLenum array), (array))                                                    \
    X(void, glEnd, (void), ())                                                                               \
    X(void, glFinish, (void), ())                                                                            \
    X(GLuint, glGenLists, (GLsizei range), (range))                                                          \
    X(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))                                     \
    X(GLenum, glGetError, (void), ())                                                                        \
    X(void, glGetFloatv, (GLenum pname, GLfloat* params), (pname, params))                                   \
    X(void, glGetIntegerv, (GLenum pname, GLint* params), (pname, params))                                   \
    X(const GLubyte*, glGetString, (GLenum name), (name))                                                    \
    X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels),        \
      (target, level, format, type, pixels))                                                                 \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params),            \
      (target, level, pname, params))                                                                        \
    X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params))     \
    X(GLboolean, glIsEnabled, (GLenum cap), (cap))                                                           \
    X(GLboolean, glIsTexture, (GLuint texture), (texture))                                                   \
    X(void, glListBase, (GLuint base), (base))                                                               \
    X(void, glLoadIdentity, (void), ())                                                                      \
    X(void, glMatrixMode, (GLenum mode), (mode))                                                             \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),              \
      (l, r, b, t, n, f))                                                                                    \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                      \
    X(void, glPopAttrib, (void), ())                                                                         \
    X(void, glPopMatrix, (void), ())                                                                         \
    X(void, glPushAttrib, (GLbitfield mask), (mask))                                                         \
    X(void, glPushMatrix, (void), ())                                                                        \
    X(void, glRasterPos2i, (GLint x, GLint y), (x, y))                                                       \
    X(void, glReadBuffer, (GLenum mode), (mode))                                                             \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* p),  \
      (x, y, w, h, format, type, p))                                                                         \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))                   \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                          \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                               \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                                                    \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p),                  \
      (size, type, stride, p))                                                                               \
    X(void, glTexImage1D, (GLenum target, GLint level, GLint ifmt, GLsizei w, GLint border, GLenum format,  \
                           GLenum type, const GLvoid* pixels),                                               \
      (target, level, ifmt, w, border, format, type, pixels))                                                \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border,      \
                           GLenum format, GLenum type, const GLvoid* pixels),                                \
      (target, level, ifmt, w, h, border, format, type, pixels))                                             \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))          \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))            \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                      \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                        \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p),                    \
      (size, type, stride, p))                                                                               \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                              \
    X(void, glBitmap, (GLsizei w, GLsizei h, GLfloat xo, GLfloat yo, GLfloat xm, GLfloat ym,                \
                       const GLubyte* bitmap),                                                               \
      (w, h, xo, yo, xm, ym, bitmap))                                                                        \
    X(void, glNewList, (GLuint list, GLenum mode), (list, mode))                                             \
    X(void, glEndList, (void), ())

// Each entry hands X four arguments. The parameter and argument lists keep their own parentheses,
// so the commas inside them do not split a macro argument: glWindowPos2i passes (GLint x, GLint y)
// and (x, y) whole, and an expansion pastes them after a name as they stand. These functions came
// after GL 1.1, so a driver may lack some of them and leave their pointers null; TFloatTarget
// takes the zero ids that result as a surface it cannot make. Lines before the last must end in a
// backslash, and a // comment within the list would swallow the entries after it.
#define KB_GL_EXT_ENTRY_POINTS(X)                                                                            \
    X(void, glTexImage3D, (GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLsizei d,         \
                           GLint border, GLenum format, GLenum type, const GLvoid* pixels),                  \
      (target, level, ifmt, w, h, d, border, format, type, pixels))                                          \
    X(void, glActiveTexture, (GLenum texture), (texture))                                                    \
    X(void, glWindowPos2i, (GLint x, GLint y), (x, y))                                                       \
    X(void, glCompressedTexImage2D, (GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h,         \
                                     GLint border, GLsizei size, const GLvoid* data),                        \
      (target, level, ifmt, w, h, border, size, data))                                                       \
    X(void, glGetCompressedTexImage, (GLenum target, GLint level, GLvoid* img), (target, level, img))         \
    X(void, glGenFramebuffers, (GLsizei n, GLuint* ids), (n, ids))                                           \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* ids), (n, ids))                                  \
    X(void, glBindFramebuffer, (GLenum target, GLuint id), (target, id))                                     \
    X(GLenum, glCheckFramebufferStatus, (GLenum target), (target))                                           \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint* ids), (n, ids))                                          \
    X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* ids), (n, ids))                                 \
    X(void, glBindRenderbuffer, (GLenum target, GLuint id), (target, id))                                    \
    X(void, glRenderbufferStorage, (GLenum target, GLenum ifmt, GLsizei w, GLsizei h), (target, ifmt, w, h)) \
    X(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbtarget, GLuint id),      \
      (target, attachment, rbtarget, id))                                                                    \
    X(void, glDrawBuffers, (GLsizei n, const GLenum* bufs), (n, bufs))                                       \
    X(void, glClampColor, (GLenum target, GLenum clamp), (target, clamp))

// GLU is a library apart from GL, and a list of its own lets code walk these entries with a
// different X. The argument list must repeat the parameter names in their order, because the
// compiler cannot notice a swap between equal types: w and h are both GLint, so writing (target,
// comps, h, w, ...) would still compile and describe a 64 by 32 image as 32 by 64. Both functions
// fill the levels of the texture currently bound to target, so the texture has to be bound before
// the call.
#define KB_GLU_ENTRY_POINTS(X)                                                                               \
    X(GLint, gluBuild1DMipmaps, (GLenum target, GLint comps, GLint w, GLenum format, GLenum type,            \
                                 const void* data),                                                          \
      (target, comps, w, format, type, data))                                                                \
    X(GLint, gluBuild2DMipmaps, (GLenum target, GLint comps, GLint w, GLint h, GLenum format, GLenum type,  \
                                 const void* data),                                                          \
      (target, comps, w, h, format, type, data))

// Holds one function pointer for each list entry, under the GL function's own name, so an entry is
// reached as GlEntryPoints.glClear and no index or order has to be kept in step. The names can
// equal the global prototypes because they are members. The null defaults are constants, so the
// global table is already null before any constructor of a global object runs, and a wrapper
// called that early finds an unresolved entry, not garbage. The table has no lock: it is plain
// data shared by the whole process, so filling it must not overlap with calls from other threads.
struct TGlEntryPoints {
// Turns one entry into a null member pointer and ignores args, which only the wrappers need. For
// example X(GLuint, glGenLists, (GLsizei range), (range)) becomes GLuint(*glGenLists) (GLsizei
// range) = nullptr; with the semicolon coming from the macro, which is why the list lines carry no
// separators. The parentheses around *name matter: without them the text would declare a member
// function returning a pointer. The pointer's type comes from the list's text alone and is not
// compared here with the prototype in the GL header, so a new entry must copy the types exactly.
#define KB_DECLARE_ENTRY(ret, name, params, args) ret(*name) params = nullptr;
    // The list macro receives KB_DECLARE_ENTRY by name and applies it to entry after entry, so the
    // helper must be defined before these lines and may be undefined only after the last of them.
    // The three expansions share one struct, so a function named in two lists would be declared
    // twice and fail to compile. A fourth list would have to be expanded here and again in
    // namespace kgl: left out here, its wrappers would name members that do not exist; left out
    // there, its pointers would have no wrapper.
    KB_GL11_ENTRY_POINTS(KB_DECLARE_ENTRY)
    KB_GL_EXT_ENTRY_POINTS(KB_DECLARE_ENTRY)
    KB_GLU_ENTRY_POINTS(KB_DECLARE_ENTRY)
#undef KB_DECLARE_ENTRY
};

// The process-wide table; filled by glMisc.
extern TGlEntryPoints GlEntryPoints;

namespace kgl {
// For glGenLists this gives a function that returns GLuint 0 while the pointer is null and
// otherwise returns GlEntryPoints.glGenLists(range). The cast lets one text serve all return
// types: static_cast<void>(0) may be returned from a void function where a bare 0 may not, and for
// glGetString the cast yields a null pointer. Only the return value is zeroed. Output parameters
// stay as the caller left them, so callers set them first, as ReadFramebufferToBitmap does with
// its viewport and TFloatTarget with its ids. Being inline, the definitions may appear in many
// source files.
#define KB_DEFINE_WRAPPER(ret, name, params, args)                                                           \
    inline ret name params {                                                                                 \
        if (!GlEntryPoints.name)                                                                             \
            return static_cast<ret>(0);                                                                                  \
        return GlEntryPoints.name args;                                                                      \
    }
// Inside kgl the wrappers can carry the same names as the global prototypes from the GL header
// without clashing. The prefix is therefore what selects the table: kgl::glClear goes through the
// null check, while a plain glClear outside this namespace names the header's prototype and
// bypasses it. A using directive for kgl would make such plain names ambiguous. Each wrapper reads
// its pointer anew at every call, so a table filled or changed later takes effect at once, with
// nothing cached in the callers.
KB_GL11_ENTRY_POINTS(KB_DEFINE_WRAPPER)
KB_GL_EXT_ENTRY_POINTS(KB_DEFINE_WRAPPER)
KB_GLU_ENTRY_POINTS(KB_DEFINE_WRAPPER)
#undef KB_DEFINE_WRAPPER
} // namespace kgl
