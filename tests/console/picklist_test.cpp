// The scrolling pick list, checked on the screen as it stood at each wait for a key.

#include "console/picklist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "support/scripted_keys.hpp"

namespace tessaly {
namespace {

using testing_support::ScriptedKeys;

constexpr std::uint8_t kRow = make_attr(kListText, kListBackground);
constexpr std::uint8_t kHighlight = make_attr(kListText, kListHighlight);
constexpr std::uint8_t kMark = make_attr(2, 6);

// What a scrolling list showed at a wait: its top entry (from the first row), the highlighted
// row, and whether the rows beyond n kept the screen's marks.
struct ListView {
    int first = 0;
    int highlight = 0;
    bool rows_beyond_kept = true;
};

constexpr int kLeft = 25, kTop = 4, kRight = 39;

ListView view_of(const VirtualScreen& f, int n) {
    ListView v;
    v.first = std::stoi(f.text(kLeft, kTop, 3));
    for (int r = 1; r <= kListRows; ++r) {
        const int row = kTop + r - 1;
        if (r <= n) {
            const std::uint8_t attr = f.at(kLeft, row).attr;
            if (attr == kHighlight) {
                EXPECT_EQ(v.highlight, 0) << "two rows highlighted";
                v.highlight = r;
            } else {
                EXPECT_EQ(attr, kRow);
            }
            // Every row is painted over the window's whole width and shows its entry.
            EXPECT_EQ(f.at(kRight, row).attr, attr);
            EXPECT_EQ(std::stoi(f.text(kLeft, row, 3)), v.first + r - 1);
        } else {
            for (int c = kLeft; c <= kRight; ++c) {
                if (f.at(c, row) != Cell{'.', kMark}) v.rows_beyond_kept = false;
            }
        }
    }
    return v;
}

struct ListCase {
    const char* name;
    int n;
    std::vector<int> keys;  // Enter is added at the end
    int first;              // what the last wait showed
    int highlight;
    int chosen;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<int> repeat(int key, int times, std::vector<int> then = {}) {
    std::vector<int> keys(static_cast<std::size_t>(times), key);
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

class ScrollingListCase : public ::testing::TestWithParam<ListCase> {};

TEST_P(ScrollingListCase, EndsWhereItShould) {
    const ListCase& c = GetParam();
    VirtualScreen screen;
    for (int r = 1; r <= 25; ++r) {
        for (int col = 1; col <= 80; ++col) screen.at(col, r) = {'.', kMark};
    }
    std::vector<int> keys = c.keys;
    keys.push_back('x');  // not an end key: the list only redraws
    keys.push_back(kEnter);
    ScriptedKeys source(keys);
    source.record = true;
    VirtualConsole con(screen, source);
    ConsoleState s;
    s.pos1 = 1;
    s.c2 = kEnter;  // the key that opened the list
    int top = 1;
    ScrollingList list;
    list.n = c.n;
    list.left = kLeft;
    list.top = kTop;
    list.right = kRight;
    list.bottom = kTop + kListRows - 1;
    list.ends = [](int key) { return key == kEnter || key == kF10; };
    list.draw = [&con](int e) { con.cprintf(std::to_string(e)); };
    run_list(con, s, top, list);

    EXPECT_EQ(source.left(), 0u);
    EXPECT_EQ(s.c2, kEnter);
    EXPECT_EQ(top + s.pos1 - 1, c.chosen);
    // The invariants hold at every wait.
    for (const VirtualScreen& f : source.frames) {
        const ListView v = view_of(f, c.n);
        EXPECT_GE(v.first, 1);
        EXPECT_LE(v.first, std::max(1, c.n - 14));
        EXPECT_GE(v.highlight, 1);
        EXPECT_LE(v.highlight, std::min(15, c.n));
        EXPECT_TRUE(v.rows_beyond_kept);
    }
    const ListView last = view_of(source.frames.back(), c.n);
    EXPECT_EQ(last.first, c.first);
    EXPECT_EQ(last.highlight, c.highlight);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ScrollingListCase,
    ::testing::Values(
        ListCase{"one_entry_up_and_down_do_nothing", 1, {kUp, kDown, kDown, kUp}, 1, 1, 1},
        ListCase{"up_on_row_1_does_nothing", 28, {kUp, kUp}, 1, 1, 1},
        ListCase{"fewer_than_15_rows_keep_the_screen_below", 5, repeat(kDown, 9), 1, 5, 5},
        ListCase{"fifteen_never_scroll", 15, repeat(kDown, 20), 1, 15, 15},
        ListCase{"sixteen_scroll_by_one", 16, repeat(kDown, 15), 2, 15, 16},
        ListCase{"sixteen_down_again_does_nothing", 16, repeat(kDown, 16), 2, 15, 16},
        ListCase{"sixteen_up_moves_the_highlight_first", 16, repeat(kDown, 15, repeat(kUp, 14)), 2,
                 1, 2},
        ListCase{"sixteen_up_on_row_1_scrolls_back", 16, repeat(kDown, 15, repeat(kUp, 15)), 1, 1,
                 1},
        ListCase{"twenty_eight_fully_down_show_14_to_28", 28, repeat(kDown, 40), 14, 15, 28},
        ListCase{"down_on_the_last_entry_does_nothing", 28, repeat(kDown, 27, {kDown}), 14, 15, 28},
        ListCase{"one_twenty_eight_scrolled_down", 128, repeat(kDown, 127), 114, 15, 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollingList, ClearedEachPassWhenAsked) {
    VirtualScreen screen;
    for (int r = 1; r <= 25; ++r) {
        for (int col = 1; col <= 80; ++col) screen.at(col, r) = {'.', kMark};
    }
    ScriptedKeys source{kDown, kF10};
    source.record = true;
    VirtualConsole con(screen, source);
    ConsoleState s;
    int top = 1;
    ScrollingList list;
    list.n = 3;
    list.left = kLeft;
    list.top = kTop;
    list.right = kRight;
    list.bottom = kTop + kListRows - 1;
    list.clear_each_pass = true;
    list.ends = [](int key) { return key == kEnter || key == kF10; };
    list.draw = [&con](int e) { con.cprintf(std::to_string(e)); };
    run_list(con, s, top, list);
    EXPECT_EQ(s.c2, kF10);
    EXPECT_EQ(s.pos1, 2);
    // Below the three rows: the blue of the cleared window, not the old marks.
    EXPECT_EQ(source.frames.back().at(kLeft, kTop + 5), (Cell{' ', kRow}));
    EXPECT_TRUE(source.frames.back().cursor_hidden());
}

}  // namespace
}  // namespace tessaly
