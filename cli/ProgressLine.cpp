/*
 * Words a run's progress from its counts and elapsed time alone, keeping nothing between calls.
 */
#include "cli/ProgressLine.h"

std::string SheetProgressText(int32_t AFramesDrawn, int32_t AFrames, std::chrono::steady_clock::duration AElapsed) {
    // 999 ms still gives nothing; exactly 1000 ms gives a line.
    if (AElapsed < ProgressDelay)
        return {};
    if (AFramesDrawn >= AFrames)
        return "writing";
    return std::to_string(AFramesDrawn) + " of " + std::to_string(AFrames) + " frames drawn";
}

std::string SimulationProgressText(int32_t ASteps, int32_t AOfSteps, std::chrono::steady_clock::duration AElapsed) {
    if (AElapsed < ProgressDelay)
        return {};
    // Step 50 of 50 still reads as a count, since drawing follows, not writing.
    return std::to_string(ASteps) + " of " + std::to_string(AOfSteps) + " simulation steps";
}
