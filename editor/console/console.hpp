#pragma once

// The text console the screens draw on: windows, colours, a cursor and one key at a time.
// Positions are 1-based; a window is given in screen coordinates, and gotoxy is relative to it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessaly {

inline constexpr int kMode80x25 = 3;
inline constexpr int kMode80x50 = 64;

class Console {
  public:
    virtual ~Console() = default;

    // Makes the rectangle the current window and puts the cursor at its top-left cell.
    virtual void window(int left, int top, int right, int bottom) = 0;
    virtual void textcolor(int colour) = 0;       // 0..15
    virtual void textbackground(int colour) = 0;  // 0..7
    // Fills the window with blanks in the current colours; the cursor goes to its top-left cell.
    virtual void clrscr() = 0;
    // Fills the cursor's row from the cursor to the window's right edge; the cursor stays.
    virtual void clreol() = 0;
    // Moves the cursor inside the current window; a position outside it is ignored.
    virtual void gotoxy(int column, int row) = 0;
    // Copies `count` rows of the current window from its row `from` onto its rows from `to`,
    // across the window's width, cells and colours as they are (the rows may overlap); the
    // cursor, window and colours stay. False, with nothing copied, where the rows do not all
    // lie in the window, or where the console cannot copy what it shows.
    virtual bool copy_rows(int from, int count, int to) {
        (void)from, (void)count, (void)to;
        return false;
    }
    // Writes bytes at the cursor in the current colours, clipped at the window's right edge.
    // Every byte is a character: nothing is interpreted.
    virtual void cprintf(std::string_view text) = 0;
    // Writes through the standard output: on the screen the bytes take the colours already
    // painted in their cells; when standard output is redirected they go there instead.
    virtual void cout(std::string_view text) = 0;
    // Whether what cout writes shows on the screen: false where standard output is redirected,
    // and so where writing a cell again as it stands still writes bytes somewhere.
    virtual bool cout_on_screen() const { return true; }
    virtual void setcursortype(int type) = 0;  // 0 hides the cursor
    // 3: 80 x 25, 64: 80 x 50. The whole screen becomes the window and is cleared to black.
    virtual void textmode(int mode) = 0;
    // Waits for one key, without echo, and returns its key code (keys.hpp): a character code,
    // or the scan code of an extended key x 256.
    virtual int getkey() = 0;
    // The same for a screen where the Escape key alone acts: a lone Escape is taken after a
    // short wait, not a long one for a sequence split in transit (KeySource).
    virtual int getkey_escape_acts() { return getkey(); }
    // The key whose name is drawn at that cell of the screen, in a legend such as
    // "<f10> DONE" or "f4 DONE" (keynames.hpp says what counts as one), so that a click there
    // can press it; 0 where none is, and on a console that cannot tell.
    virtual int key_named_at(int column, int row) const {
        (void)column, (void)row;
        return 0;
    }

    // Paints cells of `column` from row `top` down, one for each attribute byte (background
    // in bits 4..6, text colour in bits 0..3), exactly as this would for each in turn:
    // window(column, row, column, row), textbackground, textcolor, clrscr(), then cout() of
    // the cell's byte of `marks` unless it is 0. A console may do it at once.
    virtual void paint_column(int column, int top, std::span<const std::uint8_t> attrs,
                              std::string_view marks);
    // Paints a block of `columns` columns from (left, top), exactly as paint_column would each
    // of its columns in turn, left to right. The cells are given row by row, `stride` apart:
    // cell (c, r) of the block, counted from 0, is attrs[r * stride + c] with its mark at the
    // same place of `marks`; the block has attrs.size() / stride rows. A console may copy the
    // rows at once.
    virtual void paint_block(int left, int top, int columns, std::size_t stride,
                             std::span<const std::uint8_t> attrs, std::string_view marks);
    // The same block given as a PC's text memory holds it, two bytes a cell: the character,
    // then the attribute byte, whose bit 7 (the PC's blink) is clear as on every cell this
    // console paints. Cell (c, r) of the block is at cells[2 * (r * stride + c)]; the block
    // has cells.size() / (2 * stride) rows. It paints exactly what paint_block would with the
    // characters as the marks, a blank standing for a cell without one. A frame painted again
    // and again is kept this way, and a console may copy its rows as they are.
    virtual void paint_cells(int left, int top, int columns, std::size_t stride,
                             std::span<const std::uint8_t> cells);

    // How many rows the terminal shows the current screen in, once it has been asked for the
    // screen's rows where it can be; 0 where every row shows (or nothing does: a key script).
    virtual int terminal_rows() { return 0; }
    // Where the terminal shows fewer rows than the screen has, shows the rows from `top`
    // (counted from 0) that fit, above a status row that reads `before`, the first and last
    // row shown (counted from 0) and `after`. The view lasts until the next textmode or
    // scroll_view_off.
    virtual void scroll_view(int top, std::string_view before, std::string_view after) {
        (void)top, (void)before, (void)after;
    }
    virtual void scroll_view_off() {}
};

inline void Console::paint_column(int column, int top, std::span<const std::uint8_t> attrs,
                                  std::string_view marks) {
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        const int row = top + static_cast<int>(i);
        window(column, row, column, row);
        textbackground((attrs[i] >> 4) & 7);
        textcolor(attrs[i] & 15);
        clrscr();
        if (i < marks.size() && marks[i] != 0) cout(marks.substr(i, 1));
    }
}

namespace console_detail {

// Paints a block through paint_column, a column at a time, gathered a few rows at a time:
// `take(k, attr, mark)` gives cell k of the block, counted row by row `stride` apart.
template <typename Take>
void paint_by_columns(Console& con, int left, int top, int columns, std::size_t stride,
                      std::size_t rows, const Take& take) {
    constexpr std::size_t kChunk = 64;
    std::array<std::uint8_t, kChunk> column_attrs;
    std::array<char, kChunk> column_marks;
    for (int c = 0; c < columns && static_cast<std::size_t>(c) < stride; ++c) {
        for (std::size_t first = 0; first < rows; first += kChunk) {
            const std::size_t n = std::min(kChunk, rows - first);
            for (std::size_t k = 0; k < n; ++k) {
                take((first + k) * stride + static_cast<std::size_t>(c), column_attrs[k],
                     column_marks[k]);
            }
            con.paint_column(left + c, top + static_cast<int>(first),
                             std::span<const std::uint8_t>(column_attrs.data(), n),
                             std::string_view(column_marks.data(), n));
        }
    }
}

}  // namespace console_detail

inline void Console::paint_block(int left, int top, int columns, std::size_t stride,
                                 std::span<const std::uint8_t> attrs, std::string_view marks) {
    if (stride == 0 || marks.size() < attrs.size()) return;
    console_detail::paint_by_columns(
        *this, left, top, columns, stride, attrs.size() / stride,
        [&](std::size_t k, std::uint8_t& attr, char& mark) {
            attr = attrs[k];
            mark = marks[k];
        });
}

inline void Console::paint_cells(int left, int top, int columns, std::size_t stride,
                                 std::span<const std::uint8_t> cells) {
    if (stride == 0) return;
    console_detail::paint_by_columns(
        *this, left, top, columns, stride, cells.size() / (2 * stride),
        [&](std::size_t k, std::uint8_t& attr, char& mark) {
            const auto ch = static_cast<char>(cells[2 * k]);
            mark = ch != ' ' ? ch : '\0';
            attr = cells[2 * k + 1];
        });
}

}  // namespace tessaly
