#include "app/PreviewMath.h"

#include <cmath>

TPreviewQuad SheetQuad(uint8_t AFlipPreview) {
    return AFlipPreview == 0 ? TPreviewQuad{0.2f, 0.8f} : TPreviewQuad{0.8f, 0.2f};
}

TPreviewQuad AnimationQuad(uint8_t AFlipPreview) {
    return AFlipPreview == 0 ? TPreviewQuad{0.0f, 0.2f} : TPreviewQuad{0.0f, 0.8f};
}

TPreviewCell SelectPreviewCell(float APreviewFrame, uint8_t AGridMaxIndex) {
    const int n = AGridMaxIndex + 1;
    const float step = 1.0f / static_cast<float>(n);
    // nearbyint follows the current rounding mode, which stays at "to
    // nearest, halves to even" for the whole run.
    const double k = std::nearbyint(static_cast<double>(APreviewFrame));
    float s = 0.0f;
    float t = 1.0f;
    double i = 0;
    // n is a power of two, so every sum below is exact; the walk ends at the
    // latest after n*n cells, whatever k is.
    do {
        s += step;
        if (s > 1.0f - step) {
            s = 0.0f;
            t -= step;
        }
        i += 1;
    } while (!(t - step < 0.0f) && i != k);
    return {s, t, step};
}

float PreviewSpeed(uint8_t AGridMaxIndex) {
    const TGridSize* grid = GridSizeOfCells(AGridMaxIndex + 1);
    return grid ? grid->PreviewSpeed : 0.0f;
}

float AdvancePreviewFrame(float APreviewFrame, float ATimeFactor, uint8_t AGridMaxIndex) {
    float frame = APreviewFrame + ATimeFactor * PreviewSpeed(AGridMaxIndex);
    const int n = AGridMaxIndex + 1;
    if (frame > static_cast<float>(n * n))
        frame = 0.0f;
    return frame;
}

float MeasuredTimeFactor(int64_t ATicks, int64_t AFrequency, uint16_t AExplosionType) {
    float seconds = static_cast<float>(static_cast<double>(ATicks) / static_cast<double>(AFrequency));
    if (AExplosionType != 0)
        seconds *= SlowTypeTimeFactor;
    return seconds;
}
