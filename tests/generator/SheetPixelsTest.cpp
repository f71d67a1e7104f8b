// Sheets keep their pixels: the decoded pixels of sheets made with fixed
// seeds must match checksums recorded from the generator before frames
// became data. A change here means today's settings no longer give today's
// sheets; the PNG file's bytes may change, its pixels may not.
#include "tests/generator/SheetFixture.h"

#include <cstdint>
#include <cstdio>

namespace {

struct TPixelCase {
    const char* Name;
    int32_t Type;
    const char* Size;
    const char* Grid;
    bool Flip;
    uint64_t Seed;
    // Extra parameter rows: list, row, value; Row 0 ends the list.
    struct TRow {
        TParameterList List;
        int32_t Row;
        const char* Value;
    } Rows[4];
    uint64_t Checksum;  // FNV-1a 64 of the decoded RGBA bytes
};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

const TPixelCase kCases[] = {
    {"DefaultExplosion", etExplosion, "1024", "8x8", false, 1, {}, 0xce1068fcaa238af2ull},
    {"Fireball4x4", etFireball, "512", "4x4", false, 2, {}, 0x07893ac91cd4ab48ull},
    {"FlippedExplosion", etExplosion, "512", "8x8", true, 3, {}, 0x495bccf220655ed6ull},
    {"Explosion16x16", etExplosion, "512", "16x16", false, 4, {}, 0xa2f452015fa34c00ull},
    {"LargeFewParticles",
     etExplosion,
     "256",
     "4x4",
     false,
     5,
     {{plGlobal, prExplosionScale, "3"}, {plBase, prRandomCount, "0"}, {plBase, prSize, "9"}, {plSpark, prCount, "7"}},
     0x6c1e6d5ada3c9a38ull},
    {"FireballUnevenCells", etFireball, "300", "8x8", true, 6, {{plBase, prCount, "3"}}, 0x1b21073998f23fb4ull},
};

void PrintTo(const TPixelCase& c, std::ostream* os) { *os << c.Name; }

class SheetPixelsTest : public TSheetTest, public ::testing::WithParamInterface<TPixelCase> {};

TEST_P(SheetPixelsTest, DecodedPixelsMatchTheRecordedSheet) {
    const TPixelCase& c = GetParam();
    Params.SetTypeIndex(c.Type);
    Params.SetValue(plGlobal, prTexturesize, c.Size);
    Params.SetValue(plGlobal, prGridsize, c.Grid);
    Params.SetFlip(c.Flip);
    for (const auto& row : c.Rows)
        if (row.Row != 0)
            Params.SetValue(row.List, row.Row, row.Value);
    TPngImage img = Generate(c.Seed);
    ASSERT_EQ(img.Width, static_cast<uint32_t>(std::stoi(c.Size)));
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(Fnv1a(img.Rgba)));
    EXPECT_EQ(Fnv1a(img.Rgba), c.Checksum) << c.Name << " now gives " << hex;
}

INSTANTIATE_TEST_SUITE_P(Recorded, SheetPixelsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
