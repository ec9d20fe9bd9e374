// The renderer. Every byte it produces is one of these (CSI is ESC [):
//
//   CSI ? 25 l, CSI ? 25 h       hide, show the cursor
//   CSI 0 ; ... m                colours reset, then the colours below (a whole repaint);
//                                alone before a scroll on a terminal wider than the screen
//   CSI ... m                    30-37 text, 90-97 bright text, 40-47 background; with
//                                truecolour 38;2;r;g;b and 48;2;r;g;b; on the Linux console
//                                1 and 22 (bold on, off) make the bright text colours
//   CSI 2 J                      erase the screen in the current background (a whole repaint:
//                                the first frame, and any frame it makes cheaper)
//   CSI K                        erase to the end of the line in the current background
//   CSI n X                      erase n cells from the cursor (CSI X: one cell)
//   CSI r ; c H, CSI r H, CSI H  move to row r, column c (1 when left out)
//   CSI n A, B, C, D             move up, down, right, left n cells (CSI A etc.: one)
//   CSI n G                      move to column n of the row
//   CR, LF, BS                   column 1, one row down, one column left
//   CSI t ; b r, CSI r           scroll region rows t to b, and back to the whole screen (both
//                                move the cursor home); only with RenderOptions::scroll_region
//   ESC D, ESC M                 index, reverse index: at the region's bottom or top row they
//                                scroll it up or down by one row
//   UTF-8 text                   the CP437 glyph of each character byte; a blank as a space
//
// kEnterAlternateScreen and kLeaveTerminal (render.hpp) are sent by the terminal session.
//
// No other byte ever reaches the terminal: a character byte from the saved game is always
// turned into its glyph, so it can neither move the cursor nor start a sequence.

#include "console/render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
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

// The glyph's UTF-8 bytes and their number, four bytes in all so that a glyph is copied with
// one store.
struct Utf8 {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
};
static_assert(sizeof(Utf8) == 4);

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

// Not a colour the frame can hold (its attributes lose bit 7): a cell the terminal shows in
// colours not known.
constexpr std::uint8_t kUnknownAttr = 0x80;

constexpr int kGridRows = kMaxScreenHeight + 1;  // the notice may stand below a 50-row frame

// Rows that move by more are sent again: the scroll would bring back too little to pay.
constexpr int kMaxScroll = 4;
// A scroll is tried only when it saves at least this many glyphs.
constexpr int kScrollGlyphs = 24;
// A whole repaint is tried only when at least this many changed cells are blanks: it can win
// only where the old screen has to be erased.
constexpr int kRepaintBlanks = 16;

using Packed = std::uint16_t;

constexpr Packed packed(std::uint8_t ch, std::uint8_t attr) {
    return static_cast<Packed>(ch | (attr << 8));
}
constexpr std::uint8_t char_of(Packed p) {
    return static_cast<std::uint8_t>(p & 0xFF);
}
constexpr std::uint8_t attr_of(Packed p) {
    return static_cast<std::uint8_t>(p >> 8);
}
constexpr bool is_blank(Packed p) {
    return char_of(p) == ' ';
}
constexpr Packed blank(std::uint8_t attr) {
    return packed(' ', attr);
}

// A frame cell as the terminal shows it.
constexpr Packed pack(Packed cell) {
    const unsigned ch = cell & 0xFFu;
    return ch == 0 || ch == ' ' ? static_cast<Packed>(0x20u | (cell & 0x7000u))
                                : static_cast<Packed>(cell & 0x7FFFu);
}

// A whole row of frame cells as the terminal shows them, in one pass the compiler can do
// many cells at a time.
void pack_row(const Cell* __restrict from, Packed* __restrict to) {
    for (int i = 0; i < kScreenWidth; ++i) {
        Packed cell;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&cell, from + i, sizeof cell);
        } else {
            cell = packed(from[i].ch, from[i].attr);
        }
        to[i] = pack(cell);
    }
}

void fill_row(Packed* __restrict row, Packed cell) {
    for (int i = 0; i < kScreenWidth; ++i) row[i] = cell;
}

bool is_blank_cell(const Cell& cell) {
    return cell.ch == 0 || cell.ch == ' ';
}

int digits(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

char* put_int(char* w, int n) {
    char tmp[12];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) *w++ = tmp[--k];
    return w;
}

// CSI n f, with n left out when it is 1.
char* put_csi(char* w, int n, char final) {
    *w++ = '\x1b';
    *w++ = '[';
    if (n != 1) w = put_int(w, n);
    *w++ = final;
    return w;
}

char* put_rgb(char* w, const char* prefix, std::uint32_t rgb) {
    while (*prefix != 0) *w++ = *prefix++;
    w = put_int(w, static_cast<int>((rgb >> 16) & 0xFF));
    *w++ = ';';
    w = put_int(w, static_cast<int>((rgb >> 8) & 0xFF));
    *w++ = ';';
    return put_int(w, static_cast<int>(rgb & 0xFF));
}

char* put_glyph(char* w, std::uint8_t ch) {
    const Utf8& u = kGlyphs[ch];
    std::memcpy(w, &u, sizeof u);
    return w + u.size;
}

int csi_cost(int n) {
    return n == 1 ? 3 : 3 + digits(n);
}

bool rows_equal(const Packed* a, const Packed* b, int columns) {
    // Rows that differ mostly do so in their first or last cells: those are compared first.
    std::uint64_t head_a, head_b;
    std::memcpy(&head_a, a, sizeof head_a);
    std::memcpy(&head_b, b, sizeof head_b);
    return head_a == head_b && a[columns - 1] == b[columns - 1] &&
           std::memcmp(a, b, sizeof(Packed) * static_cast<std::size_t>(columns)) == 0;
}

// Whether any of the four 16-bit lanes of `x` is zero.
constexpr bool has_zero_lane(std::uint64_t x) {
    return ((x - 0x0001000100010001u) & ~x & 0x8000800080008000u) != 0;
}

// Whether every lane of `chars` (character bytes in 16-bit lanes) is printable ASCII, whose
// glyph is the byte itself.
constexpr bool all_ascii(std::uint64_t chars) {
    constexpr std::uint64_t bit8 = 0x0100010001000100u;
    return ((chars + 0x00E000E000E000E0u) & bit8) == bit8 &&  // 0x20 and above
           ((chars + 0x0081008100810081u) & bit8) == 0;       // 0x7E and below
}

// Writes the run from `i` of changed glyphs in the colours `attr` and returns where it ends:
// four cells at a time while whole words qualify, then cell by cell.
char* put_glyph_run(char* w, const Packed* t, const Packed* s, int i, int columns,
                    std::uint8_t attr, int& end) {
    const std::uint64_t attrs = 0x0100010001000100u * attr;
    w = put_glyph(w, char_of(t[i]));
    end = i + 1;
    while (end + 4 <= columns) {
        std::uint64_t want, have;
        std::memcpy(&want, t + end, sizeof want);
        std::memcpy(&have, s + end, sizeof have);
        const std::uint64_t chars = want & 0x00FF00FF00FF00FFu;
        if ((want & 0xFF00FF00FF00FF00u) != attrs || has_zero_lane(want ^ have) ||
            has_zero_lane(chars ^ 0x0020002000200020u)) {
            break;
        }
        if (std::endian::native == std::endian::little && all_ascii(chars)) {
            const auto bytes = static_cast<std::uint32_t>(
                (chars & 0xFFu) | ((chars >> 8) & 0xFF00u) | ((chars >> 16) & 0xFF0000u) |
                ((chars >> 24) & 0xFF000000u));
            std::memcpy(w, &bytes, sizeof bytes);
            w += sizeof bytes;
        } else {
            for (int k = 0; k < 4; ++k) w = put_glyph(w, char_of(t[end + k]));
        }
        end += 4;
    }
    while (end < columns && t[end] != s[end] && !is_blank(t[end]) && attr_of(t[end]) == attr) {
        w = put_glyph(w, char_of(t[end]));
        ++end;
    }
    return w;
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
    // A few cells right on the same row, the commonest move: CSI n C is never beaten.
    const int right = column - from_column;
    if (from_row == row && from_column >= 1 && right > 0 && right < 10) {
        plan.absolute = false;
        plan.columns = MovePlan::Columns::right;
        plan.cost = right == 1 ? 3 : 4;
        return plan;
    }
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

// Writes the move planned; at most 16 bytes.
char* put_move(char* w, const MovePlan& plan, int from_row, int from_column, int row, int column) {
    if (plan.absolute) {
        *w++ = '\x1b';
        *w++ = '[';
        if (row != 1 || column != 1) w = put_int(w, row);
        if (column != 1) {
            *w++ = ';';
            w = put_int(w, column);
        }
        *w++ = 'H';
        return w;
    }
    const int down = row - from_row;
    const int right = column - from_column;
    switch (plan.rows) {
        case MovePlan::Rows::none:
            break;
        case MovePlan::Rows::line_feeds:
            for (int k = 0; k < down; ++k) *w++ = '\n';
            break;
        case MovePlan::Rows::down:
            w = put_csi(w, down, 'B');
            break;
        case MovePlan::Rows::up:
            w = put_csi(w, -down, 'A');
            break;
    }
    switch (plan.columns) {
        case MovePlan::Columns::none:
            break;
        case MovePlan::Columns::carriage_return:
            *w++ = '\r';
            break;
        case MovePlan::Columns::backspaces:
            for (int k = 0; k < -right; ++k) *w++ = '\b';
            break;
        case MovePlan::Columns::right:
            w = put_csi(w, right, 'C');
            break;
        case MovePlan::Columns::left:
            w = put_csi(w, -right, 'D');
            break;
        case MovePlan::Columns::absolute:
            w = put_csi(w, column, 'G');
            break;
    }
    return w;
}

// How many blanks of each background a row of the frame holds.
Renderer::Blanks blank_backgrounds(const Packed* __restrict row) {
    std::array<int, 8> n{};
    for (int i = 0; i < kScreenWidth; ++i) {
        n[(row[i] >> 12) & 7] += is_blank(row[i]) ? 1 : 0;
    }
    Renderer::Blanks out{};
    for (std::size_t bg = 0; bg < out.size(); ++bg) out[bg] = static_cast<std::uint8_t>(n[bg]);
    return out;
}

}  // namespace

std::string_view cp437_glyph(std::uint8_t ch) {
    const Utf8& u = kGlyphs[ch];
    return {u.bytes.data(), u.size};
}

std::uint32_t vga_rgb(int colour) {
    return kVga[static_cast<std::size_t>(colour & 15)];
}

int sgr_text_colour(int colour) {
    return (colour >= 8 ? 90 : 30) + kAnsi[static_cast<std::size_t>(colour & 7)];
}

bool has_scroll_region(std::string_view term) {
    for (std::string_view family : {"xterm", "vte", "gnome", "konsole", "rxvt", "linux", "screen",
                                    "tmux", "foot", "alacritty", "kitty", "st-", "putty"}) {
        if (term.substr(0, family.size()) == family) return true;
    }
    return false;
}

std::string too_small_notice(int needed_rows, TerminalSize size) {
    const std::string needed = "80 x " + std::to_string(needed_rows);
    const std::string has = std::to_string(size.columns) + " x " + std::to_string(size.rows);
    std::string text =
        "Terminal too small: this screen needs " + needed + ", the terminal is " + has;
    if (static_cast<int>(text.size()) > size.columns) text = "Needs " + needed + ", is " + has;
    return text;
}

bool shows_outside(const VirtualScreen& frame, TerminalSize size) {
    const int columns = size.columns > 0 ? size.columns : kScreenWidth;
    const int rows = size.rows > 0 ? size.rows : frame.height();
    if (columns >= kScreenWidth && rows >= frame.height()) return false;
    for (int row = 1; row <= frame.height(); ++row) {
        const int background = attr_background(frame.at(1, row).attr);
        for (int column = row > rows ? 1 : columns + 1; column <= kScreenWidth; ++column) {
            const Cell& cell = frame.at(column, row);
            if (!is_blank_cell(cell) || attr_background(cell.attr) != background) return true;
        }
    }
    return false;
}

char* Renderer::Bytes::grow(std::size_t n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n + 4096);
    auto data = std::make_unique<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
    return data_.get() + size_;
}

void Renderer::Bytes::add(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    size_ += text.size();
}

Renderer::Renderer(RenderOptions options)
    : options_(options),
      shown_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      target_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      last_frame_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      dirty_(static_cast<std::size_t>(kGridRows + 1)),
      first_change_(static_cast<std::size_t>(kGridRows + 1)),
      blanks_(static_cast<std::size_t>(kGridRows + 1)),
      blanks_known_(static_cast<std::size_t>(kGridRows + 1)) {}

Renderer::Geometry Renderer::geometry_for(const VirtualScreen& frame, TerminalSize size) {
    Geometry g;
    const int height = frame.height();
    g.terminal_columns = size.columns > 0 ? size.columns : kScreenWidth;
    g.terminal_rows = size.rows > 0 ? size.rows : height;
    g.columns = std::min(g.terminal_columns, kScreenWidth);
    g.needed_rows = height;
    if (frame.view().on && g.terminal_rows < height) {
        // The rows that fit above the status row.
        g.status = true;
        g.notice_row = g.terminal_rows;
        g.frame_rows = g.terminal_rows - 1;
    } else if (!shows_outside(frame, {g.terminal_columns, g.terminal_rows})) {
        g.frame_rows = std::min(height, g.terminal_rows);
    } else {
        // The notice takes the bottom row, or the row below the frame where there is room.
        g.notice_row = std::min(g.terminal_rows, height + 1);
        g.frame_rows = g.notice_row - 1;
    }
    return g;
}

std::string Renderer::status_text(const VirtualScreen& frame) const {
    const Geometry& g = geometry_;
    // A scroll view moves rows only: where columns that show something are cut off, the
    // status row gives the notice instead, as a screen that does not fit does.
    if (!g.status || shows_outside(frame, TerminalSize{g.terminal_columns, frame.height()})) {
        return too_small_notice(g.needed_rows, TerminalSize{g.terminal_columns, g.terminal_rows});
    }
    const ScrollView& view = frame.view();
    return view.before + std::to_string(offset_) + " to " +
           std::to_string(offset_ + g.frame_rows - 1) + view.after;
}

void Renderer::build_target(const VirtualScreen& frame, bool full) {
    const Geometry& g = geometry_;
    const auto bytes = sizeof(Cell) * static_cast<std::size_t>(g.columns);
    for (int row = 1; row <= g.frame_rows; ++row) {
        const Cell* from = &frame.at(1, row + offset_);
        Cell* last = &last_frame_[index(1, row)];
        const auto r = static_cast<std::size_t>(row);
        if (!full && std::memcmp(from, last, bytes) == 0) {
            dirty_[r] = false;
            continue;
        }
        std::memcpy(last, from, bytes);
        dirty_[r] = true;
        blanks_known_[r] = false;
        pack_row(from, target_row(row));
    }
    if (g.notice_row == 0) return;
    const std::string text = status_text(frame);
    Packed* to = target_row(g.notice_row);
    for (int i = 0; i < g.columns; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const char ch = k < text.size() ? text[k] : ' ';
        to[i] = pack(packed(static_cast<std::uint8_t>(ch), kNoticeAttr));
    }
    const auto r = static_cast<std::size_t>(g.notice_row);
    dirty_[r] = true;
    blanks_known_[r] = false;
}

void Renderer::render(const VirtualScreen& frame, TerminalSize size, std::string& out) {
    const Geometry g = geometry_for(frame, size);
    const bool full = !known_ || g != geometry_;
    geometry_ = g;
    offset_ = g.status ? std::clamp(frame.view().top, 0, g.needed_rows - g.frame_rows) : 0;
    build_target(frame, full);
    cursor_hidden_ = frame.cursor_hidden();
    cursor_column_ = frame.cursor_column();
    cursor_row_ = frame.cursor_row() - offset_;

    if (cursor_hidden_ && cursor_shown_ != 0) {
        out += "\x1b[?25l";
        cursor_shown_ = 0;
    }
    changed_ = 0;
    blank_changes_ = 0;
    for (Bytes& way : ways_) way.clear();
    const Bytes* best = &ways_[0];
    if (full) {
        draw_whole(ways_[0], true);
    } else {
        // The changes alone; then, where they may be cheaper, the rows scrolled into place, or
        // the screen erased and drawn whole. The fewest bytes are sent.
        const Pen start = pen_;
        find_changes(true);
        const Scroll scroll = options_.scroll_region ? find_scroll() : Scroll{};
        if (scroll.by != 0) {
            saved_rows_.assign(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(
                                                                    index(1, g.rows() + 1)));
        }
        draw_changes(ways_[0], true);
        Pen best_pen = pen_;
        if (scroll.by != 0) {
            std::copy(saved_rows_.begin(), saved_rows_.end(), shown_.begin());
            pen_ = start;
            draw_scrolled(ways_[1], scroll);
            if (ways_[1].size() < best->size()) {
                best = &ways_[1];
                best_pen = pen_;
            }
        }
        if (blank_changes_ >= kRepaintBlanks &&
            static_cast<std::size_t>(whole_repaint_floor()) < best->size()) {
            pen_ = start;
            draw_whole(ways_[2], false);
            if (ways_[2].size() < best->size()) {
                best = &ways_[2];
                best_pen = pen_;
            }
        }
        pen_ = best_pen;
    }
    out.append(best->data(), best->size());
    if (!cursor_hidden_) cursor_shown_ = 1;
    known_ = true;
}

void Renderer::find_changes(bool only_dirty) {
    const int columns = geometry_.columns;
    for (int row = 1; row <= geometry_.rows(); ++row) {
        const auto r = static_cast<std::size_t>(row);
        first_change_[r] = 0;
        if (only_dirty && !dirty_[r]) continue;
        const Packed* t = target_row(row);
        const Packed* s = shown_row(row);
        if (rows_equal(t, s, columns)) continue;
        int i = 0;
        while (t[i] == s[i]) ++i;
        first_change_[r] = i + 1;
    }
}

Renderer::Scroll Renderer::find_scroll() const {
    const int rows = geometry_.frame_rows;
    const int columns = geometry_.columns;
    int changed_rows = 0;
    for (int row = 1; row <= rows; ++row) {
        if (first_change_[static_cast<std::size_t>(row)] != 0) ++changed_rows;
    }
    // A scroll has to put at least two changed rows right to pay for itself.
    if (changed_rows < 3) return {};
    // Rows are compared by their first cells before they are compared whole.
    std::array<std::uint64_t, kGridRows + 1> target_heads{}, shown_heads{};
    for (int row = 1; row <= rows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        std::memcpy(&target_heads[r], target_row(row), sizeof(std::uint64_t));
        std::memcpy(&shown_heads[r], shown_row(row), sizeof(std::uint64_t));
    }
    Scroll best;
    int best_score = 1;
    for (int by = 1; by <= std::min(kMaxScroll, rows - 1); ++by) {
        for (const int way : {1, -1}) {
            // Up (way 1): target row r is the terminal's row r + by now; down: row r - by.
            const int first = way > 0 ? 1 : 1 + by;
            const int last = way > 0 ? rows - by : rows;
            int start = 0, score = 0;
            for (int row = first; row <= last + 1; ++row) {
                const int from = row + way * by;
                if (row <= last &&
                    target_heads[static_cast<std::size_t>(row)] ==
                        shown_heads[static_cast<std::size_t>(from)] &&
                    rows_equal(target_row(row), shown_row(from), columns)) {
                    if (start == 0) {
                        start = row;
                        score = 0;
                    }
                    if (first_change_[static_cast<std::size_t>(row)] != 0) ++score;
                    continue;
                }
                if (start != 0 && score > best_score) {
                    best_score = score;
                    best = way > 0 ? Scroll{start, row - 1 + by, by}
                                   : Scroll{start - by, row - 1, -by};
                }
                start = 0;
            }
        }
    }
    if (best.by == 0) return best;
    // Worth trying only when it saves glyphs: rows of blanks are cheap to send anyway.
    int glyphs = 0;
    const int first = best.by > 0 ? best.top : best.top - best.by;
    const int last = best.by > 0 ? best.bottom - best.by : best.bottom;
    for (int row = first; row <= last; ++row) {
        if (first_change_[static_cast<std::size_t>(row)] == 0) continue;
        const Packed* t = target_row(row);
        const Packed* s = shown_row(row);
        for (int i = 0; i < columns; ++i) glyphs += t[i] != s[i] && !is_blank(t[i]) ? 1 : 0;
    }
    return glyphs >= kScrollGlyphs ? best : Scroll{};
}

int Renderer::whole_repaint_floor() {
    // The erase, then at least one byte for each cell it does not leave right.
    const Geometry& g = geometry_;
    const int cells = g.rows() * g.columns;
    if (!erases_in_frame_colour()) return 10 + cells;
    const std::array<int, 8> n = blanks_in(1, g.rows());
    return 10 + cells - *std::max_element(n.begin(), n.end());
}

bool Renderer::erases_in_frame_colour() const {
    // Erasing paints the whole terminal, so it may use a frame colour only where the frame
    // covers the whole terminal; elsewhere it erases in the terminal's own colours.
    const Geometry& g = geometry_;
    return options_.erase_in_background && g.terminal_columns <= kScreenWidth &&
           g.terminal_rows == g.rows();
}

void Renderer::draw_changes(Bytes& out, bool count) {
    for (int row = 1; row <= geometry_.rows(); ++row) draw_row(row, out, count);
    place_cursor(out);
}

void Renderer::draw_whole(Bytes& out, bool count) {
    erase_all(out);
    find_changes(false);
    draw_changes(out, count);
}

void Renderer::draw_scrolled(Bytes& out, Scroll scroll) {
    scroll_rows(out, scroll);
    find_changes(false);
    draw_changes(out, false);
}

std::array<int, 8> Renderer::blanks_in(int first_row, int last_row) {
    std::array<int, 8> n{};
    for (int row = first_row; row <= last_row; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (!blanks_known_[r]) {
            blanks_[r] = blank_backgrounds(target_row(row));
            blanks_known_[r] = true;
        }
        for (std::size_t k = 0; k < n.size(); ++k) n[k] += blanks_[r][k];
    }
    return n;
}

int Renderer::commonest_blank(int first_row, int last_row) {
    const std::array<int, 8> n = blanks_in(first_row, last_row);
    return static_cast<int>(std::max_element(n.begin(), n.end()) - n.begin());
}

void Renderer::erase_all(Bytes& out) {
    const Geometry& g = geometry_;
    std::uint8_t erased = kUnknownAttr;
    out.add("\x1b[0");
    pen_.fg = -1;
    pen_.bg = -1;
    pen_.bold = false;
    if (erases_in_frame_colour()) {
        // The commonest background of the blanks, those cells then needing nothing more:
        // counted where already known, else the commonest among the rows' first cells.
        int bg = 0;
        if (std::all_of(blanks_known_.begin() + 1, blanks_known_.begin() + g.rows() + 1,
                        [](bool known) { return known; })) {
            bg = commonest_blank(1, g.rows());
        } else {
            std::array<int, 8> n{};
            for (int row = 1; row <= g.rows(); ++row) {
                const Packed first = target_row(row)[0];
                if (is_blank(first)) ++n[(first >> 12) & 7];
            }
            bg = static_cast<int>(std::max_element(n.begin(), n.end()) - n.begin());
        }
        char* w = out.room(48);
        *w++ = ';';
        w = put_bg(w, bg);
        out.commit(w);
        erased = make_attr(0, bg);
    }
    out.add("m\x1b[2J");
    for (int row = 1; row <= g.rows(); ++row) fill_row(shown_row(row), blank(erased));
    pen_.row = -1;
    pen_.column = -1;
}

void Renderer::scroll_rows(Bytes& out, Scroll scroll) {
    const Geometry& g = geometry_;
    const int n = std::abs(scroll.by);
    // The rows that come in are not taken as known: terminals (tmux among them) differ in
    // whether they erase them in the current background. Where the frame is narrower than the
    // terminal they come in in its own colours, so that its cells beside the frame stay so.
    const Packed fresh = blank(kUnknownAttr);
    if (g.columns < g.terminal_columns && (pen_.fg != -1 || pen_.bg != -1)) {
        out.add("\x1b[0m");
        pen_.fg = -1;
        pen_.bg = -1;
        pen_.bold = false;
    }
    const bool whole = scroll.top == 1 && scroll.bottom == g.terminal_rows;
    if (!whole) {
        char* w = out.room(32);
        *w++ = '\x1b';
        *w++ = '[';
        w = put_int(w, scroll.top);
        *w++ = ';';
        w = put_int(w, scroll.bottom);
        *w++ = 'r';
        out.commit(w);
        pen_.row = 1;
        pen_.column = 1;
    }
    const int edge = scroll.by > 0 ? scroll.bottom : scroll.top;
    move_to(edge, pen_.row > 0 ? pen_.column : 1, out);
    for (int k = 0; k < n; ++k)
        out.add(scroll.by > 0 ? "\x1b"
                                "D"
                              : "\x1b"
                                "M");
    if (!whole) {
        out.add("\x1b[r");
        pen_.row = 1;
        pen_.column = 1;
    }

    const auto at = [this](int row) {
        return shown_.begin() + static_cast<std::ptrdiff_t>(index(1, row));
    };
    if (scroll.by > 0) {
        std::copy(at(scroll.top + n), at(scroll.bottom + 1), at(scroll.top));
        std::fill(at(scroll.bottom - n + 1), at(scroll.bottom + 1), fresh);
    } else {
        std::copy_backward(at(scroll.top), at(scroll.bottom - n + 1), at(scroll.bottom + 1));
        std::fill(at(scroll.top), at(scroll.top + n), fresh);
    }
}

int Renderer::next_change_after(int row, int column) const {
    // Returns row * 256 + column of the next changed cell in drawing order, 0 for none.
    const int columns = geometry_.columns;
    const Packed* t = target_row(row);
    const Packed* s = shown_row(row);
    for (int i = column; i < columns; ++i) {
        if (t[i] != s[i]) return row * 256 + i + 1;
    }
    for (int r = row + 1; r <= geometry_.rows(); ++r) {
        const int first = first_change_[static_cast<std::size_t>(r)];
        if (first != 0) return r * 256 + first;
    }
    return 0;
}

void Renderer::draw_row(int row, Bytes& out, bool count) {
    const int column = first_change_[static_cast<std::size_t>(row)];
    if (column == 0) return;
    const int columns = geometry_.columns;
    const Packed* t = target_row(row);
    Packed* s = shown_row(row);
    int i = column - 1;
    while (i < columns) {
        const Packed cell = t[i];
        if (cell == s[i]) {
            ++i;
            // Stretches that stay as they are are passed four cells at a time.
            while (i + 4 <= columns && std::memcmp(t + i, s + i, 4 * sizeof(Packed)) == 0) i += 4;
            continue;
        }
        if (is_blank(cell)) {
            // Every cell up to the run's last change is right afterwards.
            i = draw_blank_run(row, i + 1, out, count) - 1;
            continue;
        }
        move_to(row, i + 1, out);
        const std::uint8_t attr = attr_of(cell);
        set_colours(attr_text(attr), attr_background(attr), out);
        // The changed glyphs that follow in the same colours go out as one run.
        int end = 0;
        out.commit(put_glyph_run(out.room(sizeof(Utf8) * static_cast<std::size_t>(columns - i)), t,
                                 s, i, columns, attr, end));
        std::memcpy(s + i, t + i, sizeof(Packed) * static_cast<std::size_t>(end - i));
        if (count) changed_ += end - i;
        advance(end - i);
        i = end;
    }
}

int Renderer::draw_blank_run(int row, int column, Bytes& out, bool count) {
    const Geometry& g = geometry_;
    const Packed* t = target_row(row);
    Packed* s = shown_row(row);
    const Packed cell = t[column - 1];
    int end = column;  // the run of equal blanks
    while (end < g.columns && t[end] == cell) ++end;
    int last = column;  // its last cell that changes
    for (int c = column; c <= end; ++c) {
        if (t[c - 1] != s[c - 1]) {
            last = c;
            if (count) ++changed_, ++blank_changes_;
        }
    }
    const int n = last - column + 1;

    move_to(row, column, out);
    set_colours(-1, attr_background(attr_of(cell)), out);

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
            out.add("\x1b[K");
            std::fill(s + column - 1, s + end, cell);
        } else {
            out.commit(put_csi(out.room(16), n, 'X'));
            std::fill(s + column - 1, s + last, cell);
        }
        return last + 1;
    }
    char* w = out.room(static_cast<std::size_t>(n));
    std::memset(w, ' ', static_cast<std::size_t>(n));
    out.commit(w + n);
    std::fill(s + column - 1, s + last, cell);
    advance(n);
    return last + 1;
}

void Renderer::place_cursor(Bytes& out) {
    if (cursor_hidden_) return;
    const int column = std::clamp(cursor_column_, 1, geometry_.columns);
    const int row = std::clamp(cursor_row_, 1, std::max(1, geometry_.frame_rows));
    move_to(row, column, out);
    if (cursor_shown_ != 1) out.add("\x1b[?25h");
}

bool Renderer::bridge_to(int row, int column, int move_cost, Bytes& out) {
    // Cells already right between the cursor and the target: writing them again in the
    // current colours can be cheaper than a move. Each costs a byte at least.
    if (pen_.row != row || pen_.column < 1 || pen_.column >= column ||
        column - pen_.column > move_cost) {
        return false;
    }
    const Packed* t = target_row(row);
    const Packed* s = shown_row(row);
    int cost = 0;
    for (int i = pen_.column - 1; i < column - 1; ++i) {
        const Packed cell = t[i];
        if (cell != s[i] || attr_background(attr_of(cell)) != pen_.bg ||
            (!is_blank(cell) && attr_text(attr_of(cell)) != pen_.fg)) {
            return false;
        }
        cost += kGlyphs[char_of(cell)].size;
    }
    if (cost > move_cost) return false;
    char* w = out.room(sizeof(Utf8) * static_cast<std::size_t>(column - pen_.column));
    for (int i = pen_.column - 1; i < column - 1; ++i) w = put_glyph(w, char_of(t[i]));
    out.commit(w);
    pen_.column = column;
    return true;
}

void Renderer::move_to(int row, int column, Bytes& out) {
    if (pen_.row == row && pen_.column == column) return;
    const MovePlan plan = plan_move(pen_.row, pen_.column, row, column);
    if (bridge_to(row, column, plan.cost, out)) return;
    out.commit(put_move(out.room(32), plan, pen_.row, pen_.column, row, column));
    pen_.row = row;
    pen_.column = column;
}

void Renderer::advance(int cells) {
    pen_.column += cells;
    // After the terminal's last column the cursor waits to wrap, and terminals differ in how
    // they move from there: only an absolute move is safe.
    if (pen_.column > geometry_.terminal_columns) {
        pen_.row = -1;
        pen_.column = -1;
    }
}

void Renderer::set_colours(int fg, int bg, Bytes& out) {
    const bool new_fg = fg >= 0 && fg != pen_.fg;
    const bool new_bg = bg != pen_.bg;
    if (!new_fg && !new_bg) return;
    char* w = out.room(64);
    *w++ = '\x1b';
    *w++ = '[';
    if (new_fg) w = put_fg(w, fg);
    if (new_bg) {
        if (new_fg) *w++ = ';';
        w = put_bg(w, bg);
    }
    *w++ = 'm';
    out.commit(w);
}

char* Renderer::put_fg(char* w, int fg) {
    pen_.fg = fg;
    if (options_.truecolour) return put_rgb(w, "38;2;", vga_rgb(fg));
    const int ansi = kAnsi[static_cast<std::size_t>(fg & 7)];
    if (options_.bright_by_bold) {
        const bool bright = fg >= 8;
        if (bright != pen_.bold) {
            if (bright) {
                *w++ = '1';
            } else {
                *w++ = '2';
                *w++ = '2';
            }
            *w++ = ';';
            pen_.bold = bright;
        }
        *w++ = '3';
    } else {
        *w++ = fg >= 8 ? '9' : '3';
    }
    *w++ = static_cast<char>('0' + ansi);
    return w;
}

char* Renderer::put_bg(char* w, int bg) {
    pen_.bg = bg;
    if (options_.truecolour) return put_rgb(w, "48;2;", vga_rgb(bg & 7));
    *w++ = '4';
    *w++ = static_cast<char>('0' + kAnsi[static_cast<std::size_t>(bg & 7)]);
    return w;
}

}  // namespace tessaly
