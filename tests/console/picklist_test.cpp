// The key reader, the number entry and the two pick lists, checked on the screen as it stood
// at each wait for a key.

#include "console/picklist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.hpp"
#include "recording_keys.hpp"

namespace tessaly {
namespace {

using console_test::RecordingKeys;

constexpr std::uint8_t kRow = make_attr(kListText, kListBackground);
constexpr std::uint8_t kHighlight = make_attr(kListText, kListHighlight);
constexpr std::uint8_t kMark = make_attr(2, 6);

TEST(Keyin, ExtendedKeysAreScanCodeTimes256AndLandInC1) {
    VirtualScreen screen;
    RecordingKeys keys{kF1, kUp, kEnter, 'G', 'g'};
    VirtualConsole con(screen, keys);
    ConsoleState s;
    for (int want : {0x3B00, 0x4800, 13, 71, 103}) {
        EXPECT_EQ(keyin(con, s), want);
        EXPECT_EQ(s.c1, want);
    }
    s.c1 = 5;
    RecordingKeys more{kShiftTab};
    VirtualConsole con2(screen, more);
    EXPECT_EQ(read_key(con2), 0x0F00);
    EXPECT_EQ(s.c1, 5);  // read_key leaves c1 alone
}

// numin in a two-cell field; the field's text at each wait shows the value so far.
struct NuminRun {
    std::vector<std::string> shown;  // the field before each key
    ConsoleState s;
    std::vector<std::string> outside_changes;
};

NuminRun run_numin(int start, std::vector<int> keys) {
    VirtualScreen screen;
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) screen.at(c, r) = {'.', kMark};
    }
    RecordingKeys source(std::move(keys));
    VirtualConsole con(screen, source);
    NuminRun run;
    con.window(14, 10, 15, 10);
    con.textcolor(15);
    con.textbackground(0);
    con.clrscr();
    run.s.z1 = start;
    try {
        numin(con, run.s);
    } catch (const InputEnded&) {
        ADD_FAILURE() << "numin wanted more keys";
    }
    for (const VirtualScreen& f : source.frames()) run.shown.push_back(f.text(14, 10, 2));
    run.shown.push_back(screen.text(14, 10, 2));
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const bool field = r == 10 && (c == 14 || c == 15);
            if (field) {
                EXPECT_EQ(screen.at(c, r).attr, make_attr(15, 0));
            } else if (screen.at(c, r) != Cell{'.', kMark}) {
                run.outside_changes.push_back(std::to_string(c) + "," + std::to_string(r));
            }
        }
    }
    return run;
}

TEST(Numin, AppendsWhileOneDigitAndBackspaceDivides) {
    const NuminRun run = run_numin(7, {'3', '5', kBackspace, kBackspace, '0', '4', '2', kEnter});
    EXPECT_EQ(run.shown,
              (std::vector<std::string>{"7 ", "73", "73", "7 ", "0 ", "0 ", "4 ", "42", "42"}));
    EXPECT_EQ(run.s.y8, 42);
    EXPECT_EQ(run.s.c1, kEnter);
    EXPECT_EQ(run.s.c2, kEnter);
    EXPECT_TRUE(run.outside_changes.empty());
}

TEST(Numin, LeadingZerosUseNoPlaceAndOtherKeysLeaveTheValue) {
    const NuminRun run = run_numin(0, {'0', '0', '9', 'a', kUp, kF1, '/', ':', kEnter});
    EXPECT_EQ(run.shown, (std::vector<std::string>{"0 ", "0 ", "0 ", "9 ", "9 ", "9 ", "9 ", "9 ",
                                                   "9 ", "9 "}));
    EXPECT_EQ(run.s.y8, 9);
    EXPECT_EQ(run.s.c1, kEnter);
    EXPECT_EQ(run.s.c2, kEnter);
    EXPECT_TRUE(run.outside_changes.empty());
}

TEST(Numin, BackspaceOnZeroStaysZero) {
    const NuminRun run = run_numin(0, {kBackspace, '5', kEnter});
    EXPECT_EQ(run.s.y8, 5);
    EXPECT_EQ(run.shown.front(), "0 ");
}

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
    RecordingKeys source(keys);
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
    for (const VirtualScreen& f : source.frames()) {
        const ListView v = view_of(f, c.n);
        EXPECT_GE(v.first, 1);
        EXPECT_LE(v.first, std::max(1, c.n - 14));
        EXPECT_GE(v.highlight, 1);
        EXPECT_LE(v.highlight, std::min(15, c.n));
        EXPECT_TRUE(v.rows_beyond_kept);
    }
    const ListView last = view_of(source.frames().back(), c.n);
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
    RecordingKeys source{kDown, kF10};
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
    EXPECT_EQ(source.frames().back().at(kLeft, kTop + 5), (Cell{' ', kRow}));
    EXPECT_TRUE(source.frames().back().cursor_hidden());
}

// The civ list: 8 rows in (12, 6)-(24, 13), never scrolls, keeps pos1.
struct CivRun {
    std::vector<int> highlights;
    ConsoleState s;
};

CivRun run_civs(int pos1, std::vector<int> keys) {
    VirtualScreen screen;
    RecordingKeys source(std::move(keys));
    VirtualConsole con(screen, source);
    CivRun run;
    run.s.pos1 = pos1;
    run.s.c2 = kNoKey;
    run_civ_list(con, run.s, [&con](int r) { con.cprintf("Civ " + std::to_string(r)); });
    for (const VirtualScreen& f : source.frames()) {
        int highlight = 0;
        for (int r = 1; r <= 8; ++r) {
            EXPECT_EQ(f.text(12, 5 + r, 13), "Civ " + std::to_string(r) + "        ");
            EXPECT_EQ(f.at(24, 5 + r).attr, f.at(12, 5 + r).attr);
            if (f.at(12, 5 + r).attr == kHighlight) highlight = r;
        }
        EXPECT_EQ(f.text(12, 14, 13), std::string(13, ' '));  // nothing below the window
        run.highlights.push_back(highlight);
    }
    return run;
}

TEST(CivList, UpOnCivOneAndDownOnCivEightDoNothing) {
    const CivRun up = run_civs(1, {kUp, kDown, kEnter});
    EXPECT_EQ(up.highlights, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(up.s.pos1, 2);
    EXPECT_EQ(up.s.st, 1);

    const CivRun down = run_civs(7, {kDown, kDown, kUp, kF10});
    EXPECT_EQ(down.highlights, (std::vector<int>{7, 8, 8, 7}));
    EXPECT_EQ(down.s.c2, kF10);
}

TEST(CivList, EndsOnEnterF10F2F6Only) {
    for (int end : {kEnter, kF10, kF2, kF6}) {
        const CivRun run = run_civs(3, {'x', kF4, kF1, end});
        EXPECT_EQ(run.highlights, (std::vector<int>{3, 3, 3, 3})) << end;
        EXPECT_EQ(run.s.c2, end);
        EXPECT_EQ(run.s.c1, end);
    }
}

}  // namespace
}  // namespace tessaly
