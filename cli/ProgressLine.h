// What kerbloom-cli's progress line on a terminal says about one sheet: the
// frames drawn of all, then "writing". A sheet that is done within
// ProgressDelay shows nothing, so quick runs keep a quiet terminal. Pure:
// the caller measures the time and prints.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

inline constexpr std::chrono::milliseconds ProgressDelay{1000};

// The line AElapsed after the sheet was started, with AFramesDrawn of its
// AFrames drawn (equal once the drawing is done and the files are written);
// empty while nothing is to be shown yet.
std::string SheetProgressText(int32_t AFramesDrawn, int32_t AFrames, std::chrono::steady_clock::duration AElapsed);

// The same while a simulation runs before the frames are drawn (the
// volumetric type's gas): its steps done of all.
std::string SimulationProgressText(int32_t ASteps, int32_t AOfSteps, std::chrono::steady_clock::duration AElapsed);
