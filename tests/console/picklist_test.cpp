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
constexpr std::uint8_t kKeptMark = make_attr(2, 6);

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
                if (f.at(c, row) != Cell{'.', kKeptMark}) v.rows_beyond_kept = false;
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

// The mouse on row r of the list's window.
constexpr int click_row(int r) {
    return mouse_key({MouseAction::click, kLeft + 3, kTop + r - 1});
}
constexpr int kWheelDown = mouse_key({MouseAction::wheel_down, 1, 1});
constexpr int kWheelUp = mouse_key({MouseAction::wheel_up, 1, 1});

std::vector<int> repeat(int key, int times, std::vector<int> then = {}) {
    std::vector<int> keys(static_cast<std::size_t>(times), key);
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// A list of n entries over the test's window, ended by Enter or F10.
ScrollingList window_list(int n) {
    ScrollingList list;
    list.n = n;
    list.left = kLeft;
    list.top = kTop;
    list.right = kRight;
    list.bottom = kTop + kListRows - 1;
    list.ends = [](int key) { return key == kEnter || key == kF10; };
    return list;
}

class ScrollingListCase : public ::testing::TestWithParam<ListCase> {};

TEST_P(ScrollingListCase, EndsWhereItShould) {
    const ListCase& c = GetParam();
    VirtualScreen screen;
    for (int r = 1; r <= 25; ++r) {
        for (int col = 1; col <= 80; ++col) screen.at(col, r) = {'.', kKeptMark};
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
    ScrollingList list = window_list(c.n);
    list.paging = true;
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
        ListCase{"one_twenty_eight_scrolled_down", 128, repeat(kDown, 127), 114, 15, 128},
        // The paging keys.
        ListCase{"end_shows_the_last_entry", 28, {kEnd}, 14, 15, 28},
        ListCase{"home_after_end", 28, {kEnd, kHome}, 1, 1, 1},
        ListCase{"end_on_a_short_list", 5, {kEnd}, 1, 5, 5},
        ListCase{"page_down_moves_the_rows_and_the_highlight", 40, {kDown, kDown, kPageDown}, 16,
                 3, 18},
        ListCase{"page_down_stops_at_the_last_entry", 40, repeat(kPageDown, 3), 26, 15, 40},
        ListCase{"page_up_from_the_end", 40, {kEnd, kPageUp}, 11, 15, 25},
        ListCase{"page_up_stops_at_the_first_entry", 40, {kDown, kDown, kDown, kPageUp}, 1, 1, 1},
        ListCase{"page_down_on_a_short_list", 5, {kPageDown}, 1, 5, 5},
        // The mouse.
        ListCase{"wheel_moves_three", 28, {kWheelDown}, 1, 4, 4},
        ListCase{"wheel_scrolls_at_the_last_row", 28, repeat(kWheelDown, 6), 5, 15, 19},
        ListCase{"wheel_up_on_the_first_entry", 28, {kWheelUp}, 1, 1, 1},
        ListCase{"wheel_up_scrolls_back", 28, {kEnd, kWheelUp}, 14, 12, 25},
        ListCase{"wheel_on_a_short_list", 5, {kWheelDown, kWheelDown}, 1, 5, 5},
        ListCase{"click_highlights_its_row", 28, {click_row(7)}, 1, 7, 7},
        ListCase{"click_after_scrolling", 28, {kEnd, click_row(1)}, 14, 1, 14},
        ListCase{"click_below_the_entries", 5, {kDown, click_row(9)}, 1, 2, 2},
        ListCase{"click_outside_the_window", 28, {mouse_key({MouseAction::click, kRight + 1, kTop})},
                 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollingList, ClearedEachPassWhenAsked) {
    VirtualScreen screen;
    for (int r = 1; r <= 25; ++r) {
        for (int col = 1; col <= 80; ++col) screen.at(col, r) = {'.', kKeptMark};
    }
    ScriptedKeys source{kDown, kF10};
    source.record = true;
    VirtualConsole con(screen, source);
    ConsoleState s;
    int top = 1;
    ScrollingList list = window_list(3);
    list.clear_each_pass = true;
    list.draw = [&con](int e) { con.cprintf(std::to_string(e)); };
    run_list(con, s, top, list);
    EXPECT_EQ(s.c2, kF10);
    EXPECT_EQ(s.pos1, 2);
    // Below the three rows: the blue of the cleared window, not the old marks.
    EXPECT_EQ(source.frames.back().at(kLeft, kTop + 5), (Cell{' ', kRow}));
    EXPECT_TRUE(source.frames.back().cursor_hidden());
}

// Where standard output is redirected, what an entry writes through it goes there on every
// pass, as every row is drawn; on the screen, a pass draws only the rows whose highlight moved.
TEST(ScrollingList, EveryPassWritesEveryRowToARedirectedStandardOutput) {
    for (const bool redirected : {true, false}) {
        VirtualScreen screen;
        ScriptedKeys source{kDown, 'x', kDown, kF10};
        std::string out;
        VirtualConsole::StdoutSink sink;
        if (redirected) sink = [&out](std::string_view text) { out += text; };
        VirtualConsole con(screen, source, sink);
        ConsoleState s;
        int top = 1;
        int drawn = 0;
        ScrollingList list = window_list(4);
        list.draw = [&](int e) {
            ++drawn;
            con.cout(std::to_string(e));
        };
        run_list(con, s, top, list);
        EXPECT_EQ(s.pos1, 3);
        if (redirected) {
            EXPECT_EQ(out, "1234123412341234");
            EXPECT_EQ(drawn, 16);
        } else {
            // Four rows first, then two for each Down and none for the key that moves nothing.
            EXPECT_EQ(drawn, 4 + 2 + 0 + 2);
            EXPECT_EQ(screen.text(kLeft, kTop + 3, 1), "4");
        }
    }
}

// A list over a small screen with a key legend below its window.
struct LegendList {
    explicit LegendList(std::vector<int> keys) : source(std::move(keys)), con(screen, source) {
        source.record = true;
        con.window(1, 20, 80, 20);
        con.cprintf("  <f10> DONE   f4 back");
        list.n = 28;
        list.left = kLeft;
        list.top = kTop;
        list.right = kRight;
        list.bottom = kTop + kListRows - 1;
        list.ends = [](int key) { return key == kEnter || key == kF10 || key == kF4; };
        list.draw = [this](int e) { con.cprintf(std::to_string(e)); };
    }
    void run() {
        int top = 1;
        run_list(con, s, top, list);
    }

    VirtualScreen screen;
    ScriptedKeys source;
    VirtualConsole con;
    ConsoleState s;
    ScrollingList list;
};

TEST(ScrollingList, ClickOnTheHighlightedRowIsEnter) {
    LegendList l({click_row(3), click_row(3), 'x'});
    l.s.c1 = kF10;
    l.run();
    EXPECT_EQ(l.s.c2, kEnter);
    EXPECT_EQ(l.s.pos1, 3);
    // Enter counts as the last key, as it would from the keyboard.
    EXPECT_EQ(l.s.c1, kEnter);
    EXPECT_EQ(l.source.left(), 1u);
}

TEST(ScrollingList, ClickOnAKeysNameIsThatKey) {
    struct Case {
        int column;
        int key;  // 0: the list goes on
    };
    const Case cases[] = {{3, kF10}, {12, kF10}, {13, 0}, {16, kF4}, {22, kF4}, {23, 0}};
    for (const Case& c : cases) {
        LegendList l({mouse_key({MouseAction::click, c.column, 20}), kEnter});
        l.s.c1 = kDown;
        l.run();
        EXPECT_EQ(l.s.c2, c.key != 0 ? c.key : kEnter) << c.column;
        EXPECT_EQ(l.s.c1, c.key != 0 ? c.key : kEnter) << c.column;
        EXPECT_EQ(l.source.left(), c.key != 0 ? 1u : 0u) << c.column;
    }
}

TEST(ScrollingList, MouseKeysNeverCountAsTheLastKey) {
    LegendList l({kWheelDown, click_row(9), mouse_key({MouseAction::click, 70, 22}), kF10});
    l.source.on_wait = [&](const VirtualScreen&) {
        if (l.source.used() > 0 && l.source.used() < 4) {
            EXPECT_EQ(l.s.c1, kDown);
        }
    };
    l.s.c1 = kDown;
    l.run();
    EXPECT_EQ(l.s.pos1, 9);
    EXPECT_EQ(l.s.c1, kF10);
}

TEST(ScrollingList, WithoutPagingTheScrollKeysDoNothing) {
    LegendList l({kEnd, kPageDown, kHome, kPageUp, kDown, kEnter});
    l.list.paging = false;
    l.run();
    EXPECT_EQ(l.s.pos1, 2);
}

TEST(ScrollingList, FindMovesTheHighlightAndScrollsToShowIt) {
    // Each digit key finds the next entry ending in it.
    LegendList l({'7', '7', '7', '3', kF10});
    l.list.find = [](int key, int chosen) {
        if (key < '0' || key > '9') return 0;
        for (int e = chosen + 1; e <= 28; ++e) {
            if (e % 10 == key - '0') return e;
        }
        return 0;
    };
    l.run();
    std::vector<int> chosen;
    for (const VirtualScreen& f : l.source.frames) {
        const ListView v = view_of(f, 28);
        chosen.push_back(v.first + v.highlight - 1);
    }
    EXPECT_EQ(chosen, (std::vector<int>{1, 7, 17, 27, 27}));
    const ListView last = view_of(l.source.frames.back(), 28);
    EXPECT_EQ(last.first, 13);
    EXPECT_EQ(last.highlight, 15);
}

}  // namespace
}  // namespace tessaly
