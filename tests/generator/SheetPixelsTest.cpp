// Sheets keep their pixels up to rounding: every sheet of ReferenceSheets.h,
// drawn with its seed, must match its reference image in tests/data/sheets/
// (drawn quad by quad, before the particles were drawn in batches) with no
// channel of any pixel off by more than 3/255 and a mean difference over the
// sheet below 0.05/255. Anything a person could see breaks one of the two;
// the drawing's rounding does not. The PNG file's bytes may change.
#include "tests/generator/ReferenceSheets.h"
#include "tests/generator/SheetFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>

namespace {

constexpr int kLargestChannelDifference = 3;
constexpr double kLargestMeanDifference = 0.05;

struct TPixelDifference {
    int Largest = 0;    // in steps of 1/255
    double Mean = 0;    // over every channel of every pixel, in steps of 1/255
    size_t Pixels = 0;  // pixels with any channel off
};

TPixelDifference Compare(const TPngImage& a, const TPngImage& b) {
    TPixelDifference d;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.Rgba.size(); i += 4) {
        bool off = false;
        for (size_t c = i; c < i + 4; ++c) {
            const int step = std::abs(int(a.Rgba[c]) - int(b.Rgba[c]));
            d.Largest = std::max(d.Largest, step);
            sum += static_cast<uint64_t>(step);
            off = off || step != 0;
        }
        d.Pixels += off;
    }
    d.Mean = a.Rgba.empty() ? 0 : static_cast<double>(sum) / static_cast<double>(a.Rgba.size());
    return d;
}

class SheetPixelsTest : public TSheetTest, public ::testing::WithParamInterface<TReferenceSheet> {};

TEST_P(SheetPixelsTest, PixelsMatchTheReferenceUpToRounding) {
    const TReferenceSheet& c = GetParam();
    const std::string file =
        (std::filesystem::path(KERBLOOM_TEST_DATA).parent_path().parent_path() / "data" / "sheets" / (std::string(c.Name) + ".png"))
            .string();
    const std::vector<uint8_t> bytes = ReadWholeFile(file);
    ASSERT_FALSE(bytes.empty()) << file;
    const TPngImage reference = DecodePng(bytes.data(), bytes.size());

    ApplyReferenceSheet(c, Params);
    const TPngImage sheet = Generate(c.Seed);
    ASSERT_EQ(sheet.Width, reference.Width);
    ASSERT_EQ(sheet.Height, reference.Height);
    ASSERT_EQ(sheet.Rgba.size(), reference.Rgba.size());

    const TPixelDifference d = Compare(sheet, reference);
    RecordProperty("largest_difference", d.Largest);
    RecordProperty("mean_difference_milli", static_cast<int>(d.Mean * 1000));
    std::printf("%s: largest difference %d/255, mean %.5f/255, %zu of %u pixels differ\n", c.Name, d.Largest, d.Mean,
                d.Pixels, sheet.Width * sheet.Height);
    EXPECT_LE(d.Largest, kLargestChannelDifference) << c.Name;
    EXPECT_LT(d.Mean, kLargestMeanDifference) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Reference, SheetPixelsTest, ::testing::ValuesIn(kReferenceSheets),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
