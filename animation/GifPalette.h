// Choosing one palette for a whole GIF and mapping colours onto it. Median
// cut over a sample of the frames' colours, then one refining pass that
// moves each entry to the mean of the colours nearest to it. No dithering:
// it would make noise that shimmers from frame to frame.
#pragma once

#include "Animation.h"

#include <cstdint>
#include <vector>

// Colours packed as 0xRRGGBB.
using TPackedRgb = uint32_t;

// At most maxColours (1..256) entries. When the samples hold no more
// distinct colours than that, the palette is exactly those colours. An
// empty sample gives one black entry.
std::vector<TRgb8> ChoosePalette(std::vector<TPackedRgb> samples, int maxColours);

// The index of the nearest palette entry (smallest squared RGB distance;
// on a tie, any of the nearest), remembering recent answers.
class TPaletteMapper {
public:
    explicit TPaletteMapper(const std::vector<TRgb8>& palette);
    uint8_t Nearest(TPackedRgb colour);
    // The same without the memory, for colours seen once.
    uint8_t Search(TPackedRgb colour) const;

private:
    // The entries sorted by R + G + B: an entry whose sum differs by s is at
    // least s / sqrt(3) away, so the search walks outwards from the colour's
    // own sum and stops early.
    std::vector<int> Sum;
    std::vector<TRgb8> Sorted;
    std::vector<uint8_t> Index; // palette index of each sorted entry
    std::vector<uint32_t> CacheKey; // colour + 1, 0 when empty
    std::vector<uint8_t> CacheIndex;
};
