/*
 * Sets up the current context as UseAsWindowContext does, but returns the limit instead of storing
 * it globally.
 */
#include "generator/SheetContext.h"

#include "gl/glEntryPoints.h"

int32_t PrepareSheetContext() {
    GLint maxSize = 0;
    kgl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    kgl::glEnable(GL_DEPTH_TEST);
    kgl::glDepthFunc(GL_LESS);
    kgl::glClearColor(0, 0, 0, 0);
    return maxSize;
}
