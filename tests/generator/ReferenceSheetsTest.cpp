// Beyond the recorded checksums of SheetPixelsTest: every sheet of
// ReferenceSheets.h (grids, flip, clip and margin, the alpha modes, the
// largest and a negative Size, the smoky type), drawn with its seed, must
// equal its reference image in tests/data/sheets/, drawn one particle at a
// time before the sheet drawer drew in batches. The drawing in batches
// keeps every pixel; when a sheet differs, the test says by how much.
#include "tests/generator/ReferenceSheets.h"
#include "tests/generator/SheetFixture.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdlib>

namespace {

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

class ReferenceSheetsTest : public TSheetTest, public ::testing::WithParamInterface<TReferenceSheet> {};

TEST_P(ReferenceSheetsTest, PixelsEqualTheReference) {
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
    EXPECT_EQ(d.Pixels, 0u) << c.Name << ": largest difference " << d.Largest << "/255, mean " << d.Mean << "/255";
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceSheetsTest, ::testing::ValuesIn(kReferenceSheets),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
