// The progress line of a single sheet: quiet for a quick sheet, then the
// frames drawn of all, then "writing".
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLineTest, SaysNothingForASecondThenCountsFramesThenWriting) {
    using std::chrono::milliseconds;
    struct TCase {
        int32_t Drawn, Frames;
        milliseconds Elapsed;
        const char* Text;
    } cases[] = {
        {12, 64, milliseconds(999), ""},
        {64, 64, milliseconds(999), ""},  // a quick sheet says nothing at all
        {12, 64, milliseconds(1000), "12 of 64 frames drawn"},
        {0, 256, milliseconds(5000), "0 of 256 frames drawn"},
        {64, 64, milliseconds(1000), "writing"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SheetProgressText(c.Drawn, c.Frames, c.Elapsed), c.Text) << c.Drawn << " " << c.Elapsed.count();
    // A simulation before the frames counts its steps, quiet as long.
    EXPECT_EQ(SimulationProgressText(40, 96, milliseconds(999)), "");
    EXPECT_EQ(SimulationProgressText(40, 96, milliseconds(1000)), "40 of 96 simulation steps");
}

} // namespace
