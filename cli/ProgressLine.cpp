#include "cli/ProgressLine.h"

std::string SheetProgressText(int32_t AFramesDrawn, int32_t AFrames, std::chrono::steady_clock::duration AElapsed) {
    if (AElapsed < ProgressDelay)
        return {};
    if (AFramesDrawn >= AFrames)
        return "writing";
    return std::to_string(AFramesDrawn) + " of " + std::to_string(AFrames) + " frames drawn";
}
