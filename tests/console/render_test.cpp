// The renderer, checked by its effect: its output, played on a small terminal that knows only
// the sequences the renderer may send, must show the frame.

#include "console/render.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "console/glyphs.hpp"
#include "support/scripted_keys.hpp"
#include "term_sim.hpp"

namespace tessaly {
namespace {

using console_test::SimCell;
using console_test::TermSim;
using testing_support::ScriptedKeys;

char32_t glyph_of(std::uint8_t ch) {
    return TermSim::decode(cp437_glyph(ch));
}

// Every frame cell shown on the terminal as it should be; a message names the first that is
// not.
::testing::AssertionResult shows(const TermSim& sim, const VirtualScreen& frame, int rows = 0,
                                 int columns = kScreenWidth) {
    if (rows == 0) rows = frame.height();
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const Cell& want = frame.at(c, r);
            const SimCell& got = sim.at(c, r);
            const bool blank = want.ch == 0 || want.ch == ' ';
            if (got.glyph != glyph_of(want.ch) || got.bg != attr_background(want.attr) ||
                (!blank && got.fg != attr_text(want.attr))) {
                return ::testing::AssertionFailure()
                       << "cell (" << c << ", " << r << "): want byte " << int(want.ch) << " fg "
                       << attr_text(want.attr) << " bg " << attr_background(want.attr) << ", got U+"
                       << std::hex << static_cast<unsigned>(got.glyph) << std::dec << " fg "
                       << got.fg << " bg " << got.bg;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void fill(VirtualScreen& s, int left, int top, int right, int bottom, Cell cell) {
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) s.at(c, r) = cell;
    }
}

void write(VirtualScreen& s, int column, int row, std::string_view text, std::uint8_t attr) {
    for (char ch : text) s.at(column++, row) = {static_cast<std::uint8_t>(ch), attr};
}

// Something like the civ selection screen: a light grey frame, texts, a list of 8 rows.
VirtualScreen civ_like_screen(int highlight) {
    VirtualScreen s;
    fill(s, 1, 1, 80, 25, {' ', make_attr(0, 7)});
    write(s, 8, 2, "KALDERON TROOP DEPLOYMENT EDITOR", make_attr(0, 7));
    write(s, 12, 5, "SELECT CIV", make_attr(0, 7));
    for (int r = 1; r <= 8; ++r) {
        const auto attr = make_attr(15, r == highlight ? 4 : 1);
        fill(s, 12, 5 + r, 24, 5 + r, {' ', attr});
        write(s, 12, 5 + r, "Civ " + std::to_string(r), attr);
    }
    write(s, 12, 23, "<f10> DONE   <f2> ADD   <f6> MAP", make_attr(0, 7));
    s.set_cursor(25, 13);
    s.set_cursor_hidden(true);
    return s;
}

// Something like a unit list: a light grey frame, a title, 15 rows of a 40-entry list from
// entry `top`, row `highlight` in red.
VirtualScreen list_like_screen(int top, int highlight) {
    VirtualScreen s;
    fill(s, 1, 1, 80, 25, {' ', make_attr(0, 7)});
    write(s, 8, 2, "Edit military units for Belmora  40", make_attr(0, 7));
    const char* names[] = {"Militia", "Spearmen", "Bowmen", "Riders", "Legion", "Galley"};
    for (int r = 1; r <= 15; ++r) {
        const int entry = top + r - 1;
        const auto attr = make_attr(15, r == highlight ? 4 : 1);
        fill(s, 12, 3 + r, 55, 3 + r, {' ', attr});
        write(s, 12, 3 + r, names[entry % 6], attr);
        write(s, 26, 3 + r, "Ostmark", attr);
        write(s, 41, 3 + r, std::to_string(entry % 80), attr);
        write(s, 45, 3 + r, std::to_string(entry * 7 % 50), attr);
    }
    write(s, 8, 20, "f4 DONE", make_attr(0, 7));
    s.set_cursor_hidden(true);
    return s;
}

TEST(Cp437, ControlBytesAndDelAreGlyphs) {
    struct Case {
        std::uint8_t ch;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'},
        {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
        {0x20, U' '},      {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0xB3, U'\u2502'}, {0xDB, U'\u2588'}, {0xE0, U'\u03B1'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph_of(c.ch), c.glyph) << "byte " << int(c.ch);
    // No byte maps to a control character or an invalid glyph.
    for (int b = 0; b < 256; ++b) {
        const char32_t g = glyph_of(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0) && g != 0xFFFFFFFF)
            << "byte " << b;
    }
}

TEST(Renderer, EqualFramesSendNothing) {
    Renderer renderer;
    VirtualScreen frame = civ_like_screen(1);
    const TerminalSize size{80, 25};
    EXPECT_FALSE(renderer.render(frame, size).empty());
    EXPECT_EQ(renderer.render(frame, size), "");
    frame.set_cursor_hidden(false);
    EXPECT_FALSE(renderer.render(frame, size).empty());
    EXPECT_EQ(renderer.render(frame, size), "");
}

// A row of the screen last shown that has not been written since is not compared again: every
// way of writing a row must be seen, and no other screen taken for the one last shown.
TEST(Renderer, EveryWrittenRowIsSentAndNoOtherScreenPassesForTheLastOne) {
    const TerminalSize size{80, 25};
    const auto sent_shows = [&](Renderer& renderer, TermSim& sim, const VirtualScreen& frame) {
        EXPECT_TRUE(sim.feed(renderer.render(frame, size))) << sim.error();
        return shows(sim, frame);
    };
    {  // Another screen where the last one was, its rows written as often.
        Renderer renderer;
        TermSim sim(80, 25);
        std::optional<VirtualScreen> slot;
        slot.emplace();
        write(*slot, 5, 5, "AAAA", make_attr(15, 1));
        EXPECT_TRUE(sent_shows(renderer, sim, *slot));
        slot.reset();
        slot.emplace();
        write(*slot, 5, 5, "BBBB", make_attr(15, 1));
        EXPECT_TRUE(sent_shows(renderer, sim, *slot));
    }
    {  // A copy is another screen; the one copied, changed after, is itself again.
        Renderer renderer;
        TermSim sim(80, 25);
        VirtualScreen first = civ_like_screen(1);
        EXPECT_TRUE(sent_shows(renderer, sim, first));
        VirtualScreen second = first;
        write(second, 12, 6, "COPY", make_attr(14, 4));
        EXPECT_TRUE(sent_shows(renderer, sim, second));
        EXPECT_TRUE(sent_shows(renderer, sim, first));
        write(first, 12, 7, "LATER", make_attr(14, 4));
        EXPECT_TRUE(sent_shows(renderer, sim, first));
    }
    {  // The console's writes: a column painted down many rows, a cleared window, text.
        Renderer renderer;
        TermSim sim(80, 25);
        VirtualScreen frame;
        ScriptedKeys keys;
        VirtualConsole con(frame, keys);
        EXPECT_TRUE(sent_shows(renderer, sim, frame));
        const std::vector<std::uint8_t> colours(20, make_attr(14, 2));
        con.paint_column(30, 3, colours, std::string(20, '#'));
        EXPECT_TRUE(sent_shows(renderer, sim, frame));
        con.window(40, 5, 60, 15);
        con.textbackground(1);
        con.clrscr();
        EXPECT_TRUE(sent_shows(renderer, sim, frame));
        con.gotoxy(2, 9);
        con.cprintf("written");
        EXPECT_TRUE(sent_shows(renderer, sim, frame));
    }
}

TEST(Renderer, OneChangedCellSendsOneMoveAndOneGlyph) {
    struct Case {
        int column, row;
        Cell cell;
        int colour_changes;
    };
    const Case cases[] = {
        {40, 15, {'Q', make_attr(0, 7)}, 0},   // in the colours set last
        {3, 20, {'#', make_attr(14, 2)}, 1},   // new colours too
        {80, 25, {'z', make_attr(14, 2)}, 0},  // the bottom-right cell, in the colours set last
    };
    Renderer renderer;
    VirtualScreen frame = civ_like_screen(1);
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(renderer.render(frame, {80, 25}))) << sim.error();
    for (const Case& c : cases) {
        frame.at(c.column, c.row) = c.cell;
        sim.reset_stats();
        ASSERT_TRUE(sim.feed(renderer.render(frame, {80, 25}))) << sim.error();
        EXPECT_EQ(sim.stats().moves, 1) << c.column << "," << c.row;
        EXPECT_EQ(sim.stats().glyphs, 1) << c.column << "," << c.row;
        EXPECT_EQ(sim.stats().colours, c.colour_changes) << c.column << "," << c.row;
        EXPECT_EQ(renderer.changed_cells(), 1);
        EXPECT_TRUE(shows(sim, frame));
    }
}

TEST(Renderer, HighlightMoveRepaintsTwoRowsInTheirNewColours) {
    Renderer renderer;
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(renderer.render(civ_like_screen(3), {80, 25}))) << sim.error();
    const VirtualScreen next = civ_like_screen(4);
    sim.reset_stats();
    ASSERT_TRUE(sim.feed(renderer.render(next, {80, 25}))) << sim.error();
    EXPECT_TRUE(shows(sim, next));
    EXPECT_EQ(renderer.changed_cells(), 26);
    EXPECT_EQ(sim.stats().moves, 2);
    EXPECT_EQ(sim.stats().colours, 2);
}

TEST(Renderer, TextThatLooksLikeEscapesIsShownAsGlyphs) {
    Renderer renderer;
    VirtualScreen frame;
    // A name holding ESC [ 2 J, BEL, CR, LF, BS, DEL and a C1 byte.
    write(frame, 5, 5, "\x1b[2J\x07\r\n\b\x7f\x9b", make_attr(15, 1));
    TermSim sim(80, 25);
    const std::string out = renderer.render(frame, {80, 25});
    ASSERT_TRUE(sim.feed(out)) << sim.error();
    EXPECT_TRUE(shows(sim, frame));
    EXPECT_EQ(out.find("\x1b[2J", out.find("\x1b[2J") + 1), std::string::npos);
}

TEST(Renderer, AllBytesInAllColoursComeBack) {
    Renderer renderer;
    VirtualScreen frame;
    for (int i = 0; i < 256 * 3; ++i) {
        const int column = 1 + i % 80, row = 1 + i / 80;
        frame.at(column, row) = {static_cast<std::uint8_t>(i & 0xFF),
                                 make_attr(i % 16, (i / 16) % 8)};
    }
    frame.set_cursor(81, 12);  // past the right edge: shown in column 80
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(renderer.render(frame, {80, 25}))) << sim.error();
    EXPECT_TRUE(shows(sim, frame));
    EXPECT_TRUE(sim.cursor_visible());
    EXPECT_EQ(sim.column(), 80);
    EXPECT_EQ(sim.row(), 12);
}

TEST(Renderer, TruecolourUsesTheExactPalette) {
    EXPECT_EQ(vga_rgb(6), 0xAA5500u);
    EXPECT_EQ(vga_rgb(7), 0xAAAAAAu);
    EXPECT_EQ(vga_rgb(8), 0x555555u);
    Renderer renderer(RenderOptions{.colours = ColourForm::truecolour});
    VirtualScreen frame;
    write(frame, 1, 1, "brown", make_attr(6, 7));
    const std::string out = renderer.render(frame, {80, 25});
    EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(out.find("48;2;170;170;170"), std::string::npos);
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(out)) << sim.error();
    EXPECT_TRUE(shows(sim, frame));
}

// The 256-colour form sends the same cells, moves and colour changes as the sixteen, each
// change a few bytes longer: what it costs goes with the colour changes, not the cells.
TEST(Renderer, The256ColourFormCostsAFewBytesAColourChange) {
    VirtualScreen every_colour;
    for (int i = 0; i < 80 * 25; ++i) {
        every_colour.at(1 + i % 80, 1 + i / 80) = {static_cast<std::uint8_t>('A' + i % 26),
                                                  make_attr(i / 7 % 16, i / 13 % 8)};
    }
    const VirtualScreen frames[] = {civ_like_screen(3), civ_like_screen(4), every_colour};
    Renderer sixteen, palette({.colours = ColourForm::palette256});
    TermSim sim16(80, 25), sim256(80, 25);
    for (const VirtualScreen& frame : frames) {
        sim16.reset_stats();
        sim256.reset_stats();
        const std::string out16 = sixteen.render(frame, {80, 25});
        const std::string out256 = palette.render(frame, {80, 25});
        ASSERT_TRUE(sim16.feed(out16)) << sim16.error();
        ASSERT_TRUE(sim256.feed(out256)) << sim256.error();
        EXPECT_TRUE(shows(sim256, frame));
        EXPECT_EQ(sim256.stats().glyphs, sim16.stats().glyphs);
        EXPECT_EQ(sim256.stats().moves, sim16.stats().moves);
        EXPECT_EQ(sim256.stats().colours, sim16.stats().colours);
        // "38;5;231" for "97", "48;5;19" for "44".
        EXPECT_LE(out256.size(), out16.size() + 12 * sim16.stats().colours);
    }
}

TEST(Renderer, FirstFrameErasesInTheCommonestBackground) {
    Renderer renderer;
    const VirtualScreen frame = civ_like_screen(1);
    const std::string out = renderer.render(frame, {80, 25});
    EXPECT_EQ(out.find("\x1b[0;47m\x1b[2J"), out.find("\x1b[0;"));
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(out)) << sim.error();
    EXPECT_TRUE(shows(sim, frame));
    EXPECT_FALSE(sim.cursor_visible());
}

TEST(Renderer, LargerTerminalKeepsItsOwnColoursOutsideTheScreen) {
    Renderer renderer;
    const VirtualScreen frame = civ_like_screen(2);
    TermSim sim(100, 30);
    ASSERT_TRUE(sim.feed(renderer.render(frame, {100, 30}))) << sim.error();
    EXPECT_TRUE(shows(sim, frame));
    EXPECT_EQ(sim.at(81, 1).bg, -1);
    EXPECT_EQ(sim.at(100, 30).bg, -1);
    EXPECT_EQ(sim.at(1, 26).bg, -1);
}

TEST(Renderer, SmallTerminalShowsWhatFitsAndSaysWhatItNeeds) {
    VirtualScreen map;
    map.set_mode(kMode80x50);
    for (int r = 1; r <= 50; ++r) write(map, 1, r, std::to_string(r), make_attr(14, 0));
    map.set_cursor(1, 50);
    Renderer renderer;
    {
        TermSim sim(80, 24);
        ASSERT_TRUE(sim.feed(renderer.render(map, {80, 24}))) << sim.error();
        EXPECT_TRUE(shows(sim, map, 23));
        EXPECT_EQ(sim.row_text(24).rfind("Terminal too small: this screen needs 80 x 50, the "
                                         "terminal is 80 x 24",
                                         0),
                  0u)
            << sim.row_text(24);
        EXPECT_EQ(sim.row(), 23);  // the cursor stays on the frame's rows
    }
    {
        // Narrower too: clipped at its right edge, the notice below the frame.
        VirtualScreen list = civ_like_screen(1);
        TermSim sim(30, 40);
        ASSERT_TRUE(sim.feed(renderer.render(list, {30, 40}))) << sim.error();
        EXPECT_TRUE(shows(sim, list, 25, 30));
        EXPECT_EQ(sim.row_text(26).rfind("Needs 80 x 24, is 30 x 40", 0), 0u) << sim.row_text(26);
        EXPECT_EQ(sim.at(1, 27).bg, -1);
    }
    {
        // The map needs its 50 rows even where its last one is blank.
        VirtualScreen blank_end = map;
        fill(blank_end, 1, 50, 80, 50, {' ', make_attr(7, 0)});
        TermSim sim(80, 24);
        ASSERT_TRUE(sim.feed(renderer.render(blank_end, {80, 24}))) << sim.error();
        EXPECT_NE(sim.row_text(24).find("needs 80 x 50,"), std::string::npos) << sim.row_text(24);
    }
    {
        // A tiny one gets the short notice and nothing else.
        TermSim sim(20, 1);
        ASSERT_TRUE(sim.feed(renderer.render(map, {20, 1}))) << sim.error();
        EXPECT_EQ(sim.row_text(1), "Needs 80 x 50, is 20");
    }
    {
        // Resized to fit: the whole frame, no notice.
        TermSim sim(80, 50);
        ASSERT_TRUE(sim.feed(renderer.render(map, {80, 50}))) << sim.error();
        EXPECT_TRUE(shows(sim, map));
    }
}

TEST(Renderer, ScrollingAListScrollsItsRowsOnTerminalsThatCan) {
    struct Case {
        const char* name;
        RenderOptions options;
        int columns;
        int from_top, from_highlight, to_top, to_highlight;
        std::size_t most_bytes;
    };
    const Case cases[] = {
        // Sent without the scroll, each of these is about 365 bytes. The rows that come in
        // are sent whole: terminals differ in the colours they erase them in.
        {"down on the last row", {.scroll_region = true}, 80, 1, 15, 2, 15, 130},
        {"up on the first row", {.scroll_region = true}, 80, 2, 1, 1, 1, 130},
        {"by three rows", {.scroll_region = true}, 80, 1, 15, 4, 15, 280},
        // The cells beside the frame keep the terminal's own colours.
        {"on a wider terminal", {.scroll_region = true}, 100, 1, 15, 2, 15, 150},
        {"erasing in its own colours",
         {.erase_in_background = false, .scroll_region = true},
         80,
         1,
         15,
         2,
         15,
         170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VirtualScreen before = list_like_screen(c.from_top, c.from_highlight);
        const VirtualScreen after = list_like_screen(c.to_top, c.to_highlight);
        const auto send = [&](RenderOptions options, TermSim& sim) {
            Renderer renderer(options);
            EXPECT_TRUE(sim.feed(renderer.render(before, {c.columns, 25}))) << sim.error();
            sim.reset_stats();
            const std::string out = renderer.render(after, {c.columns, 25});
            EXPECT_TRUE(sim.feed(out)) << sim.error();
            return out.size();
        };
        TermSim sim(c.columns, 25), plain_sim(c.columns, 25);
        RenderOptions plain = c.options;
        plain.scroll_region = false;
        const std::size_t bytes = send(c.options, sim);
        const std::size_t plain_bytes = send(plain, plain_sim);
        EXPECT_TRUE(shows(sim, after));
        EXPECT_TRUE(sim.whole_region());
        EXPECT_EQ(sim.stats().scrolls, std::abs(c.to_top - c.from_top));
        EXPECT_LE(bytes, c.most_bytes);
        EXPECT_LT(bytes, plain_bytes);
        for (int row = 1; row <= 25; ++row) {
            for (int column = 81; column <= c.columns; ++column) {
                ASSERT_EQ(sim.at(column, row).bg, -1) << column << ", " << row;
            }
        }
    }
}

TEST(Renderer, AScreenSwitchSendsNoMoreThanAWholeRepaint) {
    // The civ screen, a list, a nearly empty screen and back: each switch costs at most what
    // the new screen costs sent whole, and erasing the screen is what makes the emptying one
    // that cheap.
    VirtualScreen empty;
    fill(empty, 1, 1, 80, 25, {' ', make_attr(0, 7)});
    write(empty, 8, 2, "Edit military units for Corvasse  0", make_attr(0, 7));
    empty.set_cursor_hidden(true);
    const VirtualScreen screens[] = {civ_like_screen(2), list_like_screen(1, 1), empty,
                                     civ_like_screen(2)};
    Renderer renderer;
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(renderer.render(screens[0], {80, 25}))) << sim.error();
    for (std::size_t k = 1; k < std::size(screens); ++k) {
        SCOPED_TRACE(k);
        Renderer whole;
        whole.render(screens[k - 1], {80, 25});
        whole.invalidate();
        const std::size_t whole_bytes = whole.render(screens[k], {80, 25}).size();
        sim.reset_stats();
        const std::string out = renderer.render(screens[k], {80, 25});
        ASSERT_TRUE(sim.feed(out)) << sim.error();
        EXPECT_TRUE(shows(sim, screens[k]));
        EXPECT_LE(out.size(), whole_bytes);
        if (k == 2) {
            EXPECT_EQ(sim.stats().clears, 1);
        }
    }
}

TEST(Renderer, NoticeOnlyWhenSomethingDoesNotFit) {
    // The civ-like screen's last row is all light grey blanks, and nothing stands right of
    // column 43.
    struct Case {
        const char* name;
        int columns, rows;
        int column, row;  // a cell changed before the frame is sent (0: none)
        Cell cell;
        int needs;  // the rows the notice says the screen needs; 0: no notice
    };
    const Case cases[] = {
        {"80 x 24, the last row blank", 80, 24, 0, 0, {}, 0},
        {"a character on the last row", 80, 24, 40, 25, {'x', make_attr(0, 7)}, 25},
        {"a blank in another colour there", 80, 24, 40, 25, {' ', make_attr(0, 4)}, 25},
        {"a blank whose text colour alone differs", 80, 24, 40, 25, {' ', make_attr(14, 7)}, 0},
        {"60 columns, nothing right of them", 60, 25, 0, 0, {}, 0},
        {"a character right of them", 60, 25, 70, 10, {'x', make_attr(0, 7)}, 24},
        {"fewer rows than the screen uses", 80, 20, 0, 0, {}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScreen frame = civ_like_screen(1);
        if (c.column != 0) frame.at(c.column, c.row) = c.cell;
        const bool notice = c.needs != 0;
        EXPECT_EQ(shows_outside(frame, {c.columns, c.rows}), notice);
        Renderer renderer;
        TermSim sim(c.columns, c.rows);
        ASSERT_TRUE(sim.feed(renderer.render(frame, {c.columns, c.rows}))) << sim.error();
        const int shown = notice ? c.rows - 1 : c.rows;
        EXPECT_TRUE(shows(sim, frame, shown, c.columns));
        const std::string last = sim.row_text(c.rows);
        if (notice) {
            EXPECT_EQ(last.rfind(too_small_notice(c.needs, {c.columns, c.rows}), 0), 0u) << last;
        } else {
            EXPECT_EQ(last.find("80 x"), std::string::npos) << last;
        }
    }
}

TEST(Renderer, AScrollViewShowsTheRowsThatFitAboveItsStatusRow) {
    VirtualScreen map;
    map.set_mode(kMode80x50);
    for (int r = 1; r <= 50; ++r) {
        write(map, 1 + r, r, "row " + std::to_string(r - 1), make_attr(r % 16, 0));
    }
    map.set_cursor_hidden(true);
    const auto view = [&map](int top) { map.set_view({true, top, "Map rows ", " of 0 to 49"}); };
    struct Step {
        int top;    // asked for
        int first;  // the frame row shown first, counted from 0
        int scrolls;
    };
    const Step steps[] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 2}, {2, 2, 1}, {40, 26, 0}, {0, 0, 0}};
    Renderer renderer({.scroll_region = true});
    TermSim sim(80, 25);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.top);
        view(step.top);
        sim.reset_stats();
        const std::string out = renderer.render(map, {80, 25});
        ASSERT_TRUE(sim.feed(out)) << sim.error();
        for (int r = 1; r <= 24; ++r) {
            ASSERT_EQ(sim.row_text(r).substr(0, 12), map.row_text(step.first + r).substr(0, 12))
                << "row " << r;
            ASSERT_EQ(sim.at(1 + step.first + r, r).fg, (step.first + r) % 16) << "row " << r;
        }
        const std::string status = "Map rows " + std::to_string(step.first) + " to " +
                                   std::to_string(step.first + 23) + " of 0 to 49";
        EXPECT_EQ(sim.row_text(25).rfind(status, 0), 0u) << sim.row_text(25);
        EXPECT_EQ(sim.at(1, 25).bg, attr_background(kNoticeAttr));
        EXPECT_EQ(sim.stats().scrolls, step.scrolls);
        if (step.scrolls == 1) {
            EXPECT_LT(out.size(), 80u);
        }
    }
    // Where the whole frame fits, it shows whole, status row or not.
    TermSim tall(80, 50);
    ASSERT_TRUE(tall.feed(renderer.render(map, {80, 50}))) << tall.error();
    EXPECT_TRUE(shows(tall, map));
}

// Random changes of every kind, each frame played on top of the last: the terminal must show
// every frame, with each option set and on terminals that fit and that are larger.
struct FuzzCase {
    const char* name;
    RenderOptions options;
    int columns, rows;
};

void PrintTo(const FuzzCase& c, std::ostream* os) {
    *os << c.name;
}

class RendererSequence : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(RendererSequence, EveryFrameIsShown) {
    const FuzzCase& p = GetParam();
    std::mt19937 rng(1234);
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    Renderer renderer(p.options);
    // The same frames with every choice priced in full: the shortcuts must choose alike.
    RenderOptions in_full = p.options;
    in_full.shortcuts = false;
    Renderer priced(in_full);
    TermSim sim(p.columns, p.rows);
    VirtualScreen frame;
    std::size_t bytes = 0;
    for (int step = 0; step < 400; ++step) {
        const int changes = pick(0, 4);
        for (int k = 0; k < changes; ++k) {
            const auto attr = make_attr(pick(0, 15), pick(0, 7));
            const int row = pick(1, frame.height());
            switch (pick(0, 6)) {
                case 0: {  // a coloured block of blanks
                    const int left = pick(1, 80), top = pick(1, frame.height());
                    fill(frame, left, top, pick(left, 80), pick(top, frame.height()), {' ', attr});
                    break;
                }
                case 1: {  // a text of random bytes
                    const int column = pick(1, 80);
                    std::string text;
                    for (int n = pick(1, 81 - column); n > 0; --n) {
                        text += static_cast<char>(pick(0, 255));
                    }
                    write(frame, column, row, text, attr);
                    break;
                }
                case 2:  // a single cell
                    frame.at(pick(1, 80), row) = {static_cast<std::uint8_t>(pick(0, 255)), attr};
                    break;
                case 3:  // only the colours of a stretch
                    for (int c = pick(1, 80), n = pick(1, 20); c <= 80 && n > 0; ++c, --n) {
                        frame.at(c, row).attr = attr;
                    }
                    break;
                case 4:
                    frame.set_cursor(pick(1, 82), row);
                    frame.set_cursor_hidden(pick(0, 1) == 0);
                    break;
                case 5: {  // a block of rows moved up or down, as a list scrolls
                    const int by = pick(1, 5) * (pick(0, 1) == 0 ? 1 : -1);
                    const int top = pick(1, frame.height()), bottom = pick(top, frame.height());
                    for (int n = 0; n <= bottom - top; ++n) {
                        const int to = by > 0 ? top + n : bottom - n;
                        if (to - by >= top && to - by <= bottom) {
                            for (int c = 1; c <= 80; ++c) frame.at(c, to) = frame.at(c, to - by);
                        }
                    }
                    break;
                }
                default:
                    if (pick(0, 20) == 0)
                        frame.set_mode(frame.height() == 25 ? kMode80x50 : kMode80x25);
                    break;
            }
        }
        const std::string out = renderer.render(frame, {p.columns, p.rows});
        ASSERT_EQ(priced.render(frame, {p.columns, p.rows}), out) << "step " << step;
        bytes += out.size();
        ASSERT_TRUE(sim.feed(out)) << "step " << step << ": " << sim.error();
        // A notice takes the row below what is shown of the frame.
        const bool notice = shows_outside(frame, {p.columns, p.rows});
        const int rows =
            notice ? std::min(p.rows, frame.height() + 1) - 1 : std::min(frame.height(), p.rows);
        ASSERT_TRUE(shows(sim, frame, rows)) << "step " << step;
        if (notice) {
            ASSERT_EQ(sim.at(1, rows + 1).bg, attr_background(kNoticeAttr)) << "step " << step;
        }
        ASSERT_TRUE(sim.whole_region()) << "step " << step;
        ASSERT_EQ(sim.cursor_visible(), !frame.cursor_hidden()) << "step " << step;
        if (!frame.cursor_hidden()) {
            ASSERT_EQ(sim.column(), std::min(frame.cursor_column(), 80)) << "step " << step;
            ASSERT_EQ(sim.row(), std::min(frame.cursor_row(), rows)) << "step " << step;
        }
        ASSERT_EQ(renderer.render(frame, {p.columns, p.rows}), "") << "step " << step;
    }
    RecordProperty("bytes", static_cast<int>(bytes));
    // The run took every way of drawing: scrolls where the terminal has them, and whole
    // repaints after the first frame (mode switches, frames cheaper to send whole).
    if (p.options.scroll_region && p.options.erase_in_background) {
        EXPECT_GT(sim.stats().scrolls, 0);
    }
    EXPECT_GT(sim.stats().clears, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RendererSequence,
    ::testing::Values(
        FuzzCase{"ansi", {}, 80, 50},
        FuzzCase{"truecolour", {.colours = ColourForm::truecolour}, 80, 50},
        FuzzCase{"palette256", {.colours = ColourForm::palette256}, 80, 50},
        FuzzCase{"linux", {.colours = ColourForm::ansi_bright_by_bold}, 80, 50},
        FuzzCase{"no_erase_colour", {.erase_in_background = false}, 80, 50},
        FuzzCase{"larger_terminal", {}, 97, 53}, FuzzCase{"short_terminal", {}, 80, 24},
        FuzzCase{"scroll", {.scroll_region = true}, 80, 50},
        FuzzCase{"scroll_short", {.scroll_region = true}, 80, 24},
        FuzzCase{"scroll_larger", {.scroll_region = true}, 97, 53},
        FuzzCase{"scroll_no_erase_colour",
                 {.erase_in_background = false, .scroll_region = true},
                 80,
                 50},
        FuzzCase{"scroll_linux",
                 {.colours = ColourForm::ansi_bright_by_bold, .scroll_region = true},
                 80,
                 50},
        FuzzCase{"scroll_palette256",
                 {.colours = ColourForm::palette256, .scroll_region = true},
                 80,
                 50}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
