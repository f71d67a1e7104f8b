// TPixelBuffer: an offscreen WGL pbuffer with a rendering context of its
// own, of exactly the requested size, RGBA 8 bits per channel with a 24-bit
// depth buffer, single-buffered, sharing texture objects and display lists
// with the parent (window) context. The sprite-sheet generator draws a sheet
// into it and reads it back.
//
// Creation never throws: each step appends a line to Log, a failing step
// ends creation and leaves the handles of the later steps 0, which is how
// the caller finds out. Enable/Disable/Bind/Release check nothing.
//
// Not supported: cube-map pbuffers (pCubeMap is accepted and ignored; the
// pbuffer is always a 2-D RGBA render texture); an owning component (the
// object is always created without one and freed by its creator).
#pragma once

#include "gl/glMisc.h"

#include <cstdint>
#include <string>
#include <vector>

class TPixelBuffer {
public:
    // Needs a current context (its device context chooses the format and
    // creates the pbuffer); the texture object is generated in that context.
    TPixelBuffer(int pWidth, int pHeight, HDC pParentDC, HGLRC pParentRC, bool pMipMap = false,
                 bool pCubeMap = false);
    // Deletes the context, releases the pbuffer's device context and destroys
    // the pbuffer, whichever of them exist. Does not delete TextureID and does
    // not switch contexts; call Disable first so that the parent is current.
    ~TPixelBuffer();
    TPixelBuffer(const TPixelBuffer&) = delete;
    TPixelBuffer& operator=(const TPixelBuffer&) = delete;

    // Makes the pbuffer's context current: later GL calls draw into it.
    void Enable();
    // Makes the parent context current again.
    void Disable();
    // Binds the pbuffer's colour buffer as the image of TextureID in the
    // current context; Release undoes it.
    void Bind();
    void Release();
    // True when the pbuffer's contents were lost, or it cannot be asked.
    bool IsLost();

    std::vector<std::string> Log;
    HDC DC = nullptr;
    HGLRC RC = nullptr;
    HDC ParentDC;
    HGLRC ParentRC;
    HPBUFFERARB Handle = nullptr;
    // The requested size; the size the driver gave is only logged.
    std::uint32_t Width;
    std::uint32_t Height;
    GLuint TextureID = 0;
};
