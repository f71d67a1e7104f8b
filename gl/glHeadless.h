// A GL context without a screen, for the tests, the command line and the
// benchmarks: a headless device context (EGL surfaceless, llvmpipe) with an
// offscreen surface, a rendering context made with the window's options
// (double buffering, 32 colour, 24 depth, no stencil, accumulation or
// auxiliary buffers, main plane), current on the constructing thread with
// every entry point resolved. The destructor releases and frees it all.
//
// Not supported: several alive at once on one thread (each makes its own
// context current; the last one constructed wins until it is destroyed).
#pragma once

#include "gl/glMisc.h"

class THeadlessGl {
public:
    // Throws EKerbloomError when no GL is available.
    explicit THeadlessGl(int pWidth = 256, int pHeight = 256);
    ~THeadlessGl();
    THeadlessGl(const THeadlessGl&) = delete;
    THeadlessGl& operator=(const THeadlessGl&) = delete;

    HDC DC = nullptr;
    HGLRC RC = nullptr;
    int Width;
    int Height;
};
