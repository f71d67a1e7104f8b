// The preview's smooth animation: the last sheet's frames blended along its
// motion vectors on the CPU, at a size a preview square needs, and shown
// through one GL texture of its own. Blending on the CPU keeps the preview
// on the fixed-function pipeline the rest of it uses, which software GL
// draws at any panel size.
//
// The first image after a new sheet reads the sheet back from its texture
// and computes the motion field, which takes a moment; later images blend
// two small cells.
#pragma once

#include "generator/SpriteSheetGenerator.h"

#include <cstdint>
#include <memory>
#include <vector>

class TGpBitmap;
class TSheetFrames;

class TSmoothPreview {
public:
    TSmoothPreview();
    ~TSmoothPreview();
    TSmoothPreview(const TSmoothPreview&) = delete;
    TSmoothPreview& operator=(const TSmoothPreview&) = delete;

    // A new sheet: its grid, its frame order, whether its pixels hold
    // premultiplied colour, and its motion (null for none). The images of
    // the sheet before are dropped.
    void SetSheet(int32_t ACells, bool AFlip, bool APremultiplied, std::unique_ptr<TSheetMotion> AMotion);

    // The GL texture showing the animation at APosition (in frames, as the
    // preview counts them), its rows top first, or 0 when there is no smooth
    // image to show (no sheet with motion, or one that does not fit the
    // texture AResultTexture). Needs the window context current.
    uint32_t TextureAt(float APosition, uint32_t AResultTexture);

    // The sheet's motion field (computed now if need be) and whether it
    // loops, or null without a sheet with motion.
    const TMotionField* MotionField(bool& ALoop);

    // Deletes the GL texture; the window context must be current.
    void Release();

private:
    bool Prepare(uint32_t AResultTexture);

    int32_t Cells = 0;
    bool Flip = false;
    bool Premultiplied = false;
    std::unique_ptr<TSheetMotion> Motion;
    std::vector<uint32_t> SheetArgb;
    std::unique_ptr<TSheetFrames> Frames;
    bool Failed = false;
    uint32_t Texture = 0;
    int64_t ShownKey = -1;
    std::vector<uint8_t> Rgba;
};

// The longest side a preview image is blended at, for a grid of ACells
// cells per side with ACellPixels pixels a cell: the cell's own size, at
// most 256 and at most 2048 / ACells. A preview square shows little more,
// and the blend's cost grows with the square of the side.
int32_t SmoothPreviewSide(int32_t ACells, int32_t ACellPixels);
