// The console operations on the virtual screen, as the screens rely on them.

#include "console/screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "support/scripted_keys.hpp"

namespace tessaly {
namespace {

using testing_support::ScriptedKeys;

constexpr std::uint8_t kMarkAttr = make_attr(2, 6);

// A console over a screen filled with '.' in green on brown, so that every cell an operation
// touches shows.
struct ScreenFixture : ::testing::Test {
    ScreenFixture() {
        for (int r = 1; r <= 25; ++r) {
            for (int c = 1; c <= 80; ++c) screen.at(c, r) = {'.', kMarkAttr};
        }
    }
    // Cells of the rectangle that differ from the marks, as "column,row" strings.
    std::vector<std::string> touched() const {
        std::vector<std::string> out;
        for (int r = 1; r <= screen.height(); ++r) {
            for (int c = 1; c <= 80; ++c) {
                if (screen.at(c, r) != Cell{'.', kMarkAttr}) {
                    out.push_back(std::to_string(c) + "," + std::to_string(r));
                }
            }
        }
        return out;
    }

    VirtualScreen screen;
    ScriptedKeys keys;
    VirtualConsole con{screen, keys};
};

TEST_F(ScreenFixture, GotoxyOutsideTheWindowIsIgnored) {
    con.window(10, 5, 20, 8);  // 11 x 4
    EXPECT_EQ(screen.cursor_column(), 10);
    EXPECT_EQ(screen.cursor_row(), 5);
    con.gotoxy(3, 2);
    EXPECT_EQ(screen.cursor_column(), 12);
    EXPECT_EQ(screen.cursor_row(), 6);
    for (auto [column, row] : {std::pair{12, 1}, {1, 5}, {0, 1}, {1, 0}, {-3, 2}}) {
        con.gotoxy(column, row);
        EXPECT_EQ(screen.cursor_column(), 12) << column << "," << row;
        EXPECT_EQ(screen.cursor_row(), 6) << column << "," << row;
    }
    con.gotoxy(11, 4);  // the bottom-right cell is inside
    EXPECT_EQ(screen.cursor_column(), 20);
    EXPECT_EQ(screen.cursor_row(), 8);
}

TEST_F(ScreenFixture, WindowThatDoesNotFitIsRefused) {
    con.window(10, 5, 20, 8);
    for (auto [l, t, r, b] : {std::array{0, 1, 10, 10},
                              {1, 1, 81, 10},
                              {1, 1, 80, 26},
                              {20, 5, 10, 8},
                              {10, 9, 20, 8}}) {
        con.window(l, t, r, b);
    }
    con.gotoxy(11, 4);
    EXPECT_EQ(screen.cursor_column(), 20);
    EXPECT_EQ(screen.cursor_row(), 8);
}

TEST_F(ScreenFixture, ClrscrPaintsTheWindowInTheCurrentColours) {
    con.window(10, 5, 20, 8);
    con.gotoxy(4, 3);
    con.textcolor(14);
    con.textbackground(3);
    con.clrscr();
    for (int r = 5; r <= 8; ++r) {
        for (int c = 10; c <= 20; ++c) EXPECT_EQ(screen.at(c, r), (Cell{' ', make_attr(14, 3)}));
    }
    EXPECT_EQ(touched().size(), 44u);
    EXPECT_EQ(screen.cursor_column(), 10);
    EXPECT_EQ(screen.cursor_row(), 5);
}

TEST_F(ScreenFixture, ClreolStopsAtTheWindowEdgeAndKeepsTheCursor) {
    con.window(10, 5, 20, 8);
    con.textbackground(4);
    con.gotoxy(5, 2);
    con.clreol();
    EXPECT_EQ(touched(),
              (std::vector<std::string>{"14,6", "15,6", "16,6", "17,6", "18,6", "19,6", "20,6"}));
    EXPECT_EQ(screen.at(14, 6), (Cell{' ', make_attr(7, 4)}));
    EXPECT_EQ(screen.cursor_column(), 14);
    EXPECT_EQ(screen.cursor_row(), 6);
}

// Rows copied up and down over themselves, within the window's columns, each row counted as
// written; rows that do not all lie in the window are refused, with nothing copied.
TEST_F(ScreenFixture, CopyRowsWithinTheWindow) {
    // Each cell of the window (10, 5) to (20, 9) holds its row's digit, its column's colour.
    con.window(10, 5, 20, 9);
    const auto fill_rows = [&] {
        for (int r = 5; r <= 9; ++r) {
            for (int c = 10; c <= 20; ++c) {
                screen.at(c, r) = {static_cast<std::uint8_t>('0' + r), make_attr(c % 16, 1)};
            }
        }
    };
    // The rows' digits from the window's top, after each copy.
    const auto digits = [&] {
        std::string out;
        for (int r = 5; r <= 9; ++r) out += static_cast<char>(screen.at(10, r).ch);
        return out;
    };
    struct Case {
        int from, count, to;
        const char* rows;
    };
    const Case cases[] = {
        {2, 4, 1, "67899"}, {1, 4, 2, "55678"}, {1, 2, 4, "56756"}, {3, 1, 3, "56789"}};
    for (const Case& c : cases) {
        fill_rows();
        const std::uint64_t before = screen.writes(5 + c.to - 1);
        ASSERT_TRUE(con.copy_rows(c.from, c.count, c.to)) << c.rows;
        EXPECT_EQ(digits(), c.rows);
        EXPECT_GT(screen.writes(5 + c.to - 1), before) << c.rows;
        // Whole rows of the window: every column and colour; nothing outside it moved.
        for (int col = 10; col <= 20; ++col) {
            EXPECT_EQ(
                screen.at(col, 5 + c.to - 1),
                (Cell{static_cast<std::uint8_t>('0' + 5 + c.from - 1), make_attr(col % 16, 1)}));
        }
        EXPECT_EQ(screen.at(9, 5 + c.to - 1), (Cell{'.', kMarkAttr}));
        EXPECT_EQ(screen.at(21, 5 + c.to - 1), (Cell{'.', kMarkAttr}));
    }
    fill_rows();
    for (const Case& c : {Case{0, 2, 1, ""}, {4, 3, 1, ""}, {1, 3, 4, ""}, {1, 0, 2, ""}}) {
        EXPECT_FALSE(con.copy_rows(c.from, c.count, c.to)) << c.from << " " << c.count;
        EXPECT_EQ(digits(), "56789");
    }
    EXPECT_EQ(screen.cursor_column(), 10);
    EXPECT_EQ(screen.cursor_row(), 5);
}

TEST_F(ScreenFixture, TextIsClippedAtTheWindowEdgeAndNeverWraps) {
    con.window(10, 5, 14, 6);
    con.textcolor(15);
    con.textbackground(1);
    con.cprintf("ABCDEFG");
    EXPECT_EQ(screen.text(9, 5, 7), ".ABCDE.");
    EXPECT_EQ(screen.text(9, 6, 7), ".......");
    EXPECT_EQ(screen.at(10, 5).attr, make_attr(15, 1));
    con.cprintf("H");  // past the edge already: nothing shows
    EXPECT_EQ(touched().size(), 5u);
    // A name with bytes that a format or a terminal would interpret is kept as it is.
    con.gotoxy(1, 2);
    con.cprintf(std::string_view("%s\x1b\0", 4));
    EXPECT_EQ(screen.text(10, 6, 4), std::string("%s\x1b\0", 4));
}

TEST_F(ScreenFixture, OneCellWindow) {
    con.window(5, 5, 5, 5);
    con.textbackground(2);
    con.clrscr();
    con.cprintf("XY");
    con.gotoxy(2, 1);  // outside: ignored
    con.gotoxy(1, 2);
    EXPECT_EQ(touched(), std::vector<std::string>{"5,5"});
    EXPECT_EQ(screen.at(5, 5), (Cell{'X', make_attr(7, 2)}));
    con.gotoxy(1, 1);
    con.textbackground(5);
    con.clreol();
    EXPECT_EQ(touched(), std::vector<std::string>{"5,5"});
    EXPECT_EQ(screen.at(5, 5), (Cell{' ', make_attr(7, 5)}));
}

TEST_F(ScreenFixture, CoutTakesTheColoursAlreadyInTheCells) {
    con.window(30, 10, 40, 10);
    con.textcolor(15);
    con.textbackground(4);
    con.clrscr();
    con.textcolor(2);
    con.textbackground(6);
    con.cout("42");
    EXPECT_EQ(screen.at(30, 10), (Cell{'4', make_attr(15, 4)}));
    EXPECT_EQ(screen.at(31, 10), (Cell{'2', make_attr(15, 4)}));
    EXPECT_EQ(screen.cursor_column(), 32);
    con.cprintf("x");  // cprintf does use the current colours
    EXPECT_EQ(screen.at(32, 10), (Cell{'x', make_attr(2, 6)}));
}

// Standard output knows no console window: its text runs on past the window's right edge and
// stops only at the screen's, while cprintf stops at the window's.
TEST_F(ScreenFixture, CoutStopsAtTheScreenEdgeNotTheWindow) {
    con.window(14, 10, 15, 10);
    con.cout("200");
    EXPECT_EQ(screen.text(13, 10, 5), ".200.");
    EXPECT_EQ(screen.at(16, 10).attr, kMarkAttr);
    EXPECT_EQ(screen.cursor_column(), 17);
    con.gotoxy(1, 1);
    con.cprintf("abc");
    EXPECT_EQ(screen.text(13, 10, 5), ".ab0.");

    con.window(78, 3, 80, 3);
    con.cout("12345");
    EXPECT_EQ(screen.text(77, 3, 4), ".123");
    EXPECT_EQ(screen.text(1, 4, 2), "..");  // nothing wraps onto the next row
    EXPECT_EQ(touched().size(), 6u);
}

TEST(Screen, RedirectedCoutGoesToTheSinkAndLeavesTheScreen) {
    VirtualScreen screen;
    ScriptedKeys keys;
    std::string sent;
    VirtualConsole con(screen, keys, [&sent](std::string_view text) { sent += text; });
    con.gotoxy(5, 5);
    con.cout("SELECT CIV");
    EXPECT_EQ(sent, "SELECT CIV");
    EXPECT_EQ(screen.row_text(5), std::string(80, ' '));
    EXPECT_EQ(screen.cursor_column(), 5);
}

TEST_F(ScreenFixture, TextmodeSwitchesClearsAndResetsColoursAndWindow) {
    con.window(10, 5, 20, 8);
    con.textcolor(15);
    con.textbackground(4);
    con.textmode(kMode80x50);
    EXPECT_EQ(screen.height(), 50);
    EXPECT_EQ(screen.mode(), kMode80x50);
    EXPECT_EQ(touched().size(), 80u * 50u);
    EXPECT_EQ(screen.at(80, 50), (Cell{' ', kLightGreyOnBlack}));
    con.gotoxy(80, 50);  // the whole screen is the window
    EXPECT_EQ(screen.cursor_row(), 50);
    con.cprintf("z");
    EXPECT_EQ(screen.at(80, 50), (Cell{'z', kLightGreyOnBlack}));

    con.textmode(7);  // not a mode: nothing happens
    EXPECT_EQ(screen.height(), 50);
    EXPECT_EQ(screen.at(80, 50).ch, 'z');

    con.textmode(kMode80x25);
    EXPECT_EQ(screen.height(), 25);
    con.gotoxy(1, 26);
    EXPECT_EQ(screen.cursor_row(), 1);
    con.window(1, 1, 80, 50);  // no longer fits
    con.gotoxy(1, 25);
    EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(Screen, SetcursortypeZeroHides) {
    VirtualScreen screen;
    ScriptedKeys keys;
    VirtualConsole con(screen, keys);
    EXPECT_FALSE(screen.cursor_hidden());
    con.setcursortype(0);
    EXPECT_TRUE(screen.cursor_hidden());
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// A screen painted, with where the cursor stood after the paint.
using Painted = std::pair<std::unique_ptr<VirtualScreen>, std::pair<int, int>>;

// Paints with `paint` on a fresh 80 x 50 screen in background 3, its standard output
// redirected to `out` or not; a write and a clear afterwards show the state the paint left.
Painted paint_and_probe(bool redirected, std::string& out,
                        const std::function<void(VirtualConsole&)>& paint) {
    auto screen = std::make_unique<VirtualScreen>();
    ScriptedKeys keys;
    VirtualConsole::StdoutSink sink;
    if (redirected) sink = [&out](std::string_view text) { out += text; };
    VirtualConsole con(*screen, keys, sink);
    con.textmode(kMode80x50);
    con.textbackground(3);
    paint(con);
    const std::pair cursor{screen->cursor_column(), screen->cursor_row()};
    con.cprintf("Z");
    con.clreol();
    return {std::move(screen), cursor};
}

// The two paints left the same cells, cursor and redirected output.
void expect_alike(const Painted& a, const std::string& a_out, const Painted& b,
                  const std::string& b_out) {
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a_out, b_out);
    for (int r = 1; r <= 50; ++r) {
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(a.first->at(col, r), b.first->at(col, r)) << col << "," << r;
        }
    }
}

// paint_column does at once what the one-cell windows do one by one: the same cells, the same
// text through a redirected standard output, and the window, colours and cursor left as the
// last cell leaves them (seen in what a later write and clear do).
TEST(PaintColumn, IsTheOneCellWindowsAtOnce) {
    struct Case {
        const char* name;
        bool redirected;
        int column, top;
        std::vector<std::uint8_t> attrs;
        std::string marks;
    };
    std::vector<std::uint8_t> every_attr;
    std::string every_byte;
    for (int k = 0; k < 50; ++k) {
        every_attr.push_back(static_cast<std::uint8_t>(k * 37));  // bit 7 set in some
        every_byte += static_cast<char>(k * 5 + 1);
    }
    every_byte[7] = '\0';  // a square without a mark
    const Case cases[] = {
        {"a whole column", false, 5, 1, every_attr, every_byte},
        {"redirected", true, 5, 1, every_attr, every_byte},
        {"the last mark none", false, 80, 40, {0x06, 0x14}, std::string("X\0", 2)},
        {"the last mark none, redirected", true, 80, 40, {0x06, 0x14}, std::string("X\0", 2)},
        {"below the screen", false, 3, 48, {0x06, 0x14, 0x25, 0x36}, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&c](bool at_once, std::string& out) {
            return paint_and_probe(c.redirected, out, [&](VirtualConsole& con) {
                if (at_once) {
                    con.paint_column(c.column, c.top, c.attrs, c.marks);
                } else {
                    con.Console::paint_column(c.column, c.top, c.attrs, c.marks);
                }
            });
        };
        std::string fast_out, slow_out;
        const auto fast = run(true, fast_out);
        expect_alike(fast, fast_out, run(false, slow_out), slow_out);
    }
    // And the cells really are painted, mark and colours.
    VirtualScreen screen;
    ScriptedKeys keys;
    VirtualConsole con(screen, keys);
    con.paint_column(2, 3, std::vector<std::uint8_t>{0x1E}, "*");
    EXPECT_EQ(screen.at(2, 3), (Cell{'*', 0x1E}));
}

// paint_block paints what its columns painted in turn do, the cells, a redirected output and
// the state the last cell leaves alike; a block narrower than its rows' stride leaves the
// columns beside it alone.
TEST(PaintBlock, IsItsColumnsInTurn) {
    constexpr std::size_t stride = 80;
    std::vector<std::uint8_t> attrs;
    std::string marks;
    for (std::size_t k = 0; k < stride * 50; ++k) {
        attrs.push_back(static_cast<std::uint8_t>(k * 37));  // bit 7 set in some
        marks += static_cast<char>(k % 7 == 0 ? 0 : k * 5 + 1);
    }
    for (const bool redirected : {false, true}) {
        for (const int columns : {79, 6}) {
            SCOPED_TRACE(std::to_string(columns) + (redirected ? " redirected" : ""));
            const auto run = [&](bool at_once, std::string& out) {
                return paint_and_probe(redirected, out, [&](VirtualConsole& con) {
                    con.clrscr();
                    if (at_once) {
                        con.paint_block(2, 1, columns, stride, attrs, marks);
                    } else {
                        con.Console::paint_block(2, 1, columns, stride, attrs, marks);
                    }
                });
            };
            std::string fast_out, slow_out;
            const auto fast = run(true, fast_out);
            expect_alike(fast, fast_out, run(false, slow_out), slow_out);
            EXPECT_EQ(fast.first->at(2, 1), (Cell{' ', 0x00}));  // no mark
            // A mark goes onto the screen, or only to where the output is redirected.
            EXPECT_EQ(fast.first->at(3, 1),
                      (Cell{redirected ? std::uint8_t{' '} : std::uint8_t{6}, 37}));
            EXPECT_EQ(fast.first->at(columns + 2, 2), (Cell{' ', make_attr(7, 3)}));
        }
    }
}

// paint_cells paints what paint_block paints with the same colours and marks, a blank cell
// being one without a mark: copied as rows, or through a redirected output in the columns'
// order, and the state the last cell leaves alike whether that cell has a mark or not.
TEST(PaintCells, IsPaintBlockOfItsCharacters) {
    constexpr std::size_t stride = 80;
    std::vector<std::uint8_t> attrs, cells;
    std::string marks;
    for (std::size_t k = 0; k < stride * 51; ++k) {  // room for a block from any column
        const auto attr = static_cast<std::uint8_t>(k * 37 & 0x7F);
        const char mark = k % 7 == 0 ? '\0' : static_cast<char>('!' + k % 90);
        attrs.push_back(attr);
        marks += mark;
        cells.push_back(mark != 0 ? static_cast<std::uint8_t>(mark) : std::uint8_t{' '});
        cells.push_back(attr);
    }
    struct Case {
        int left, columns;
        std::size_t rows;
    };
    // A wide block; one column, its last cell marked; one column whose last cell is blank.
    const Case cases[] = {{2, 79, 50}, {80, 1, 49}, {1, 1, 50}};
    for (const bool redirected : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.columns) + (redirected ? " redirected" : ""));
            const std::size_t first = static_cast<std::size_t>(c.left - 1);
            const std::size_t n = c.rows * stride;
            const auto run = [&](bool as_cells, std::string& out) {
                return paint_and_probe(redirected, out, [&](VirtualConsole& con) {
                    con.clrscr();
                    if (as_cells) {
                        con.paint_cells(c.left, 1, c.columns, stride,
                                        std::span(cells).subspan(2 * first, 2 * n));
                    } else {
                        con.paint_block(c.left, 1, c.columns, stride,
                                        std::span(attrs).subspan(first, n),
                                        std::string_view(marks).substr(first, n));
                    }
                });
            };
            std::string cells_out, block_out;
            const auto painted = run(true, cells_out);
            expect_alike(painted, cells_out, run(false, block_out), block_out);
        }
    }
}

}  // namespace
}  // namespace tessaly
