// The renderer. Every byte it produces is one of these (CSI is ESC [):
//
//   CSI ? 25 l, CSI ? 25 h       hide, show the cursor
//   CSI 0 ; ... m                colours reset, then the colours below (first frame only)
//   CSI ... m                    30-37 text, 90-97 bright text, 40-47 background; with
//                                truecolour 38;2;r;g;b and 48;2;r;g;b; on the Linux console
//                                1 and 22 (bold on, off) make the bright text colours
//   CSI 2 J                      erase the screen in the current background (first frame)
//   CSI K                        erase to the end of the line in the current background
//   CSI n X                      erase n cells from the cursor (CSI X: one cell)
//   CSI r ; c H, CSI r H, CSI H  move to row r, column c (1 when left out)
//   CSI n A, B, C, D             move up, down, right, left n cells (CSI A etc.: one)
//   CSI n G                      move to column n of the row
//   CR, LF, BS                   column 1, one row down, one column left
//   UTF-8 text                   the CP437 glyph of each character byte; a blank as a space
//
// kEnterAlternateScreen and kLeaveTerminal (render.hpp) are sent by the terminal session.
//
// No other byte ever reaches the terminal: a character byte from the saved game is always
// turned into its glyph, so it can neither move the cursor nor start a sequence.

#include "console/render.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessaly {

namespace {

// Unicode of the CP437 glyph of every character byte.
// clang-format off
constexpr std::array<char16_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
// clang-format on

struct Utf8 {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
};

constexpr std::array<Utf8, 256> make_utf8_table() {
    std::array<Utf8, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const unsigned cp = kCp437[i];
        Utf8& u = table[i];
        if (cp < 0x80) {
            u.bytes[0] = static_cast<char>(cp);
            u.size = 1;
        } else if (cp < 0x800) {
            u.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            u.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            u.size = 2;
        } else {
            u.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            u.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            u.size = 3;
        }
    }
    return table;
}

constexpr std::array<Utf8, 256> kGlyphs = make_utf8_table();

// ANSI colour number of each of the PC's first eight colours: the PC counts blue, green, red
// from bit 0, ANSI counts red, green, blue.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<std::uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Not a colour the frame can hold (its background has bit 7 clear): a cell the terminal shows
// in colours not known.
constexpr std::uint8_t kUnknownAttr = 0x80;

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

constexpr int kGridRows = kMaxScreenHeight + 1;  // the notice may stand below a 50-row frame

bool is_blank(const Cell& cell) {
    return cell.ch == ' ';
}

// A cell as the terminal shows it: NUL is a blank, and a blank's text colour does not show.
Cell normalised(Cell cell) {
    const std::uint8_t ch = cell.ch == 0 ? std::uint8_t{' '} : cell.ch;
    const std::uint8_t attr = ch == ' ' ? static_cast<std::uint8_t>(cell.attr & 0x70) : cell.attr;
    return {ch, attr};
}

int digits(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// CSI n f, with n left out when it is 1.
void append_csi(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) out += std::to_string(n);
    out += final;
}

void append_rgb(std::string& codes, const char* prefix, std::uint32_t rgb) {
    codes += prefix;
    codes += std::to_string((rgb >> 16) & 0xFF);
    codes += ';';
    codes += std::to_string((rgb >> 8) & 0xFF);
    codes += ';';
    codes += std::to_string(rgb & 0xFF);
}

void separate(std::string& codes) {
    if (!codes.empty()) codes += ';';
}

int csi_cost(int n) {
    return n == 1 ? 3 : 3 + digits(n);
}

// How the cursor goes from one place to another: absolute, or rows first and then the column
// by the cheapest of the relative moves. Costed without building it, since moves are costed
// many times per frame and sent once.
struct MovePlan {
    enum class Rows : std::uint8_t { none, line_feeds, down, up };
    enum class Columns : std::uint8_t { none, carriage_return, backspaces, right, left, absolute };
    bool absolute = true;
    Rows rows = Rows::none;
    Columns columns = Columns::none;
    int cost = 0;
};

// The cheapest move from (from_row, from_column), where a row below 1 means the position is
// not known, to (row, column).
MovePlan plan_move(int from_row, int from_column, int row, int column) {
    MovePlan plan;
    plan.cost =
        row == 1 && column == 1 ? 3 : 3 + digits(row) + (column != 1 ? 1 + digits(column) : 0);
    if (from_row < 1 || from_column < 1) return plan;

    int cost = 0;
    MovePlan::Rows rows = MovePlan::Rows::none;
    const int down = row - from_row;
    if (down > 0 && down <= 4) {
        rows = MovePlan::Rows::line_feeds;
        cost = down;
    } else if (down > 0) {
        rows = MovePlan::Rows::down;
        cost = csi_cost(down);
    } else if (down < 0) {
        rows = MovePlan::Rows::up;
        cost = csi_cost(-down);
    }
    MovePlan::Columns columns = MovePlan::Columns::none;
    const int right = column - from_column;
    if (right != 0 && column == 1) {
        columns = MovePlan::Columns::carriage_return;
        cost += 1;
    } else if (right < 0 && right >= -4) {
        columns = MovePlan::Columns::backspaces;
        cost += -right;
    } else if (right != 0) {
        const int relative = csi_cost(right > 0 ? right : -right);
        const int absolute = csi_cost(column);
        if (absolute < relative) {
            columns = MovePlan::Columns::absolute;
            cost += absolute;
        } else {
            columns = right > 0 ? MovePlan::Columns::right : MovePlan::Columns::left;
            cost += relative;
        }
    }
    if (cost < plan.cost) {
        plan.absolute = false;
        plan.rows = rows;
        plan.columns = columns;
        plan.cost = cost;
    }
    return plan;
}

void append_move(std::string& out, int from_row, int from_column, int row, int column) {
    const MovePlan plan = plan_move(from_row, from_column, row, column);
    if (plan.absolute) {
        out += "\x1b[";
        if (row != 1 || column != 1) out += std::to_string(row);
        if (column != 1) {
            out += ';';
            out += std::to_string(column);
        }
        out += 'H';
        return;
    }
    const int down = row - from_row;
    const int right = column - from_column;
    switch (plan.rows) {
        case MovePlan::Rows::none:
            break;
        case MovePlan::Rows::line_feeds:
            out.append(static_cast<std::size_t>(down), '\n');
            break;
        case MovePlan::Rows::down:
            append_csi(out, down, 'B');
            break;
        case MovePlan::Rows::up:
            append_csi(out, -down, 'A');
            break;
    }
    switch (plan.columns) {
        case MovePlan::Columns::none:
            break;
        case MovePlan::Columns::carriage_return:
            out += '\r';
            break;
        case MovePlan::Columns::backspaces:
            out.append(static_cast<std::size_t>(-right), '\b');
            break;
        case MovePlan::Columns::right:
            append_csi(out, right, 'C');
            break;
        case MovePlan::Columns::left:
            append_csi(out, -right, 'D');
            break;
        case MovePlan::Columns::absolute:
            append_csi(out, column, 'G');
            break;
    }
}

void append_glyph(std::string& out, std::uint8_t ch) {
    const Utf8& u = kGlyphs[ch];
    if (u.size == 1) {
        out.push_back(u.bytes[0]);
    } else {
        out.append(u.bytes.data(), u.size);
    }
}

}  // namespace

std::string_view cp437_glyph(std::uint8_t ch) {
    const Utf8& u = kGlyphs[ch];
    return {u.bytes.data(), u.size};
}

std::uint32_t vga_rgb(int colour) {
    return kVga[static_cast<std::size_t>(colour & 15)];
}

std::string too_small_notice(int needed_rows, TerminalSize size) {
    const std::string needed = "80 x " + std::to_string(needed_rows);
    const std::string has = std::to_string(size.columns) + " x " + std::to_string(size.rows);
    std::string text =
        "Terminal too small: this screen needs " + needed + ", the terminal is " + has;
    if (static_cast<int>(text.size()) > size.columns) text = "Needs " + needed + ", is " + has;
    return text;
}

Renderer::Renderer(RenderOptions options)
    : options_(options),
      shown_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      target_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      first_change_(static_cast<std::size_t>(kGridRows + 1)) {}

Renderer::Geometry Renderer::geometry_for(const VirtualScreen& frame, TerminalSize size) {
    Geometry g;
    const int height = frame.height();
    g.terminal_columns = size.columns > 0 ? size.columns : kScreenWidth;
    g.terminal_rows = size.rows > 0 ? size.rows : height;
    g.columns = std::min(g.terminal_columns, kScreenWidth);
    if (g.terminal_columns >= kScreenWidth && g.terminal_rows >= height) {
        g.frame_rows = height;
    } else {
        // The notice takes the bottom row, or the row below the frame where there is room.
        g.notice_row = std::min(g.terminal_rows, height + 1);
        g.frame_rows = g.notice_row - 1;
    }
    return g;
}

void Renderer::build_target(const VirtualScreen& frame) {
    const Geometry& g = geometry_;
    for (int row = 1; row <= g.frame_rows; ++row) {
        const Cell* from = &frame.at(1, row);
        Cell* to = &target(1, row);
        for (int i = 0; i < g.columns; ++i) to[i] = normalised(from[i]);
    }
    if (g.notice_row == 0) return;
    const std::string text =
        too_small_notice(frame.height(), TerminalSize{g.terminal_columns, g.terminal_rows});
    for (int column = 1; column <= g.columns; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        const char ch = i < text.size() ? text[i] : ' ';
        target(column, g.notice_row) = normalised(Cell{static_cast<std::uint8_t>(ch), kNoticeAttr});
    }
}

void Renderer::render(const VirtualScreen& frame, TerminalSize size, std::string& out) {
    const Geometry g = geometry_for(frame, size);
    const bool full = !known_ || g != geometry_;
    geometry_ = g;
    build_target(frame);

    if (frame.cursor_hidden() && cursor_shown_ != 0) {
        out += "\x1b[?25l";
        cursor_shown_ = 0;
    }
    if (full) full_repaint(out);

    changed_ = 0;
    for (int row = 1; row <= g.rows(); ++row) {
        int& first = first_change_[static_cast<std::size_t>(row)];
        first = 0;
        if (std::memcmp(&target(1, row), &shown(1, row),
                        sizeof(Cell) * static_cast<std::size_t>(g.columns)) == 0) {
            continue;
        }
        for (int column = g.columns; column >= 1; --column) {
            if (target(column, row) != shown(column, row)) {
                first = column;
                ++changed_;
            }
        }
    }
    for (int row = 1; row <= g.rows(); ++row) draw_row(row, out);
    place_cursor(frame, out);
    known_ = true;
}

void Renderer::full_repaint(std::string& out) {
    const Geometry& g = geometry_;
    // Erasing paints the whole terminal, so it may use a frame colour only where the frame
    // covers the whole terminal; elsewhere it erases in the terminal's own colours.
    const bool covers = g.terminal_columns <= kScreenWidth && g.terminal_rows == g.rows();
    std::uint8_t erased = kUnknownAttr;
    out += "\x1b[0";
    fg_ = -1;
    bg_ = -1;
    bold_ = false;
    if (options_.erase_in_background && covers) {
        // The commonest background of the blanks: those cells then need nothing more.
        std::array<int, 8> count{};
        for (int row = 1; row <= g.rows(); ++row) {
            for (int column = 1; column <= g.columns; ++column) {
                const Cell& cell = target(column, row);
                if (is_blank(cell)) ++count[static_cast<std::size_t>(attr_background(cell.attr))];
            }
        }
        const int bg =
            static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
        std::string codes;
        append_bg(bg, codes);
        out += ';';
        out += codes;
        bg_ = bg;
        erased = make_attr(0, bg);
    }
    out += "m\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), Cell{' ', erased});
    row_ = -1;
    column_ = -1;
}

int Renderer::next_change_after(int row, int column) const {
    // Returns row * 256 + column of the next changed cell in drawing order, 0 for none.
    const int columns = geometry_.columns;
    for (int c = column + 1; c <= columns; ++c) {
        if (target_[static_cast<std::size_t>(index(c, row))] !=
            shown_[static_cast<std::size_t>(index(c, row))]) {
            return row * 256 + c;
        }
    }
    for (int r = row + 1; r <= geometry_.rows(); ++r) {
        const int first = first_change_[static_cast<std::size_t>(r)];
        if (first != 0) return r * 256 + first;
    }
    return 0;
}

void Renderer::draw_row(int row, std::string& out) {
    const int columns = geometry_.columns;
    int column = first_change_[static_cast<std::size_t>(row)];
    if (column == 0) return;
    while (column <= columns) {
        const Cell cell = target(column, row);
        if (cell == shown(column, row)) {
            ++column;
            continue;
        }
        if (is_blank(cell)) {
            draw_blank_run(row, column, out);
            // draw_blank_run leaves every cell up to the run's last change as wanted.
            while (column <= columns && target(column, row) == shown(column, row)) ++column;
            continue;
        }
        move_to(row, column, out);
        set_colours(attr_text(cell.attr), attr_background(cell.attr), out);
        // The changed glyphs that follow in the same colours go out as one run.
        const int start = column;
        Cell next = cell;
        do {
            append_glyph(out, next.ch);
            shown(column, row) = next;
            ++column;
        } while (column <= columns && (next = target(column, row)) != shown(column, row) &&
                 !is_blank(next) && next.attr == cell.attr);
        advance(column - start);
    }
}

void Renderer::draw_blank_run(int row, int column, std::string& out) {
    const Geometry& g = geometry_;
    const Cell blank = target(column, row);
    int end = column;  // the run of equal blanks
    while (end < g.columns && target(end + 1, row) == blank) ++end;
    int last = column;  // its last cell that changes
    for (int c = column; c <= end; ++c) {
        if (target(c, row) != shown(c, row)) last = c;
    }
    const int n = last - column + 1;

    move_to(row, column, out);
    set_colours(-1, attr_background(blank.attr), out);

    // Spaces leave the cursor after the run, an erase leaves it where it is: the cheaper is
    // the one that, with the move to the next change, sends fewer bytes.
    const int next = next_change_after(row, last);
    const auto move_cost = [&](int from_row, int from_column) {
        if (next == 0) return 0;
        return plan_move(from_row, from_column, next / 256, next % 256).cost;
    };
    const bool wraps = column + n - 1 >= g.terminal_columns;
    const int spaces = n + (wraps ? move_cost(-1, -1) : move_cost(row, column + n));
    int erase = -1;
    bool to_line_end = false;
    if (options_.erase_in_background) {
        const int ech = n == 1 ? 3 : 3 + digits(n);
        to_line_end = end == g.columns && g.columns == g.terminal_columns && ech > 3;
        erase = (to_line_end ? 3 : ech) + move_cost(row, column);
    }
    if (erase >= 0 && erase < spaces) {
        if (to_line_end) {
            out += "\x1b[K";
            for (int c = column; c <= end; ++c) shown(c, row) = blank;
        } else {
            append_csi(out, n, 'X');
            for (int c = column; c <= last; ++c) shown(c, row) = blank;
        }
        return;
    }
    out.append(static_cast<std::size_t>(n), ' ');
    for (int c = column; c <= last; ++c) shown(c, row) = blank;
    advance(n);
}

void Renderer::place_cursor(const VirtualScreen& frame, std::string& out) {
    if (frame.cursor_hidden()) return;
    const int column = std::clamp(frame.cursor_column(), 1, geometry_.columns);
    const int row = std::clamp(frame.cursor_row(), 1, std::max(1, geometry_.frame_rows));
    move_to(row, column, out);
    if (cursor_shown_ != 1) {
        out += "\x1b[?25h";
        cursor_shown_ = 1;
    }
}

bool Renderer::colours_fit(const Cell& cell) const {
    if (attr_background(cell.attr) != bg_) return false;
    return is_blank(cell) || attr_text(cell.attr) == fg_;
}

bool Renderer::bridge_to(int row, int column, std::string& out) {
    // Cells already right between the cursor and the target: writing them again in the
    // current colours can be cheaper than a move.
    if (row_ != row || column_ < 1 || column_ >= column) return false;
    std::size_t cost = 0;
    for (int c = column_; c < column; ++c) {
        const Cell& cell = target(c, row);
        if (cell != shown(c, row) || !colours_fit(cell)) return false;
        cost += cp437_glyph(cell.ch).size();
    }
    if (cost > static_cast<std::size_t>(plan_move(row_, column_, row, column).cost)) return false;
    for (int c = column_; c < column; ++c) append_glyph(out, target(c, row).ch);
    column_ = column;
    return true;
}

void Renderer::move_to(int row, int column, std::string& out) {
    if (row_ == row && column_ == column) return;
    if (bridge_to(row, column, out)) return;
    append_move(out, row_, column_, row, column);
    row_ = row;
    column_ = column;
}

void Renderer::advance(int cells) {
    column_ += cells;
    // After the terminal's last column the cursor waits to wrap, and terminals differ in how
    // they move from there: only an absolute move is safe.
    if (column_ > geometry_.terminal_columns) {
        row_ = -1;
        column_ = -1;
    }
}

void Renderer::set_colours(int fg, int bg, std::string& out) {
    if ((fg < 0 || fg == fg_) && bg == bg_) return;
    std::string codes;
    if (fg >= 0 && fg != fg_) append_fg(fg, codes);
    if (bg != bg_) {
        separate(codes);
        append_bg(bg, codes);
        bg_ = bg;
    }
    if (codes.empty()) return;
    out += "\x1b[";
    out += codes;
    out += 'm';
}

void Renderer::append_fg(int fg, std::string& codes) {
    fg_ = fg;
    if (options_.truecolour) {
        append_rgb(codes, "38;2;", vga_rgb(fg));
        return;
    }
    const int ansi = kAnsi[static_cast<std::size_t>(fg & 7)];
    if (options_.bright_by_bold) {
        const bool bright = fg >= 8;
        if (bright != bold_) {
            codes += bright ? "1;" : "22;";
            bold_ = bright;
        }
        codes += '3';
    } else {
        codes += fg >= 8 ? '9' : '3';
    }
    codes += static_cast<char>('0' + ansi);
}

void Renderer::append_bg(int bg, std::string& codes) const {
    if (options_.truecolour) {
        append_rgb(codes, "48;2;", vga_rgb(bg & 7));
        return;
    }
    codes += '4';
    codes += static_cast<char>('0' + kAnsi[static_cast<std::size_t>(bg & 7)]);
}

}  // namespace tessaly
