// See GifPalette.h.
#include "GifPalette.h"

#include <algorithm>
#include <array>

namespace {

int Channel(TPackedRgb c, int channel) {
    // Channel 0 is red in bits 16 to 23, 1 is green, 2 is blue: channel 1 of 0x336699 is 0x66.
    return int(c >> (16 - 8 * channel)) & 0xFF;
}

struct TColourCount {
    TPackedRgb Colour;
    uint32_t Count;
};

// A box of distinct colours [Begin, End) in the sorted colour table.
struct TBox {
    // The boxes together cover the table without overlap. A split reorders colours only inside its
    // own range, which keeps the other boxes' indices valid.
    size_t Begin, End;
    double Error = 0; // summed squared distance of its colours to their mean
    int WidestChannel = 0;
};

// Fills Error and WidestChannel from the box's range, which must not be empty because the total
// weight is a divisor. It has to run again whenever Begin or End changes.
void Measure(TBox& box, const std::vector<TColourCount>& colours) {
    double sum[3] = {0, 0, 0}, sumSquares[3] = {0, 0, 0}, weight = 0;
    for (size_t i = box.Begin; i < box.End; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            const double v = Channel(colours[i].Colour, ch);
            sum[ch] += v * colours[i].Count;
            sumSquares[ch] += v * v * colours[i].Count;
        }
    for (size_t i = box.Begin; i < box.End; ++i)
        weight += colours[i].Count;
    double spread[3];
    // The weighted squared distance to the mean without computing the mean first: the sum of
    // squares less the squared sum over the weight. Values 0 and 10, once each, give 100 - 100 / 2
    // = 50, which is 5 * 5 twice.
    for (int ch = 0; ch < 3; ++ch)
        spread[ch] = sumSquares[ch] - sum[ch] * sum[ch] / weight;
    box.Error = spread[0] + spread[1] + spread[2];
    box.WidestChannel = int(std::max_element(spread, spread + 3) - spread);
}

TRgb8 Mean(const std::vector<TColourCount>& colours, size_t begin, size_t end) {
    double sum[3] = {0, 0, 0}, weight = 0;
    for (size_t i = begin; i < end; ++i) {
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += double(Channel(colours[i].Colour, ch)) * colours[i].Count;
        weight += colours[i].Count;
    }
    auto round = [&](double s) { return uint8_t(std::min(255.0, s / weight + 0.5)); };
    return {round(sum[0]), round(sum[1]), round(sum[2])};
}

// Squared distance, at most 3 * 255 * 255 = 195075, so it fits an int and needs no root to
// compare.
int Distance(const TRgb8& p, TPackedRgb c) {
    const int dr = p.R - Channel(c, 0), dg = p.G - Channel(c, 1), db = p.B - Channel(c, 2);
    return dr * dr + dg * dg + db * db;
}

} // namespace

std::vector<TRgb8> ChoosePalette(std::vector<TPackedRgb> samples, int maxColours) {
    // 256 is the most entries the uint8_t indices of TPaletteMapper can address.
    maxColours = std::clamp(maxColours, 1, 256);
    // One black entry rather than none, since Search needs at least one entry to return.
    if (samples.empty())
        return {TRgb8{}};
    // Sorting brings equal colours together, so one pass can count them.
    std::sort(samples.begin(), samples.end());
    std::vector<TColourCount> colours;
    for (TPackedRgb s : samples) {
        if (!colours.empty() && colours.back().Colour == s)
            ++colours.back().Count;
        else
            colours.push_back({s, 1});
    }

    std::vector<TBox> boxes{{0, colours.size()}};
    Measure(boxes[0], colours);
    while (int(boxes.size()) < maxColours) {
        // The box whose colours stray furthest from their mean gains most
        // from being split.
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const TBox& a, const TBox& b) { return a.Error < b.Error; });
        if (worst->Error <= 0 || worst->End - worst->Begin < 2)
            break;
        // This reference into boxes must not be used after the push_back below, which may move the
        // vector's storage.
        TBox& box = *worst;
        const int ch = box.WidestChannel;
        std::sort(colours.begin() + box.Begin, colours.begin() + box.End,
                  [ch](const TColourCount& a, const TColourCount& b) {
                      return Channel(a.Colour, ch) < Channel(b.Colour, ch);
                  });
        // Split where half of the box's samples lie on each side, but never
        // leave a side empty.
        uint64_t total = 0, below = 0;
        for (size_t i = box.Begin; i < box.End; ++i)
            total += colours[i].Count;
        size_t split = box.Begin + 1;
        // Stopping before the last colour leaves at least one for the upper box. Counts 1, 5, 1, 1
        // split after the second colour, as 2 * 6 >= 8; counts 1, 1, 6 never reach half and split
        // before the last.
        for (size_t i = box.Begin; i + 1 < box.End; ++i) {
            below += colours[i].Count;
            split = i + 1;
            if (2 * below >= total)
                break;
        }
        // Built before box.End is moved, as it takes over the old end.
        TBox upper{split, box.End};
        box.End = split;
        Measure(box, colours);
        Measure(upper, colours);
        boxes.push_back(upper);
    }

    std::vector<TRgb8> palette;
    for (const TBox& box : boxes)
        palette.push_back(Mean(colours, box.Begin, box.End));
    if (colours.size() <= size_t(maxColours))
        return palette; // one box per distinct colour: exact

    // Two passes of k-means: each entry moves to the mean of the colours
    // that map to it, which undoes much of median cut's box-shaped bias;
    // further passes gain little.
    for (int pass = 0; pass < 2; ++pass) {
        // The mapper holds its own copy of the entries, so palette can be changed below. Search is
        // called directly because each distinct colour comes up once per pass and a cache would
        // not help.
        const TPaletteMapper mapper(palette);
        std::vector<std::array<double, 4>> sums(palette.size(), {0, 0, 0, 0});
        for (const TColourCount& c : colours) {
            auto& s = sums[mapper.Search(c.Colour)];
            for (int ch = 0; ch < 3; ++ch)
                s[size_t(ch)] += double(Channel(c.Colour, ch)) * c.Count;
            s[3] += c.Count;
        }
        // An entry that no colour mapped to keeps its value; averaging it would divide by zero.
        for (size_t i = 0; i < palette.size(); ++i)
            if (sums[i][3] > 0)
                palette[i] = {uint8_t(sums[i][0] / sums[i][3] + 0.5), uint8_t(sums[i][1] / sums[i][3] + 0.5),
                              uint8_t(sums[i][2] / sums[i][3] + 0.5)};
    }
    return palette;
}

// Entries are kept in order of R + G + B so that Search can start near the colour and stop early;
// Index leads back to the position in the caller's palette.
TPaletteMapper::TPaletteMapper(const std::vector<TRgb8>& palette) : CacheKey(1u << 16, 0), CacheIndex(1u << 16, 0) {
    std::vector<uint8_t> order(palette.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint8_t(i);
    auto sum = [](const TRgb8& p) { return p.R + p.G + p.B; };
    std::sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return sum(palette[a]) < sum(palette[b]); });
    for (uint8_t i : order) {
        Sorted.push_back(palette[i]);
        Sum.push_back(sum(palette[i]));
        Index.push_back(i);
    }
}

uint8_t TPaletteMapper::Search(TPackedRgb colour) const {
    const int sum = Channel(colour, 0) + Channel(colour, 1) + Channel(colour, 2);
    const size_t start = size_t(std::lower_bound(Sum.begin(), Sum.end(), sum) - Sum.begin());
    // A colour brighter in sum than all entries puts start past the end, so the last entry is the
    // first guess.
    size_t best = start < Sorted.size() ? start : Sorted.size() - 1;
    int bestDistance = Distance(Sorted[best], colour);
    // Walk both ways; a side stops once its sums are too far to win.
    size_t up = start, down = start;
    bool goUp = true, goDown = true;
    while ((goUp || goDown) && bestDistance) {
        if (goUp && up < Sorted.size()) {
            const int gap = Sum[up] - sum;
            // The squared difference of two sums is at most 3 times the squared distance of the
            // colours. With a best of 12, a gap of 6 gives 36 >= 36: neither this entry nor one
            // further out can be closer. Only this bound makes stopping early exact.
            if (gap * gap >= 3 * bestDistance) {
                goUp = false;
            } else {
                const int d = Distance(Sorted[up], colour);
                if (d < bestDistance)
                    best = up, bestDistance = d;
                ++up;
            }
        } else {
            goUp = false;
        }
        if (goDown && down > 0) {
            // down is one past the next candidate, so the walk starts just below start and no
            // entry is tried by both sides.
            const int gap = sum - Sum[down - 1];
            if (gap * gap >= 3 * bestDistance) {
                goDown = false;
            } else {
                const int d = Distance(Sorted[down - 1], colour);
                if (d < bestDistance)
                    best = down - 1, bestDistance = d;
                --down;
            }
        } else {
            goDown = false;
        }
    }
    return Index[best];
}

uint8_t TPaletteMapper::Nearest(TPackedRgb colour) {
    // Scatters the colour over the 65536 slots, the size of both cache tables.
    const uint32_t slot = ((colour * 2654435761u) >> 16) & 0xFFFF;
    // The key is the colour plus 1, so that 0 marks an empty slot and black is not taken for
    // cached. The whole colour is compared, so two colours sharing a slot cost a new search but
    // never give a wrong index.
    if (CacheKey[slot] != colour + 1) {
        CacheKey[slot] = colour + 1;
        CacheIndex[slot] = Search(colour);
    }
    return CacheIndex[slot];
}
