#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// What a table model tells its view when its rows go from one list to the
// next: one block of rows come or gone, and the rows kept whose cells
// changed, so that the view repaints only those. Worked out from values
// only, so it can be done off the main thread and handed to the model.
struct TableChange {
    bool reset = false;  // anything else: the view reads it all again
    int at = 0;          // where rows came or went
    int inserted = 0;
    int removed = 0;
    // Runs of rows [first, last], numbered in the new list, whose cells changed.
    std::vector<std::pair<int, int>> changed;

    // The view reads everything again.
    static TableChange everything()
    {
        TableChange change;
        change.reset = true;
        return change;
    }
    bool none() const { return !reset && inserted == 0 && removed == 0 && changed.empty(); }
};

// keyOf(row) names a row across lists; same(a, b) says whether two rows of
// one key show the same cells.
template <typename Row, typename KeyOf, typename Same>
TableChange tableChange(const std::vector<Row>& before, const std::vector<Row>& after, KeyOf keyOf, Same same)
{
    TableChange change;
    const std::size_t oldSize = before.size();
    const std::size_t newSize = after.size();
    const std::size_t shorter = std::min(oldSize, newSize);
    std::size_t prefix = 0;
    while (prefix < shorter && keyOf(before[prefix]) == keyOf(after[prefix]))
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && keyOf(before[oldSize - 1 - suffix]) == keyOf(after[newSize - 1 - suffix]))
        ++suffix;
    if (prefix + suffix != shorter) {
        change.reset = true;
        return change;
    }
    change.at = static_cast<int>(prefix);
    if (newSize > oldSize)
        change.inserted = static_cast<int>(newSize - oldSize);
    else
        change.removed = static_cast<int>(oldSize - newSize);

    const auto note = [&change](int row) {
        if (!change.changed.empty() && change.changed.back().second == row - 1)
            change.changed.back().second = row;
        else
            change.changed.emplace_back(row, row);
    };
    for (std::size_t i = 0; i < prefix; ++i)
        if (!same(before[i], after[i]))
            note(static_cast<int>(i));
    for (std::size_t j = suffix; j > 0; --j) {
        const std::size_t newRow = newSize - j;
        if (!same(before[oldSize - j], after[newRow]))
            note(static_cast<int>(newRow));
    }
    return change;
}
