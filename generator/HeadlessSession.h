// The GL side of a run without a window, for the command line, the
// generator's tests and the benchmarks: a headless context (see
// gl/glHeadless.h) made the window context of the run, in the GL state the
// window's start-up leaves its own context in. Explosion and TextureManager
// stay the caller's to make and free, before the session ends.
//
// Not supported: two sessions alive at once (there is one window context).
#pragma once

#include "platform/wgl/wgl.h"

#include <memory>

class THeadlessGl;

class THeadlessSession {
public:
    // Throws EKerbloomError when no GL is available.
    explicit THeadlessSession(int pWidth = 256, int pHeight = 256);
    // Leaves no window context behind: WindowDC, WindowRC and MaxTextureSize
    // are cleared before the context goes.
    ~THeadlessSession();
    THeadlessSession(const THeadlessSession&) = delete;
    THeadlessSession& operator=(const THeadlessSession&) = delete;

    HDC DC() const;
    HGLRC RC() const;

private:
    std::unique_ptr<THeadlessGl> FGl;
};
