/*
 * Finds rows of the GridSizes table by text or by cell count, and joins its texts into lists for
 * messages. The lookups return pointers into that constant table, so callers free nothing.
 */
#include "settings/GridSizes.h"

#include <iterator>

const TGridSize* FindGridSize(std::string_view AText) {
    for (const TGridSize& grid : GridSizes)
        if (AText == grid.Text)
            return &grid;
    return nullptr;
}

const TGridSize* GridSizeOfCells(int32_t ACells) {
    for (const TGridSize& grid : GridSizes)
        if (ACells == grid.Cells)
            return &grid;
    return nullptr;
}

namespace {

std::string ListOfGrids(const char* quote) {
    std::string text;
    const size_t count = std::size(GridSizes);
    for (size_t i = 0; i < count; ++i) {
        // For three rows, i = 1 adds ", " and i = 2 adds " or ".
        if (i > 0)
            text += i + 1 == count ? " or " : ", ";
        text += std::string(quote) + GridSizes[i].Text + quote;
    }
    return text;
}

} // namespace

std::string GridSizeChoices() {
    return ListOfGrids("\"");
}

const std::string& GridSizeNames() {
    static const std::string names = ListOfGrids("");
    return names;
}
