// See SmoothPreview.h.
#include "app/SmoothPreview.h"

#include "animation/Animation.h"
#include "animation/SheetFrames.h"
#include "gl/glEntryPoints.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Steps of the blend between two frames: finer than the eye tells apart at
// preview speeds, coarse enough that a frame that stands still reuses its
// image.
constexpr int BlendSteps = 64;

} // namespace

int32_t SmoothPreviewSide(int32_t ACells, int32_t ACellPixels) {
    return std::max<int32_t>(1, std::min({ACellPixels, int32_t(256), int32_t(2048 / std::max(ACells, 1))}));
}

TSmoothPreview::TSmoothPreview() = default;
TSmoothPreview::~TSmoothPreview() = default;

void TSmoothPreview::SetSheet(int32_t ACells, bool AFlip, bool APremultiplied, std::unique_ptr<TSheetMotion> AMotion) {
    Cells = ACells;
    Flip = AFlip;
    Premultiplied = APremultiplied;
    Motion = std::move(AMotion);
    Frames.reset();
    SheetArgb.clear();
    Failed = false;
    ShownKey = -1;
}

bool TSmoothPreview::Prepare(uint32_t AResultTexture) {
    if (Frames)
        return true;
    if (Failed || !Motion || Cells < 1 || AResultTexture == 0)
        return false;
    Failed = true;  // until it has worked
    try {
        // The sheet as the preview shows it: uploaded bottom row first, as
        // B, G, R, A bytes, which are the ARGB values of the read-back
        // bitmap on the little-endian machines we build for.
        kgl::glBindTexture(GL_TEXTURE_2D, AResultTexture);
        GLint width = 0, height = 0;
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        if (width != Motion->Layout.Size || height != Motion->Layout.Size || width < Cells)
            return false;
        const size_t side = size_t(width);
        SheetArgb.resize(side * side);
        kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, SheetArgb.data());
        for (size_t top = 0, bottom = side - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(SheetArgb.begin() + std::ptrdiff_t(top * side), SheetArgb.begin() + std::ptrdiff_t((top + 1) * side),
                             SheetArgb.begin() + std::ptrdiff_t(bottom * side));

        const TMotionField& field = SheetMotionField(*Motion);
        const int32_t cellPixels = width / Cells;
        const int32_t previewSide = SmoothPreviewSide(Cells, cellPixels);
        Frames = std::make_unique<TSheetFrames>(TSheetPixels{SheetArgb.data(), uint32_t(width), uint32_t(width),
                                                             Premultiplied}, Cells,
                                                Flip, previewSide == cellPixels ? 0 : previewSide);
        Frames->SetMotion(field, Motion->Loop, 0);
        // The frame list is no longer needed once the field is made.
        Motion->Frames = {};
        Motion->Textures.clear();
    } catch (const EKerbloomError&) {
        Frames.reset();
        return false;
    } catch (const std::bad_alloc&) {
        Frames.reset();
        return false;
    }
    Failed = false;
    return true;
}

uint32_t TSmoothPreview::TextureAt(float APosition, uint32_t AResultTexture) {
    if (!Prepare(AResultTexture))
        return 0;
    const int count = Frames->CellCount();
    // The plain preview shows frame round(position); here the frame at
    // floor(position) moves on towards the next one. Past the last frame
    // (one frame after a grid change) the first frame stands.
    int cell = 0, step = 0;
    if (APosition >= 0 && APosition < float(count)) {
        const float whole = std::floor(APosition);
        cell = int(whole);
        step = std::clamp(int(std::floor((APosition - whole) * BlendSteps)), 0, BlendSteps - 1);
    }
    const int64_t key = int64_t(cell) * BlendSteps + step;
    if (key == ShownKey && Texture)
        return Texture;
    try {
        Frames->BlendedFrame(cell, float(step) / BlendSteps, Rgba);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!Texture) {
        kgl::glGenTextures(1, &Texture);
        kgl::glBindTexture(GL_TEXTURE_2D, Texture);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    kgl::glBindTexture(GL_TEXTURE_2D, Texture);
    // Rows of 4-byte texels need no padding; GL's default alignment of 4 fits.
    kgl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(Frames->FrameWidth()), GLsizei(Frames->FrameHeight()), 0,
                      GL_RGBA, GL_UNSIGNED_BYTE, Rgba.data());
    ShownKey = key;
    return Texture;
}

const TMotionField* TSmoothPreview::MotionField(bool& ALoop) {
    if (!Motion)
        return nullptr;
    ALoop = Motion->Loop;
    return &SheetMotionField(*Motion);
}

void TSmoothPreview::Release() {
    if (Texture)
        kgl::glDeleteTextures(1, &Texture);
    Texture = 0;
    ShownKey = -1;
}
