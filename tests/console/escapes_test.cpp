// The escape writers on their own: the exact bytes of each form, and what those bytes do on the
// small terminal of the renderer's tests.

#include "console/escapes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

#include "term_sim.hpp"

namespace tessaly {
namespace {

using console_test::TermSim;

// What one writer call leaves in a buffer with room to spare.
template <typename Write>
std::string written(Write write) {
    std::array<char, 64> buffer{};
    char* end = write(buffer.data());
    return std::string(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

std::string move_bytes(Pen& pen, int row, int column) {
    const MovePlan plan = plan_move(pen.row, pen.column, row, column);
    return written([&](char* w) { return put_move(w, plan, pen, row, column); });
}

TEST(Escapes, NumbersSequencesAndGlyphs) {
    EXPECT_EQ(written([](char* w) { return put_int(w, 0); }), "0");
    EXPECT_EQ(written([](char* w) { return put_int(w, INT_MAX); }), "2147483647");
    EXPECT_EQ(written([](char* w) { return put_csi(w, 1, 'X'); }), "\x1b[X");
    EXPECT_EQ(written([](char* w) { return put_csi(w, 12, 'X'); }), "\x1b[12X");
    EXPECT_EQ(written([](char* w) { return put_scroll_region(w, 3, 20); }), "\x1b[3;20r");
    EXPECT_EQ(written([](char* w) { return put_glyph(w, 'A'); }), "A");
    EXPECT_EQ(written([](char* w) { return put_glyph(w, 0xDB); }), "\xE2\x96\x88");
    EXPECT_EQ(written([](char* w) { return put_glyph(w, 0x1B); }), "\xE2\x86\x90");
    // Moves are priced by csi_cost without being written: the price is the size.
    for (int n = 1; n <= 1000; ++n) {
        ASSERT_EQ(static_cast<std::size_t>(csi_cost(n)),
                  written([n](char* w) { return put_csi(w, n, 'C'); }).size())
            << n;
    }
}

TEST(Escapes, TheCheapestMoveIsChosen) {
    struct Case {
        int from_row, from_column, row, column;
        const char* bytes;
    };
    const Case cases[] = {
        {-1, -1, 1, 1, "\x1b[H"},           // from nowhere known: absolute
        {-1, -1, 5, 1, "\x1b[5H"},          //
        {-1, -1, 5, 10, "\x1b[5;10H"},      //
        {5, 10, 5, 11, "\x1b[C"},           // right on the row
        {5, 10, 5, 18, "\x1b[8C"},          //
        {5, 10, 5, 30, "\x1b[20C"},         // as short as CSI 30 G: relative
        {5, 10, 5, 8, "\b\b"},              // a few left: backspaces
        {5, 10, 5, 1, "\r"},                // column 1: carriage return
        {5, 10, 7, 1, "\n\n\r"},            // a few rows down: line feeds
        {5, 10, 9, 10, "\n\n\n\n"},         //
        {5, 10, 12, 10, "\x1b[7B"},         // more rows down
        {20, 70, 20, 5, "\x1b[5G"},         // far left: to the column
        {20, 70, 19, 5, "\x1b[19;5H"},      // as short as CSI A CSI 5 G: absolute
        {20, 70, 19, 72, "\x1b[A\x1b[2C"},  //
        {20, 70, 10, 5, "\x1b[10;5H"},      // absolute is shorter
        {3, 3, 1, 1, "\x1b[H"},             //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.from_row << ", " << c.from_column << ") to ("
                                        << c.row << ", " << c.column << ")");
        Pen pen{.row = c.from_row, .column = c.from_column};
        EXPECT_EQ(plan_move(c.from_row, c.from_column, c.row, c.column).cost,
                  static_cast<int>(std::string_view(c.bytes).size()));
        EXPECT_EQ(move_bytes(pen, c.row, c.column), c.bytes);
        EXPECT_EQ(pen.row, c.row);
        EXPECT_EQ(pen.column, c.column);
    }
}

TEST(Escapes, EveryMoveCostsWhatItSendsAndLandsWhereAsked) {
    const std::array<std::array<int, 2>, 8> starts = {
        {{-1, -1}, {1, 1}, {1, 80}, {5, 10}, {25, 40}, {26, 79}, {50, 1}, {50, 80}}};
    TermSim sim(80, 50);
    for (const auto& [from_row, from_column] : starts) {
        for (int row = 1; row <= 50; row += 1 + row / 8) {
            for (int column = 1; column <= 80; column += 1 + column / 6) {
                Pen pen{.row = from_row, .column = from_column};
                // The terminal's cursor where the pen says, or somewhere else where it knows none.
                ASSERT_TRUE(sim.feed(from_row > 0 ? "\x1b[" + std::to_string(from_row) + ";" +
                                                        std::to_string(from_column) + "H"
                                                  : "\x1b[33;33H"));
                const MovePlan plan = plan_move(from_row, from_column, row, column);
                const std::string bytes = move_bytes(pen, row, column);
                const std::string at = "from (" + std::to_string(from_row) + ", " +
                                       std::to_string(from_column) + ") to (" +
                                       std::to_string(row) + ", " + std::to_string(column) + ")";
                ASSERT_EQ(static_cast<int>(bytes.size()), plan.cost) << at;
                ASSERT_TRUE(sim.feed(bytes)) << at << ": " << sim.error();
                ASSERT_EQ(sim.row(), row) << at;
                ASSERT_EQ(sim.column(), column) << at;
                // Never dearer than the absolute move.
                ASSERT_LE(plan.cost, plan_move(-1, -1, row, column).cost) << at;
            }
        }
    }
}

TEST(Escapes, ColoursAreSentOnlyWhereThePenDiffers) {
    constexpr ColourForm kAnsi = ColourForm::ansi;
    constexpr ColourForm kBold = ColourForm::ansi_bright_by_bold;
    constexpr ColourForm k256 = ColourForm::palette256;
    constexpr ColourForm kTrue = ColourForm::truecolour;
    struct Case {
        const char* name;
        ColourForm form;
        Pen pen;
        int fg, bg;  // fg < 0: a blank
        const char* bytes;
        bool bold;  // after
    };
    const Case cases[] = {
        {"both from unknown", kAnsi, {}, 15, 1, "\x1b[97;44m", false},
        {"the same again", kAnsi, {.fg = 15, .bg = 1}, 15, 1, "", false},
        {"text colour alone", kAnsi, {.fg = 7, .bg = 0}, 6, 0, "\x1b[33m", false},
        {"a blank: background alone", kAnsi, {.fg = 15, .bg = 1}, -1, 4, "\x1b[41m", false},
        {"a blank in the background set", kAnsi, {.fg = 15, .bg = 1}, -1, 1, "", false},
        {"bright by bold", kBold, {}, 14, 1, "\x1b[1;33;44m", true},
        {"dark: bold off", kBold, {.fg = 14, .bg = 1, .bold = true}, 6, 1, "\x1b[22;33m", false},
        {"bright while bold", kBold, {.fg = 14, .bg = 1, .bold = true}, 9, 1, "\x1b[34m", true},
        {"the exact palette", kTrue, {}, 6, 7, "\x1b[38;2;170;85;0;48;2;170;170;170m", false},
        {"256 colours", k256, {}, 6, 7, "\x1b[38;5;130;48;5;248m", false},
        {"256: bright text alone", k256, {.fg = 0, .bg = 1}, 15, 1, "\x1b[38;5;231m", false},
        {"256: a blank", k256, {.fg = 15, .bg = 1}, -1, 0, "\x1b[48;5;16m", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pen pen = c.pen;
        EXPECT_EQ(written([&](char* w) { return put_colours(w, pen, c.fg, c.bg, c.form); }),
                  c.bytes);
        EXPECT_EQ(pen.fg, c.fg >= 0 ? c.fg : c.pen.fg);
        EXPECT_EQ(pen.bg, c.bg);
        EXPECT_EQ(pen.bold, c.bold);

        // Played after the bytes that give a terminal the pen's colours, a glyph shows in the
        // colours asked for.
        TermSim sim(10, 1);
        Pen from;
        std::string setup =
            written([&](char* w) { return put_colours_reset(w, from, -1, c.form); });
        if (c.pen.bg >= 0) {
            setup +=
                written([&](char* w) { return put_colours(w, from, c.pen.fg, c.pen.bg, c.form); });
        }
        ASSERT_EQ(from.bold, c.pen.bold);
        ASSERT_TRUE(sim.feed(setup + c.bytes + "x")) << sim.error();
        EXPECT_EQ(sim.at(1, 1).bg, c.bg);
        EXPECT_EQ(sim.at(1, 1).fg, c.fg >= 0 ? c.fg : c.pen.fg);
    }
}

TEST(Escapes, AResetForgetsThePenAndMayTakeABackground) {
    Pen pen{.row = 3, .column = 4, .fg = 14, .bg = 1, .bold = true};
    EXPECT_EQ(written([&](char* w) { return put_colours_reset(w, pen, -1, {}); }), "\x1b[0m");
    EXPECT_EQ(pen.fg, -1);
    EXPECT_EQ(pen.bg, -1);
    EXPECT_FALSE(pen.bold);
    EXPECT_EQ(pen.row, 3);  // the cursor stays where it was
    EXPECT_EQ(written([&](char* w) { return put_colours_reset(w, pen, 7, {}); }), "\x1b[0;47m");
    EXPECT_EQ(pen.bg, 7);
    EXPECT_EQ(written([&](char* w) { return put_colours_reset(w, pen, 7, ColourForm::truecolour); }),
              "\x1b[0;48;2;170;170;170m");
    EXPECT_EQ(written([&](char* w) { return put_colours_reset(w, pen, 1, ColourForm::palette256); }),
              "\x1b[0;48;5;19m");
}

// The 256-colour form stands in for the exact palette on terminals without 24-bit colour: each
// PC colour goes to the nearest entry of the cube and grey ramp, never to one of the first
// sixteen (the terminal's own, shown as it likes), and comes within 10 in every channel.
TEST(Escapes, The256ColourEntriesAreThePalettesNearest) {
    EXPECT_EQ(palette256_rgb(16), 0x000000u);
    EXPECT_EQ(palette256_rgb(130), 0xAF5F00u);
    EXPECT_EQ(palette256_rgb(231), 0xFFFFFFu);
    EXPECT_EQ(palette256_rgb(232), 0x080808u);
    EXPECT_EQ(palette256_rgb(248), 0xA8A8A8u);
    EXPECT_EQ(palette256_rgb(255), 0xEEEEEEu);
    EXPECT_EQ(kPalette256OfPc[7], 248);  // light grey, not the cube's #AFAFAF
    EXPECT_EQ(kPalette256OfPc[8], 240);  // dark grey #585858
    const auto channel = [](std::uint32_t rgb, int shift) {
        return static_cast<int>((rgb >> shift) & 0xFF);
    };
    const auto distance = [&](std::uint32_t a, std::uint32_t b) {
        int sum = 0;
        for (int shift : {0, 8, 16}) {
            const int d = channel(a, shift) - channel(b, shift);
            sum += d * d;
        }
        return sum;
    };
    for (int pc = 0; pc < 16; ++pc) {
        SCOPED_TRACE(pc);
        const int entry = kPalette256OfPc[static_cast<std::size_t>(pc)];
        ASSERT_GE(entry, 16);
        const std::uint32_t shown = palette256_rgb(entry);
        for (int shift : {0, 8, 16}) {
            EXPECT_LE(std::abs(channel(shown, shift) - channel(vga_rgb(pc), shift)), 10);
        }
        for (int other = 16; other <= 255; ++other) {
            ASSERT_LE(distance(shown, vga_rgb(pc)), distance(palette256_rgb(other), vga_rgb(pc)))
                << "entry " << other << " is nearer";
        }
    }
}

}  // namespace
}  // namespace tessaly
