// GL side of the reader tests: one headless context for a whole suite, a
// count of the textures that exist to see that a failed load left none
// behind, and the bound texture's level 0 read back as R, G, B, A, bottom
// row first.
#pragma once

#include "gl/glEntryPoints.h"
#include "gl/glHeadless.h"
#include "textures/TextureUpload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace readerfixtures {

// Whether a call creates a texture and keeps it: the names GL handed out
// while it ran (between two probe names) must all be gone again.
class TNoTextureLeft {
public:
    TNoTextureLeft() : Before(Probe()) {}
    ::testing::AssertionResult Check() const {
        const GLuint after = Probe();
        for (GLuint name = Before + 1; name < after; ++name)
            if (kgl::glIsTexture(name))
                return ::testing::AssertionFailure() << "texture " << name << " was left behind";
        return ::testing::AssertionSuccess();
    }

private:
    static GLuint Probe() {
        GLuint name = 0;
        kgl::glGenTextures(1, &name);
        kgl::glDeleteTextures(1, &name);
        return name;
    }
    GLuint Before;
};

class ReaderGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Gl = std::make_unique<THeadlessGl>(16, 16); }
    static void TearDownTestSuite() { Gl.reset(); }

    static GLint Bound2D() {
        GLint name = 0;
        kgl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }

    static GLint Level0(GLenum pname) {
        GLint value = -1;
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &value);
        return value;
    }

    static std::vector<uint8_t> Level0Rgba(uint32_t width, uint32_t height) {
        std::vector<uint8_t> texels(size_t{width} * height * 4, 0xCD);
        kgl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
        kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return texels;
    }

    static inline std::unique_ptr<THeadlessGl> Gl;
};

// Channels equal within tolerance; names the first texel that differs.
inline ::testing::AssertionResult TexelsMatch(const std::vector<uint8_t>& actual,
                                              const std::vector<uint8_t>& expected, int tolerance) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance)
            return ::testing::AssertionFailure() << "texel " << i / 4 << " channel " << i % 4 << ": "
                                                 << int(actual[i]) << ", expected " << int(expected[i]);
    return ::testing::AssertionSuccess();
}

// count copies of one R, G, B, A texel.
inline std::vector<uint8_t> Texels(std::vector<uint8_t> rgba, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace readerfixtures
