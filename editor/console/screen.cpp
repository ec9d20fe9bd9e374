#include "console/screen.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "console/keynames.hpp"

namespace tessaly {

namespace {

// `n` cells set to `cell`, four at a time: a cell is two bytes, which a plain fill writes one
// at a time.
void fill_cells(Cell* to, int n, Cell cell) {
    static_assert(sizeof(Cell) == 2);
    std::uint16_t one;
    std::memcpy(&one, &cell, sizeof one);
    const std::uint64_t four = 0x0001000100010001u * one;
    int k = 0;
    for (; k + 4 <= n; k += 4) std::memcpy(static_cast<void*>(to + k), &four, sizeof four);
    for (; k < n; ++k) to[k] = cell;
}

constexpr std::uint64_t kLaneOnes = 0x0001000100010001u;

// The four bytes of `x`, each in the low byte of a 16-bit lane.
constexpr std::uint64_t spread_bytes(std::uint32_t x) {
    std::uint64_t v = x;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFu;
    return (v | (v << 8)) & 0x00FF00FF00FF00FFu;
}

}  // namespace

std::string VirtualScreen::text(int column, int row, int count) const {
    std::string out;
    for (int c = column; c < column + count && c <= kScreenWidth; ++c) {
        out.push_back(static_cast<char>(at(c, row).ch));
    }
    return out;
}

void VirtualScreen::clear_all() {
    rows_written(1, kMaxScreenHeight);
    std::fill_n(cells_.begin(), kScreenWidth, Cell{});
    for (std::size_t i = kScreenWidth; i < cells_.size(); i += kScreenWidth) {
        std::memcpy(&cells_[i], cells_.data(), kScreenWidth * sizeof(Cell));
    }
    cursor_column_ = 1;
    cursor_row_ = 1;
}

void VirtualScreen::set_mode(int mode) {
    if (mode == kMode80x25) {
        height_ = 25;
    } else if (mode == kMode80x50) {
        height_ = 50;
    } else {
        return;
    }
    mode_ = mode;
    clear_view();
    clear_all();
}

void VirtualConsole::paint_column(int column, int top, std::span<const std::uint8_t> attrs,
                                  std::string_view marks) {
    // As one-cell windows cleared and written to, in one pass: the cells as they would be, and
    // the window, colours and cursor as the last cell leaves them.
    const auto count = attrs.size();
    if (count == 0) return;
    const int last = top + static_cast<int>(count) - 1;
    if (column < 1 || column > kScreenWidth || top < 1 || last > screen_.height() ||
        marks.size() < count) {
        Console::paint_column(column, top, attrs, marks);
        return;
    }
    // Marks go through the standard output: onto the screen, or to where it is redirected.
    const bool on_screen = !redirected_;
    Cell* cells = &screen_.at(column, top);
    screen_.rows_written(top, last);
    const std::uint8_t* colours = attrs.data();
    const auto* chars = reinterpret_cast<const std::uint8_t*>(marks.data());
    if (on_screen) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t mark = chars[k];
            cells[k * kScreenWidth] = Cell{mark != 0 ? mark : std::uint8_t{' '},
                                           static_cast<std::uint8_t>(colours[k] & 0x7F)};
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            cells[k * kScreenWidth] = Cell{' ', static_cast<std::uint8_t>(colours[k] & 0x7F)};
        }
    }
    if (!on_screen) {
        // A column's marks at most, so they are gathered on the stack.
        std::array<char, kMaxScreenHeight> text;
        std::size_t n = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (marks[k] != 0) text[n++] = marks[k];
        }
        if (n > 0) redirected_(std::string_view(text.data(), n));
    }
    left_ = right_ = column;
    top_ = bottom_ = last;
    background_ = attr_background(attrs.back());
    text_ = attr_text(attrs.back());
    screen_.set_cursor(on_screen && marks[count - 1] != 0 ? column + 1 : column, last);
}

void VirtualConsole::paint_block(int left, int top, int columns, std::size_t stride,
                                 std::span<const std::uint8_t> attrs, std::string_view marks) {
    // Row by row: the cells end as the columns painted in turn leave them, and so do the
    // window, colours and cursor, set as the last column's last cell leaves them.
    const std::size_t rows = stride > 0 ? attrs.size() / stride : 0;
    if (columns <= 0 || rows == 0) return;
    const int right = left + columns - 1;
    const int bottom = top + static_cast<int>(rows) - 1;
    if (redirected_ || left < 1 || right > kScreenWidth || top < 1 || bottom > screen_.height() ||
        static_cast<std::size_t>(columns) > stride || marks.size() < attrs.size()) {
        // Marks going elsewhere go in the columns' order.
        Console::paint_block(left, top, columns, stride, attrs, marks);
        return;
    }
    const auto* chars = reinterpret_cast<const std::uint8_t*>(marks.data());
    const auto width = static_cast<std::size_t>(columns);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* colours = attrs.data() + r * stride;
        const std::uint8_t* row_marks = chars + r * stride;
        Cell* cells = &screen_.at(left, top + static_cast<int>(r));
        std::size_t k = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four cells at a time: the marks and colours spread into 16-bit lanes, a blank
            // where a square has no mark.
            static_assert(sizeof(Cell) == sizeof(std::uint64_t) / 4);
            for (; k + 4 <= width; k += 4) {
                std::uint32_t four_marks, four_colours;
                std::memcpy(&four_marks, row_marks + k, sizeof four_marks);
                std::memcpy(&four_colours, colours + k, sizeof four_colours);
                const std::uint64_t m = spread_bytes(four_marks);
                const std::uint64_t marked = ((m + 0x7FFF7FFF7FFF7FFFu) >> 15) & kLaneOnes;
                const std::uint64_t blanks = (marked ^ kLaneOnes) * 0x20u;
                const std::uint64_t four =
                    m | blanks | ((spread_bytes(four_colours) & 0x007F007F007F007Fu) << 8);
                std::memcpy(static_cast<void*>(cells + k), &four, sizeof four);
            }
        }
        for (; k < width; ++k) {
            const std::uint8_t mark = row_marks[k];
            cells[k] = Cell{mark != 0 ? mark : std::uint8_t{' '},
                            static_cast<std::uint8_t>(colours[k] & 0x7F)};
        }
    }
    const std::size_t last = (rows - 1) * stride + width - 1;
    left_ = right_ = right;
    top_ = bottom_ = bottom;
    background_ = attr_background(attrs[last]);
    text_ = attr_text(attrs[last]);
    screen_.set_cursor(chars[last] != 0 ? right + 1 : right, bottom);
}

void VirtualConsole::paint_cells(int left, int top, int columns, std::size_t stride,
                                 std::span<const std::uint8_t> cells) {
    const std::size_t rows = stride > 0 ? cells.size() / (2 * stride) : 0;
    if (columns <= 0 || rows == 0) return;
    const int right = left + columns - 1;
    const int bottom = top + static_cast<int>(rows) - 1;
    if (left < 1 || right > kScreenWidth || top < 1 || bottom > screen_.height() ||
        static_cast<std::size_t>(columns) > stride) {
        Console::paint_cells(left, top, columns, stride, cells);
        return;
    }
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
    const auto width = static_cast<std::size_t>(columns);
    if (redirected_) {
        // The marks go to where standard output goes, in the columns' order, in one piece; the
        // screen keeps the cells' colours, blank.
        std::array<char, kScreenWidth * kMaxScreenHeight> marks;
        std::size_t n = 0;
        for (std::size_t c = 0; c < width; ++c) {
            for (std::size_t r = 0; r < rows; ++r) {
                const auto ch = static_cast<char>(cells[2 * (r * stride + c)]);
                marks[n] = ch;
                n += ch != ' ' ? 1 : 0;
            }
        }
        for (std::size_t r = 0; r < rows; ++r) {
            Cell* to = &screen_.at(left, top + static_cast<int>(r));
            const std::uint8_t* from = cells.data() + 2 * r * stride;
            for (std::size_t c = 0; c < width; ++c) to[c] = Cell{' ', from[2 * c + 1]};
        }
        if (n > 0) redirected_(std::string_view(marks.data(), n));
        const std::size_t last = 2 * ((rows - 1) * stride + width - 1);
        left_ = right_ = right;
        top_ = bottom_ = bottom;
        background_ = attr_background(cells[last + 1]);
        text_ = attr_text(cells[last + 1]);
        screen_.set_cursor(right, bottom);
        return;
    }
    // A copy a row, the cells' two bytes being a Cell's; the window, colours and cursor as the
    // last column's last cell leaves them.
    for (std::size_t r = 0; r < rows; ++r) {
        Cell* to = &screen_.at(left, top + static_cast<int>(r));
        const std::uint8_t* from = cells.data() + 2 * r * stride;
        if (width == 1) {
            *to = Cell{from[0], from[1]};  // a column's cell: less than a call to copy it
        } else {
            std::memcpy(static_cast<void*>(to), from, width * sizeof(Cell));
        }
    }
    const std::size_t last = 2 * ((rows - 1) * stride + width - 1);
    left_ = right_ = right;
    top_ = bottom_ = bottom;
    background_ = attr_background(cells[last + 1]);
    text_ = attr_text(cells[last + 1]);
    screen_.set_cursor(cells[last] != ' ' ? right + 1 : right, bottom);
}

void VirtualConsole::window(int left, int top, int right, int bottom) {
    // A rectangle that does not fit the screen is refused, as the PC's console did.
    if (left < 1 || top < 1 || right > kScreenWidth || bottom > screen_.height() || left > right ||
        top > bottom) {
        return;
    }
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    screen_.set_cursor(left_, top_);
}

void VirtualConsole::clrscr() {
    // The first row filled, the others copied from it.
    const Cell blank{' ', attr()};
    const auto width = static_cast<std::size_t>(right_ - left_ + 1);
    const Cell* first = &screen_.at(left_, top_);
    fill_cells(&screen_.at(left_, top_), right_ - left_ + 1, blank);
    for (int row = top_ + 1; row <= bottom_; ++row) {
        std::memcpy(&screen_.at(left_, row), first, width * sizeof(Cell));
    }
    screen_.set_cursor(left_, top_);
}

void VirtualConsole::clreol() {
    const int column = screen_.cursor_column();
    if (column > right_) return;
    fill_cells(&screen_.at(column, screen_.cursor_row()), right_ - column + 1, Cell{' ', attr()});
}

void VirtualConsole::gotoxy(int column, int row) {
    const int x = left_ + column - 1;
    const int y = top_ + row - 1;
    if (column < 1 || row < 1 || x > right_ || y > bottom_) return;
    screen_.set_cursor(x, y);
}

bool VirtualConsole::copy_rows(int from, int count, int to) {
    const int rows = bottom_ - top_ + 1;
    if (count < 1 || from < 1 || to < 1 || from + count - 1 > rows || to + count - 1 > rows) {
        return false;
    }
    const auto width = static_cast<std::size_t>(right_ - left_ + 1);
    const auto copy = [&](int k) {
        const VirtualScreen& source = screen_;
        const Cell* row = &source.at(left_, top_ + from - 1 + k);
        std::memmove(&screen_.at(left_, top_ + to - 1 + k), row, width * sizeof(Cell));
    };
    // Overlapping rows are copied in the order that reads each before it is written.
    if (to < from) {
        for (int k = 0; k < count; ++k) copy(k);
    } else {
        for (int k = count - 1; k >= 0; --k) copy(k);
    }
    return true;
}

void VirtualConsole::put(std::string_view text, bool with_colours) {
    // Text never wraps: what passes the right edge is not shown, but the cursor still moves
    // past it. The console's text (cprintf, in the current colours) stops at the window's
    // edge; standard output knows no console window, so its text (in the colours already
    // there) stops only at the screen's edge.
    const int left = with_colours ? left_ : 1;
    const int right = with_colours ? right_ : kScreenWidth;
    const int top = with_colours ? top_ : 1;
    const int bottom = with_colours ? bottom_ : screen_.height();
    const int column = screen_.cursor_column();
    const int row = screen_.cursor_row();
    const auto length = static_cast<int>(text.size());
    // The part of the text inside the window, found once and then written cell by cell.
    if (row >= top && row <= bottom) {
        const int first = std::max(column, left);
        const int last = std::min(column + length - 1, right);
        if (first <= last) {
            Cell* cell = &screen_.at(first, row);
            const auto* chars =
                reinterpret_cast<const std::uint8_t*>(text.data()) + (first - column);
            const int n = last - first + 1;
            if (with_colours) {
                const std::uint8_t colours = attr();
                for (int k = 0; k < n; ++k) cell[k] = Cell{chars[k], colours};
            } else {
                for (int k = 0; k < n; ++k) cell[k].ch = chars[k];
            }
        }
    }
    screen_.set_cursor(column + length, row);
}

void VirtualConsole::cout(std::string_view text) {
    if (redirected_) {
        redirected_(text);
        return;
    }
    put(text, false);
}

int VirtualConsole::key_named_at(int column, int row) const {
    return key_name_on_screen(screen_, column, row);
}

void VirtualConsole::textmode(int mode) {
    if (mode != kMode80x25 && mode != kMode80x50) return;
    screen_.set_mode(mode);
    left_ = 1;
    top_ = 1;
    right_ = kScreenWidth;
    bottom_ = screen_.height();
    text_ = 7;
    background_ = 0;
}

}  // namespace tessaly
