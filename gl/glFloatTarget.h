// A surface that keeps light past 1: two colour buffers drawn at once, the
// 8-bit one every sheet is read from and a 32-bit float one beside it, where
// added particles sum without the 8-bit buffer's ceiling. The 8-bit buffer
// blends as the pixel buffer's own, so the sheet read from it is the sheet
// drawn without this surface, but for a rare texel that a software driver,
// blending through its float path with a float buffer bound, rounds one
// step the other way. Runs on the thread on which the context is current.
#pragma once

#include <cstdint>
#include <vector>

class TFloatTarget {
public:
    // Makes the surface, ASize pixels square, with a depth buffer, and
    // binds it for drawing and reading; Ok() is false (and the context's
    // own surface stays bound) when the driver cannot.
    explicit TFloatTarget(int32_t ASize);
    // Binds the context's own surface again and frees the buffers.
    ~TFloatTarget();
    TFloatTarget(const TFloatTarget&) = delete;
    TFloatTarget& operator=(const TFloatTarget&) = delete;

    bool Ok() const { return Framebuffer != 0; }

    // The float buffer as RGBA floats, rows top first; the 8-bit buffer
    // stays the one read from. Empty when not Ok or the memory is short.
    std::vector<float> ReadFloat() const;

private:
    int32_t Size = 0;
    uint32_t Framebuffer = 0;
    uint32_t Buffers[3] = {};  // 8-bit colour, float colour, depth
};
