// What a table's view is told when its rows go from one list to the next.
#include "ui/TableChange.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A row: its key, and the text it shows.
using Row = std::pair<int, std::string>;

TableChange changeOf(const std::vector<Row>& before, const std::vector<Row>& after)
{
    return tableChange(
        before, after, [](const Row& row) { return row.first; }, [](const Row& a, const Row& b) { return a == b; });
}
}  // namespace

TEST(TableChange, OneBlockOfRowsComesOrGoesAndOnlyTheRowsThatChangedAreTold)
{
    using Runs = std::vector<std::pair<int, int>>;
    const std::vector<Row> shown{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
    const struct {
        const char* trace;
        std::vector<Row> after;
        bool reset;
        int at, inserted, removed;
        Runs changed;
    } cases[] = {
        {"nothing changed", shown, false, 4, 0, 0, {}},
        {"the last row changed", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d+"}}, false, 4, 0, 0, {{3, 3}}},
        {"two runs", {{1, "a+"}, {2, "b"}, {3, "c+"}, {4, "d+"}}, false, 4, 0, 0, {{0, 0}, {2, 3}}},
        {"a row added at the end", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}, false, 4, 1, 0, {}},
        {"rows added before the last, which changed",
         {{1, "a"}, {2, "b"}, {3, "c"}, {7, "x"}, {8, "y"}, {4, "d+"}},
         false,
         3,
         2,
         0,
         {{5, 5}}},
        {"a row gone from the middle", {{1, "a"}, {3, "c+"}, {4, "d"}}, false, 1, 0, 1, {{1, 1}}},
        {"everything gone", {}, false, 0, 0, 4, {}},
        {"rows in another order", {{2, "b"}, {1, "a"}, {3, "c"}, {4, "d"}}, true, 0, 0, 0, {}},
        {"a row replaced by another", {{1, "a"}, {9, "b"}, {3, "c"}, {4, "d"}}, true, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        const TableChange change = changeOf(shown, c.after);
        EXPECT_EQ(change.reset, c.reset);
        if (c.reset)
            continue;
        EXPECT_EQ(change.at, c.at);
        EXPECT_EQ(change.inserted, c.inserted);
        EXPECT_EQ(change.removed, c.removed);
        EXPECT_EQ(change.changed, c.changed);
    }
    const TableChange first = changeOf({}, shown);
    EXPECT_EQ(first.inserted, 4) << "the first fill comes as rows inserted";
    EXPECT_TRUE(first.changed.empty());
}
