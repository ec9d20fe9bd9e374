// The renderer, checked by its effect: its output, played on a small terminal that knows only
// the sequences the renderer may send, must show the frame.

#include "console/render.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "term_sim.hpp"

namespace tessaly {
namespace {

using console_test::SimCell;
using console_test::TermSim;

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
    Renderer renderer(RenderOptions{.truecolour = true});
    VirtualScreen frame;
    write(frame, 1, 1, "brown", make_attr(6, 7));
    const std::string out = renderer.render(frame, {80, 25});
    EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(out.find("48;2;170;170;170"), std::string::npos);
    TermSim sim(80, 25);
    ASSERT_TRUE(sim.feed(out)) << sim.error();
    EXPECT_TRUE(shows(sim, frame));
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
        EXPECT_NE(sim.row_text(26).find("80 x 25"), std::string::npos) << sim.row_text(26);
        EXPECT_EQ(sim.at(1, 27).bg, -1);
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
    TermSim sim(p.columns, p.rows);
    VirtualScreen frame;
    std::size_t bytes = 0;
    for (int step = 0; step < 400; ++step) {
        const int changes = pick(0, 4);
        for (int k = 0; k < changes; ++k) {
            const auto attr = make_attr(pick(0, 15), pick(0, 7));
            const int row = pick(1, frame.height());
            switch (pick(0, 5)) {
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
                default:
                    if (pick(0, 20) == 0)
                        frame.set_mode(frame.height() == 25 ? kMode80x50 : kMode80x25);
                    break;
            }
        }
        const std::string out = renderer.render(frame, {p.columns, p.rows});
        bytes += out.size();
        ASSERT_TRUE(sim.feed(out)) << "step " << step << ": " << sim.error();
        const int rows = std::min(frame.height(), p.rows);
        ASSERT_TRUE(shows(sim, frame, rows)) << "step " << step;
        ASSERT_EQ(sim.cursor_visible(), !frame.cursor_hidden()) << "step " << step;
        if (!frame.cursor_hidden()) {
            ASSERT_EQ(sim.column(), std::min(frame.cursor_column(), 80)) << "step " << step;
            ASSERT_EQ(sim.row(), frame.cursor_row()) << "step " << step;
        }
        ASSERT_EQ(renderer.render(frame, {p.columns, p.rows}), "") << "step " << step;
    }
    RecordProperty("bytes", static_cast<int>(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RendererSequence,
    ::testing::Values(FuzzCase{"ansi", {}, 80, 50},
                      FuzzCase{"truecolour", {.truecolour = true}, 80, 50},
                      FuzzCase{"linux", {.bright_by_bold = true}, 80, 50},
                      FuzzCase{"no_erase_colour", {.erase_in_background = false}, 80, 50},
                      FuzzCase{"larger_terminal", {}, 97, 53}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
