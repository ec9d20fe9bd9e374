#pragma once

// The bytes the renderer sends, written straight into its buffer, and the cheapest cursor
// move from one cell to another. Every byte the renderer produces is one of these (CSI is
// ESC [):
//
//   CSI ? 25 l, CSI ? 25 h       hide, show the cursor
//   CSI 0 ; ... m                colours reset, then the colours below (a whole repaint);
//                                alone before a scroll on a terminal wider than the screen
//   CSI ... m                    30-37 text, 90-97 bright text, 40-47 background; with 256
//                                colours 38;5;n and 48;5;n; with truecolour 38;2;r;g;b and
//                                48;2;r;g;b; on the Linux console 1 and 22 (bold on, off)
//                                make the bright text colours
//   CSI 2 J                      erase the screen in the current background (a whole repaint:
//                                the first frame, and any frame it makes cheaper)
//   CSI K                        erase to the end of the line in the current background
//   CSI n X                      erase n cells from the cursor (CSI X: one cell)
//   CSI r ; c H, CSI r H, CSI H  move to row r, column c (1 when left out)
//   CSI n A, B, C, D             move up, down, right, left n cells (CSI A etc.: one)
//   CSI n G                      move to column n of the row
//   CR, LF, BS                   column 1, one row down, one column left
//   CSI t ; b r, CSI r           scroll region rows t to b, and back to the whole screen (both
//                                move the cursor home); only where the terminal has one
//   ESC D, ESC M                 index, reverse index: at the region's bottom or top row they
//                                scroll it up or down by one row
//   UTF-8 text                   the CP437 glyph of each character byte; a blank as a space
//
// kEnterAlternateScreen and kLeaveTerminal (render.hpp) are sent by the terminal session.
//
// Each writer takes the place to write at and returns the place after what it wrote; the
// caller makes room first, at least the most a writer's comment gives. Nothing here allocates:
// a frame is built with many of these calls.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/glyphs.hpp"

namespace tessaly {

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
inline constexpr std::string_view kEraseToLineEnd = "\x1b[K";
inline constexpr std::string_view kWholeScrollRegion = "\x1b[r";
// In octal: a hex escape would take the D as one of its digits.
inline constexpr std::string_view kIndex = "\033D";
inline constexpr std::string_view kReverseIndex = "\033M";

// The number of decimal digits of n (n >= 0). Screen positions and counts are below 1000, so
// those are answered by comparisons alone.
inline int decimal_digits(int n) {
    if (n < 10) return 1;
    if (n < 100) return 2;
    if (n < 1000) return 3;
    int d = 4;
    for (n /= 10000; n > 0; n /= 10) ++d;
    return d;
}

// n (>= 0) in decimal; at most 10 bytes. One and two digits, nearly every number sent, are
// written without a loop.
inline char* put_int(char* w, int n) {
    if (n < 10) {
        *w++ = static_cast<char>('0' + n);
        return w;
    }
    if (n < 100) {
        *w++ = static_cast<char>('0' + n / 10);
        *w++ = static_cast<char>('0' + n % 10);
        return w;
    }
    char tmp[12];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) *w++ = tmp[--k];
    return w;
}

// The bytes of CSI n f, n left out when it is 1.
inline int csi_cost(int n) {
    return n == 1 ? 3 : 3 + decimal_digits(n);
}

// CSI n f, with n left out when it is 1; at most 13 bytes.
inline char* put_csi(char* w, int n, char final) {
    *w++ = '\x1b';
    *w++ = '[';
    if (n != 1) w = put_int(w, n);
    *w++ = final;
    return w;
}

inline char* put_text(char* w, std::string_view text) {
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
}

// The glyph of a character byte; it stores 4 bytes, of which it keeps the glyph's 1 to 3.
inline char* put_glyph(char* w, std::uint8_t ch) {
    const Utf8Glyph& u = kCp437Glyphs[ch];
    std::memcpy(w, &u, sizeof u);
    return w + u.size;
}

// CSI top ; bottom r: the scroll region's rows, which also moves the cursor home; at most 25
// bytes.
char* put_scroll_region(char* w, int top, int bottom);

// Where the terminal's cursor stands and the colours it writes in; -1 where not known. The
// writers below keep it to what the bytes they wrote leave on the terminal.
struct Pen {
    int row = -1, column = -1;
    int fg = -1, bg = -1;
    bool bold = false;
};

// How the terminal is given its colours.
enum class ColourForm : std::uint8_t {
    // The terminal's own sixteen, as whatever it shows them: 30-37, 90-97 and 40-47.
    ansi,
    // The same with bright text as bold in the dark colour (the Linux console, where the
    // bright SGR codes leave the bold intensity on): 1 and 22 with 30-37.
    ansi_bright_by_bold,
    // The 256-colour palette's entries nearest the PC's: 38;5;n and 48;5;n.
    palette256,
    // The exact VGA palette as 24-bit colour: 38;2;r;g;b and 48;2;r;g;b.
    truecolour,
};

// The SGR sequence that gives the pen text colour `fg` and background `bg`, where either
// differs from the pen's; fg < 0 means any text colour will do (a blank). Nothing when the pen
// has them already. At most 48 bytes.
char* put_colours(char* w, Pen& pen, int fg, int bg, ColourForm form);

// CSI 0 m, the colours reset, with background `bg` after the reset where bg >= 0; at most 24
// bytes.
char* put_colours_reset(char* w, Pen& pen, int bg, ColourForm form);

// How the cursor goes from one place to another: absolute, or rows first and then the column
// by the cheapest of the relative moves. Costed without building it, since moves are costed
// many times per frame and sent once.
struct MovePlan {
    enum class Rows : std::uint8_t { none, line_feeds, down, up };
    enum class Columns : std::uint8_t { none, carriage_return, backspaces, right, left, absolute };
    bool absolute = true;
    Rows rows = Rows::none;
    Columns columns = Columns::none;
    int cost = 0;  // the bytes of the move
};

// The moves but the commonest, which plan_move decides itself.
MovePlan plan_far_move(int from_row, int from_column, int row, int column);

// The cheapest move from (from_row, from_column), where a row or column below 1 means the
// position is not known, to (row, column).
inline MovePlan plan_move(int from_row, int from_column, int row, int column) {
    // A few cells right on the same row, the commonest move: CSI n C is never beaten.
    const int right = column - from_column;
    if (from_row == row && from_column >= 1 && right > 0 && right < 10) {
        MovePlan plan;
        plan.absolute = false;
        plan.columns = MovePlan::Columns::right;
        plan.cost = right == 1 ? 3 : 4;
        return plan;
    }
    return plan_far_move(from_row, from_column, row, column);
}

// Writes the move planned from the pen's position to (row, column) and puts the pen there; at
// most 16 bytes.
char* put_move(char* w, const MovePlan& plan, Pen& pen, int row, int column);

}  // namespace tessaly
