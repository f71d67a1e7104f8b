// The sheets whose pixels are kept as reference images in
// tests/data/sheets/: today's types and choices at the smallest sizes that
// still show each case. ReferenceSheetsTest draws every row and compares it
// with its image; make_reference_sheets (built on demand) writes the
// images, from the code that is to be the reference.
#pragma once

#include "settings/ParameterLists.h"
#include "settings/SheetOptions.h"

#include <cstdint>
#include <string>

#include <ostream>

struct TReferenceSheet {
    const char* Name;  // also the image's file name, without ".png"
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
    // Sheet choices: clip cells, cell margin, alpha mode.
    bool Clip = false;
    const char* Margin = "0";
    const char* Alpha = "drawn";
};

inline const TReferenceSheet kReferenceSheets[] = {
    {"explosion_8x8", etExplosion, "256", "8x8", false, 1, {}},
    {"fireball_4x4", etFireball, "256", "4x4", false, 2, {}},
    {"explosion_flipped", etExplosion, "256", "8x8", true, 3, {}},
    {"explosion_16x16", etExplosion, "256", "16x16", false, 4, {}},
    {"large_few_particles",
     etExplosion,
     "256",
     "4x4",
     false,
     5,
     {{plGlobal, prExplosionScale, "3"}, {plBase, prRandomCount, "0"}, {plBase, prSize, "9"}, {plSpark, prCount, "7"}}},
    {"fireball_uneven_cells", etFireball, "300", "8x8", true, 6, {{plBase, prCount, "3"}}},
    {"explosion_clip_margin", etExplosion, "256", "8x8", false, 7, {}, true, "3"},
    {"fireball_straight", etFireball, "256", "4x4", true, 8, {}, false, "0", "straight"},
    {"explosion_premultiplied", etExplosion, "256", "8x8", false, 9, {}, true, "0", "premultiplied"},
    {"largest_size",
     etExplosion,
     "128",
     "4x4",
     false,
     10,
     {{plGlobal, prExplosionScale, "0.2"}, {plBase, prSize, "100"}, {plSpark, prSize, "100"}}},
    {"negative_size", etFireball, "256", "4x4", false, 11, {{plBase, prSize, "-9"}, {plSpark, prSize, "-2"}}},
    {"smoky_4x4", etSmokyExplosion, "256", "4x4", false, 12, {}},
};

inline void PrintTo(const TReferenceSheet& ASheet, std::ostream* AStream) { *AStream << ASheet.Name; }

// Puts sheet ASheet's settings into AParams, over the defaults.
inline void ApplyReferenceSheet(const TReferenceSheet& ASheet, TParameterLists& AParams) {
    AParams.SetTypeIndex(ASheet.Type);
    AParams.SetValue(plGlobal, prTexturesize, ASheet.Size);
    AParams.SetValue(plGlobal, prGridsize, ASheet.Grid);
    AParams.SetFlip(ASheet.Flip);
    for (const auto& row : ASheet.Rows)
        if (row.Row != 0)
            AParams.SetValue(row.List, row.Row, row.Value);
    AParams.Options.SetValue(OptClipCells, ASheet.Clip ? "1" : "0");
    AParams.Options.SetValue(OptCellMargin, ASheet.Margin);
    AParams.Options.SetValue(OptAlpha, ASheet.Alpha);
}
