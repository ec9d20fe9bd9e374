// The renderer: the frame packed as the terminal shows it, compared with what the terminal
// shows, and the ways of bringing it there (the changes alone, rows scrolled into place, the
// screen erased and drawn whole) built where the least each can cost, counted first, is below
// the bytes of the best built so far; the way of the fewest bytes is sent. Every byte is
// written by escapes.hpp, whose top comment lists them all.
//
// Rows, runs and counts are mostly found eight cells at a time, in the compiler's portable
// vectors. Where a bound settles a choice (a blank run too long for spaces to win, rows that
// cannot make a scroll worth it) the choice is made without pricing it; each such shortcut
// chooses as the full pricing would, and RenderOptions::shortcuts turns them off for the test
// that holds the two the same.
//
// No other byte ever reaches the terminal: a character byte from the saved game is always
// turned into its glyph, so it can neither move the cursor nor start a sequence.

#include "console/render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/escapes.hpp"
#include "console/glyphs.hpp"

namespace tessaly {

namespace {

// Not a colour the frame can hold (its attributes lose bit 7): a cell the terminal shows in
// colours not known.
constexpr std::uint8_t kUnknownAttr = 0x80;

constexpr int kGridRows = kMaxScreenHeight + 1;  // the notice may stand below a 50-row frame

// No limit to a count that stops once it passes one.
constexpr int kNoLimit = 1 << 30;

// Rows that move by more are sent again: the scroll would bring back too little to pay.
constexpr int kMaxScroll = 4;
// A scroll is tried only when it saves at least this many glyphs.
constexpr int kScrollGlyphs = 24;
// A whole repaint is tried only when at least this many changed cells are blanks: it can win
// only where the old screen has to be erased.
constexpr int kRepaintBlanks = 16;

// A cell as the terminal shows it, character in the low byte and attribute in the high: every
// blank is a space, and a blank's text colour does not show (it is 0).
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

// Eight cells at a time, in the compiler's portable vectors (g++ and clang; a machine without
// vector registers does them lane by lane). A comparison gives 0xFFFF in each lane where it
// holds, so subtracting it counts.
using Cells8 = std::uint16_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
static_assert(kScreenWidth % 8 == 0);

Cells8 load8(const Packed* p) {
    Cells8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lanes where `lanes` holds (0xFFFF, as a comparison gives), a byte of ones each, lane 0
// the lowest byte.
std::uint64_t lane_bytes(Cells8 lanes) {
    const Bytes8 bytes = __builtin_convertvector(lanes, Bytes8);
    std::uint64_t out;
    std::memcpy(&out, &bytes, sizeof out);
    return out;
}

int lanes8_sum(Cells8 v) {
    int n = 0;
    for (int k = 0; k < 8; ++k) n += v[k];
    return n;
}

// A whole row of frame cells as the terminal shows them, in one pass the compiler can do
// many cells at a time.
// Returns the row's blanks, counted on the way.
int pack_row(const Cell* __restrict from, Packed* __restrict to) {
    if constexpr (std::endian::native == std::endian::little) {
        Cells8 blanks{};
        for (int i = 0; i < kScreenWidth; i += 8) {
            Cells8 cells;
            std::memcpy(&cells, from + i, sizeof cells);
            // A blank's byte is 0 or a space, the two bytes that OR 0x20 makes a space; it
            // keeps its background alone.
            const auto blank = reinterpret_cast<Cells8>(((cells | 0x20) & 0xFF) == ' ');
            const Cells8 out = (cells & 0x7FFF & ~(blank & 0x0FFF)) | (blank & 0x20);
            std::memcpy(to + i, &out, sizeof out);
            blanks -= blank;
        }
        return lanes8_sum(blanks);
    } else {
        int blanks = 0;
        for (int i = 0; i < kScreenWidth; ++i) {
            to[i] = pack(packed(from[i].ch, from[i].attr));
            blanks += is_blank(to[i]) ? 1 : 0;
        }
        return blanks;
    }
}

// n cells from `to`, four at a time.
void fill_cells(Packed* __restrict to, int n, Packed cell) {
    const std::uint64_t four = 0x0001000100010001u * cell;
    int k = 0;
    for (; k + 4 <= n; k += 4) std::memcpy(to + k, &four, sizeof four);
    for (; k < n; ++k) to[k] = cell;
}

void fill_row(Packed* __restrict row, Packed cell) {
    for (int i = 0; i < kScreenWidth; ++i) row[i] = cell;
}

bool is_blank_cell(const Cell& cell) {
    return cell.ch == 0 || cell.ch == ' ';
}

bool rows_equal(const Packed* a, const Packed* b, int columns) {
    // Rows that differ mostly do so in their first or last cells: those are compared first.
    std::uint64_t head_a, head_b;
    std::memcpy(&head_a, a, sizeof head_a);
    std::memcpy(&head_b, b, sizeof head_b);
    return head_a == head_b && a[columns - 1] == b[columns - 1] &&
           std::memcmp(a, b, sizeof(Packed) * static_cast<std::size_t>(columns)) == 0;
}

// The top bit of each 16-bit lane of `x` that is not zero.
constexpr std::uint64_t nonzero_lanes(std::uint64_t x) {
    constexpr std::uint64_t low = 0x7FFF7FFF7FFF7FFFu;
    return (((x & low) + low) | x) & 0x8000800080008000u;
}

// The sum of the four 16-bit lanes of `x`, where it fits a lane.
constexpr int lanes_sum(std::uint64_t x) {
    return static_cast<int>((x * 0x0001000100010001u) >> 48);
}

constexpr std::uint64_t kCharBytes = 0x00FF00FF00FF00FFu;
constexpr std::uint64_t kSpaces = 0x0020002000200020u;

// Writes the run from `i` of changed glyphs in the colours `attr` (cell `i` is one) and
// returns the bytes' end; `end` is where the run ends.
char* put_glyph_run(char* w, const Packed* t, const Packed* s, int i, int columns,
                    std::uint8_t attr, int& end) {
    end = i;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight cells at a time: the lanes that go on the run (changed glyphs in these
        // colours) up to the first that does not; where those are all printable ASCII, their
        // bytes are their character bytes, written eight at once (the room holds them).
        const Cells8 colours = Cells8{} + static_cast<std::uint16_t>(attr);
        while (end + 8 <= columns) {
            const Cells8 want = load8(t + end);
            const Cells8 chars = want & 0xFF;
            const std::uint64_t on = lane_bytes(reinterpret_cast<Cells8>((want >> 8) == colours) &
                                                reinterpret_cast<Cells8>(want != load8(s + end)) &
                                                reinterpret_cast<Cells8>(chars != ' '));
            const int n = on == ~std::uint64_t{0} ? 8 : std::countr_zero(~on) / 8;
            const std::uint64_t ascii = lane_bytes(reinterpret_cast<Cells8>(chars > ' ') &
                                                   reinterpret_cast<Cells8>(chars < 0x7F));
            const std::uint64_t wanted = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
            if ((ascii & wanted) == wanted) {
                const Bytes8 bytes = __builtin_convertvector(chars, Bytes8);
                std::memcpy(w, &bytes, sizeof bytes);
                w += n;
            } else {
                for (int k = 0; k < n; ++k) w = put_glyph(w, char_of(t[end + k]));
            }
            end += n;
            if (n < 8) return w;
        }
    }
    while (end < columns && t[end] != s[end] && !is_blank(t[end]) && attr_of(t[end]) == attr) {
        w = put_glyph(w, char_of(t[end]));
        ++end;
    }
    return w;
}

// How many blanks of each background a row holds.
using Blanks = std::array<std::uint8_t, 8>;

Blanks blank_backgrounds(const Packed* __restrict row) {
    // Mostly a row's blanks have one or two backgrounds: the blanks are counted, then those of
    // each background found among them in turn, eight cells at a time, until all are counted.
    Cells8 blanks{};
    for (int i = 0; i < kScreenWidth; i += 8) {
        blanks -= reinterpret_cast<Cells8>((load8(row + i) & 0xFF) == ' ');
    }
    Blanks out{};
    int left = lanes8_sum(blanks);
    for (int i = 0; left > 0; ++i) {
        if (!is_blank(row[i])) continue;
        const int bg = (row[i] >> 12) & 7;
        if (out[static_cast<std::size_t>(bg)] != 0) continue;
        // Its first blank is this one: the words before hold none.
        Cells8 n{};
        const Cells8 key = Cells8{} + static_cast<std::uint16_t>(row[i] & 0x70FF);
        for (int k = i & ~7; k < kScreenWidth; k += 8) {
            n -= reinterpret_cast<Cells8>((load8(row + k) & 0x70FF) == key);
        }
        const int counted = lanes8_sum(n);
        out[static_cast<std::size_t>(bg)] = static_cast<std::uint8_t>(counted);
        left -= counted;
    }
    return out;
}

// What is known of a packed row, each taken when first needed.
struct RowFacts {
    static constexpr std::uint8_t kGlyphs = 1, kBlanks = 2, kHash = 4;
    std::uint64_t hash = 0;   // row_hash
    Blanks blanks{};          // blank_backgrounds
    std::uint8_t glyphs = 0;  // glyph_cells
    std::uint8_t known = 0;   // which of the three are known
};

// A hash of a whole packed row, eight cells at a time: each lane mixes its ten cells, and the
// lanes are mixed at the end.
std::uint64_t row_hash(const Packed* __restrict row) {
    Cells8 h{};
    for (int i = 0; i < kScreenWidth; i += 8) h = (h * 0x9E37) ^ load8(row + i);
    std::uint64_t low, high;
    std::memcpy(&low, &h, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&h) + 8, sizeof high);
    return (low * 0x9E3779B97F4A7C15u) ^ high;
}

// A key of a packed row, three of its words mixed: rows with different keys differ, rows with
// the same key are compared before they are taken as equal. Rows of a screen mostly differ in
// their first, middle or last cells.
std::uint64_t row_key(const Packed* __restrict row) {
    std::uint64_t first, middle, last;
    std::memcpy(&first, row, sizeof first);
    std::memcpy(&middle, row + kScreenWidth / 2 - 4, sizeof middle);
    std::memcpy(&last, row + kScreenWidth - 4, sizeof last);
    return first ^ std::rotl(middle, 21) ^ std::rotl(last, 42);
}

// How many cells of a packed row are not blanks.
int glyph_cells(const Packed* __restrict row) {
    Cells8 n{};
    for (int i = 0; i < kScreenWidth; i += 8) {
        n -= reinterpret_cast<Cells8>((load8(row + i) & 0xFF) != ' ');
    }
    return lanes8_sum(n);
}
// The cells of a target row that differ from the shown row's, and of those the ones that are
// not blanks, four cells at a time.
struct RowChanges {
    int cells = 0, glyphs = 0;
};

RowChanges row_changes(const Packed* t, const Packed* s, int columns) {
    if (columns == kScreenWidth) {
        // Each lane counts its changed cells in its low byte and changed glyphs in its high
        // byte; a row's 80 cells keep the sum of the low bytes below 256.
        Cells8 counts{};
        for (int i = 0; i < kScreenWidth; i += 8) {
            const Cells8 want = load8(t + i);
            const auto changed = reinterpret_cast<Cells8>(want != load8(s + i));
            const auto glyph = reinterpret_cast<Cells8>((want & 0xFF) != ' ');
            counts += changed & (0x0001 | (glyph & 0x0100));
        }
        const int sum = lanes8_sum(counts);
        return {sum & 0xFF, sum >> 8};
    }
    // Words that are alike are passed over; the others add a one in each lane that changed
    // (and one more for a glyph), summed across the lanes at the end.
    std::uint64_t cells = 0, glyphs = 0;
    int i = 0;
    for (; i + 4 <= columns; i += 4) {
        std::uint64_t want, have;
        std::memcpy(&want, t + i, sizeof want);
        std::memcpy(&have, s + i, sizeof have);
        if (want == have) continue;
        const std::uint64_t changed = nonzero_lanes(want ^ have);
        cells += changed >> 15;
        glyphs += (changed & nonzero_lanes((want & kCharBytes) ^ kSpaces)) >> 15;
    }
    RowChanges n{lanes_sum(cells), lanes_sum(glyphs)};
    for (; i < columns; ++i) {
        if (t[i] == s[i]) continue;
        ++n.cells;
        n.glyphs += is_blank(t[i]) ? 0 : 1;
    }
    return n;
}

// Whether cells i to i + 3 are the same in both rows.
bool four_equal(const Packed* a, const Packed* b, int i) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    return x == y;
}

// The first cell from `i` (below `columns`) that differs between the rows, or `columns`.
inline int next_difference(const Packed* t, const Packed* s, int i, int columns) {
    if constexpr (std::endian::native == std::endian::little) {
        // Eight cells at a time: each lane that differs becomes a byte of ones, and the first
        // such byte is the first difference.
        for (; i + 8 <= columns; i += 8) {
            const auto differs = reinterpret_cast<Cells8>(load8(t + i) != load8(s + i));
            const Bytes8 bytes = __builtin_convertvector(differs, Bytes8);
            std::uint64_t lanes;
            std::memcpy(&lanes, &bytes, sizeof lanes);
            if (lanes != 0) return i + std::countr_zero(lanes) / 8;
        }
    }
    while (i + 4 <= columns && four_equal(t, s, i)) i += 4;
    while (i < columns && t[i] == s[i]) ++i;
    return i;
}

// Bytes built for one way of reaching the frame; the cheapest way is sent.
class Bytes {
  public:
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }
    // Room for `n` more bytes, written at the returned pointer and then committed.
    char* room(std::size_t n) { return capacity_ - size_ >= n ? data_.get() + size_ : grow(n); }
    void commit(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void add(std::string_view text);

  private:
    char* grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

char* Bytes::grow(std::size_t n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n + 4096);
    auto data = std::make_unique<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
    return data_.get() + size_;
}

void Bytes::add(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    size_ += text.size();
}

// What of the frame the terminal shows, and where.
struct Geometry {
    int terminal_columns = 0, terminal_rows = 0;
    int columns = 0;      // frame columns shown
    int frame_rows = 0;   // frame rows shown
    int notice_row = 0;   // 0: no notice
    bool status = false;  // the notice row is the scroll view's status row
    int height = 0;       // the frame's rows
    int rows() const { return notice_row != 0 ? notice_row : frame_rows; }
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// A scroll that brings rows into place: rows top..bottom move by `by` (up when positive).
struct Scroll {
    int top = 0, bottom = 0, by = 0;
};

}  // namespace

namespace {

// A line written in fixed room, cut where the room ends: the status row's texts, which a frame
// writes without allocating.
class LineText {
  public:
    void add(std::string_view part) {
        const std::size_t n = std::min(part.size(), chars_.size() - size_);
        std::memcpy(chars_.data() + size_, part.data(), n);
        size_ += n;
    }
    void add(int number) {
        if (number < 0) {
            add("-");
            number = -number;
        }
        char digits[12];
        add(std::string_view(digits, static_cast<std::size_t>(put_int(digits, number) - digits)));
    }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    char operator[](std::size_t i) const { return chars_[i]; }
    std::string_view view() const { return {chars_.data(), size_}; }

  private:
    std::array<char, 128> chars_{};
    std::size_t size_ = 0;
};

void write_too_small_notice(LineText& text, int needed_rows, TerminalSize size) {
    // The long form where it fits the row, else the short one.
    const auto write = [&](std::string_view needs, std::string_view is) {
        text.clear();
        text.add(needs);
        text.add("80 x ");
        text.add(needed_rows);
        text.add(", ");
        text.add(is);
        text.add(size.columns);
        text.add(" x ");
        text.add(size.rows);
    };
    write("Terminal too small: this screen needs ", "the terminal is ");
    if (static_cast<int>(text.size()) > size.columns) write("Needs ", "is ");
}

}  // namespace

std::string too_small_notice(int needed_rows, TerminalSize size) {
    LineText text;
    write_too_small_notice(text, needed_rows, size);
    return std::string(text.view());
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

namespace {

// The rows a frame needs, as its notice names them: a 25-row screen whose last row shows
// nothing needs 24 (the screens leave it blank), any other frame all of its rows. The map's 50 are
// needed whatever its last row holds, since it scrolls on a terminal of fewer.
int rows_needed(const VirtualScreen& frame) {
    const int height = frame.height();
    if (frame.mode() == kMode80x25 && !shows_outside(frame, {kScreenWidth, height - 1})) {
        return height - 1;
    }
    return height;
}

}  // namespace

struct Renderer::Impl {
    explicit Impl(RenderOptions options);

    void render(const VirtualScreen& frame, TerminalSize size, std::string& out);

    static Geometry geometry_for(const VirtualScreen& frame, TerminalSize size);
    // What is known of a target row, with at least the facts `wanted` (RowFacts' bits).
    const RowFacts& facts(int row, std::uint8_t wanted);
    // The hash of a shown row (the last frame's), and the hash of the last frame's row kept
    // as the row is replaced.
    std::uint64_t shown_hash(int row);
    void keep_shown_hash(std::size_t r);
    void build_target(const VirtualScreen& frame, bool full);
    // The status row's text.
    void status_text(const VirtualScreen& frame, LineText& text) const;
    // first_change_ of every row shown (only those whose frame row changed, with
    // `only_dirty`, and those of the rows `scrolled` moved).
    void find_changes(bool only_dirty, Scroll scrolled = {});
    // The changed cells of the rows found counted into changed_ and blank_changes_; returns
    // the changed glyphs.
    int count_changed();
    // row_changes of a target row and the row shown before the frame's ways were drawn, kept
    // for the frame (the scroll search and the counts both want them).
    RowChanges counted_changes(int row) const;
    // The least the changes alone can send, cell by cell, from the terminal as save_shown()
    // kept it.
    // Counting stops once it passes `limit`.
    int changes_floor(int limit) const;
    void count_changes(int row, int from, int& last_glyph_attr, int& floor, int limit) const;
    Scroll find_scroll();
    // The least a whole repaint can cost: a cheap count first, then one by the blanks.
    int whole_glyph_floor();
    int whole_repaint_floor();
    bool erases_in_frame_colour() const;

    // The ways of bringing the terminal to the frame; each leaves shown_ as the frame. With
    // `count`, changed_ counts the cells drawn.
    void draw_changes(Bytes& out, bool count);
    void draw_scrolled(Bytes& out, Scroll scroll);
    void draw_whole(Bytes& out, bool count);
    void save_shown();
    void restore_shown();

    // The blanks of each background in the target rows shown.
    const std::array<int, 8>& frame_blanks();
    void erase_all(Bytes& out);
    void scroll_rows(Bytes& out, Scroll scroll);
    void draw_row(int row, Bytes& out, bool count);
    void draw_row_cells(int row, int column, Bytes& out, bool count);
    // Returns the column after the run's last changed cell.
    int draw_blank_run(int row, int column, Bytes& out, bool count);
    // Erases cells column to last of a shown row (to its end, with `to_line_end`) in `cell`.
    void erase_run(Packed* s, int column, int last, Packed cell, bool to_line_end, Bytes& out);
    void place_cursor(Bytes& out);

    // Cursor movement from where the terminal's cursor stands.
    // Mostly the cursor is there already, after the cells just drawn.
    void move_to(int row, int column, Bytes& out) {
        if (pen_.row != row || pen_.column != column) move_from_elsewhere(row, column, out);
    }
    void move_from_elsewhere(int row, int column, Bytes& out);
    bool bridge_to(int row, int column, int move_cost, Bytes& out);
    void advance(int cells) {
        pen_.column += cells;
        // After the terminal's last column the cursor waits to wrap, and terminals differ in
        // how they move from there: only an absolute move is safe.
        if (pen_.column > geometry_.terminal_columns) {
            pen_.row = -1;
            pen_.column = -1;
        }
    }

    // Colours: fg < 0 means any text colour will do (a blank).
    void set_colours(int fg, int bg, Bytes& out);

    Packed* target_row(int row) { return &target_[index(1, row)]; }
    const Packed* target_row(int row) const { return &target_[index(1, row)]; }
    Packed* shown_row(int row) { return &shown_[index(1, row)]; }
    const Packed* shown_row(int row) const { return &shown_[index(1, row)]; }
    static std::size_t index(int column, int row) {
        return static_cast<std::size_t>((row - 1) * kScreenWidth + (column - 1));
    }
    int next_change_after(int row, int column) const;

    RenderOptions options_;
    bool known_ = false;
    Geometry geometry_;
    int offset_ = 0;       // the frame row shown on the terminal's first row, less one
    int last_offset_ = 0;  // that of the last frame
    Pen pen_;
    // Cells as the terminal shows them and as the frame wants them, by terminal row. A blank
    // whose attribute is kUnknownAttr is a cell whose look is not known.
    std::vector<Packed> shown_;
    std::vector<Packed> target_;
    // The frame's cells as they came, by terminal row: a row equal to the last frame's needs
    // nothing (the terminal shows it already).
    std::vector<Cell> last_frame_;
    // The screen of the last frame, and how often each of its rows shown had been written then.
    std::weak_ptr<const char> last_screen_;
    // Per terminal row (index 0 unused).
    template <typename T>
    using PerRow = std::array<T, kGridRows + 1>;
    PerRow<std::uint8_t> dirty_{};  // the frame row differs from the last frame's
    PerRow<std::uint64_t> seen_writes_{};
    // The rows that change and their first changed columns: those of the changes alone are
    // kept over a scroll.
    struct Changes {
        PerRow<int> first{};  // the first changed column (0: none)
        std::array<std::uint8_t, kGridRows> rows{};  // the rows whose `first` is not 0, in order
        int count = 0;
    };
    Changes changes_, saved_changes_;
    // What is known of each target row, taken when first needed.
    PerRow<RowFacts> facts_{};
    PerRow<std::uint64_t> shown_hash_{};
    PerRow<std::uint8_t> shown_hash_known_{};
    std::vector<Packed> saved_rows_;          // shown_ before a way is tried, for the next one
    Bytes ways_[3];                           // the changes alone, scrolled, whole
    int cursor_row_ = 1, cursor_column_ = 1;  // where the frame wants the cursor
    bool cursor_hidden_ = false;
    int cursor_shown_ = -1;  // 1 shown, 0 hidden
    mutable PerRow<RowChanges> row_counts_{};
    mutable PerRow<std::uint64_t> counted_{};  // the frame whose counts row_counts_ holds
    std::uint64_t frames_ = 0;                  // frames rendered
    std::array<int, 8> frame_blanks_{};
    std::uint64_t blanks_frame_ = 0;  // the frame whose blanks frame_blanks_ holds
    int changed_ = 0;
    int drawing_ = 0;  // which of changes_.rows draw_changes is drawing
    int blank_changes_ = 0;  // of those, the ones that became blanks
};

Renderer::Renderer(RenderOptions options) : impl_(std::make_unique<Impl>(options)) {}
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::invalidate() {
    impl_->known_ = false;
}

void Renderer::render(const VirtualScreen& frame, TerminalSize size, std::string& out) {
    impl_->render(frame, size, out);
}

int Renderer::changed_cells() const {
    return impl_->changed_;
}

Renderer::Impl::Impl(RenderOptions options)
    : options_(options),
      shown_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      target_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      last_frame_(static_cast<std::size_t>(kScreenWidth * kGridRows)),
      saved_rows_(static_cast<std::size_t>(kScreenWidth * kGridRows)) {}

Geometry Renderer::Impl::geometry_for(const VirtualScreen& frame, TerminalSize size) {
    Geometry g;
    const int height = frame.height();
    g.terminal_columns = size.columns > 0 ? size.columns : kScreenWidth;
    g.terminal_rows = size.rows > 0 ? size.rows : height;
    g.columns = std::min(g.terminal_columns, kScreenWidth);
    g.height = height;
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

void Renderer::Impl::status_text(const VirtualScreen& frame, LineText& text) const {
    const Geometry& g = geometry_;
    // A scroll view moves rows only: where columns that show something are cut off, the
    // status row gives the notice instead, as a screen that does not fit does.
    if (!g.status || shows_outside(frame, TerminalSize{g.terminal_columns, frame.height()})) {
        write_too_small_notice(text, rows_needed(frame),
                               TerminalSize{g.terminal_columns, g.terminal_rows});
        return;
    }
    const ScrollView& view = frame.view();
    text.add(view.before);
    text.add(offset_);
    text.add(" to ");
    text.add(offset_ + g.frame_rows - 1);
    text.add(view.after);
}

void Renderer::Impl::build_target(const VirtualScreen& frame, bool full) {
    const Geometry& g = geometry_;
    const auto bytes = sizeof(Cell) * static_cast<std::size_t>(g.columns);
    // Where the view has moved, a row is mostly one the last frame had a few rows away: it is
    // taken from there, packed, and with what is known of it. Rows are visited in the order
    // that reads each of those before it is replaced.
    const int moved = full ? 0 : offset_ - last_offset_;
    const auto repack = [this, bytes](int row, const Cell* from, Cell* last) {
        const auto r = static_cast<std::size_t>(row);
        dirty_[r] = true;
        std::memcpy(last, from, bytes);
        keep_shown_hash(r);
        facts_[r].glyphs = static_cast<std::uint8_t>(kScreenWidth - pack_row(from, target_row(row)));
        facts_[r].known = RowFacts::kGlyphs;
    };
    // A row of the same screen not written since it was last looked at is as it was; the
    // others are compared with the last frame's.
    const bool same_screen = !full && frame.identity().is(last_screen_);
    last_screen_ = frame.identity().remember();
    if (moved == 0) {
        for (int row = 1; row <= g.frame_rows; ++row) {
            const auto r = static_cast<std::size_t>(row);
            const std::uint64_t writes = frame.writes(row + offset_);
            if (same_screen && writes == seen_writes_[r] && options_.shortcuts) {
                dirty_[r] = false;
                continue;
            }
            seen_writes_[r] = writes;
            const Cell* from = &frame.at(1, row + offset_);
            Cell* last = &last_frame_[index(1, row)];
            if (!full && std::memcmp(from, last, bytes) == 0) {
                dirty_[static_cast<std::size_t>(row)] = false;
            } else {
                repack(row, from, last);
            }
        }
    }
    const int step = moved < 0 ? -1 : 1;
    const int begin = step > 0 ? 1 : g.frame_rows;
    for (int row = begin; moved != 0 && row >= 1 && row <= g.frame_rows; row += step) {
        const Cell* from = &frame.at(1, row + offset_);
        Cell* last = &last_frame_[index(1, row)];
        const auto r = static_cast<std::size_t>(row);
        seen_writes_[r] = frame.writes(row + offset_);
        // Mostly the row the view moved onto this one (compared first), else this row again
        // (rows alike, blanks mostly).
        const int was = row + moved;
        const auto w = static_cast<std::size_t>(was);
        if (was < 1 || was > g.frame_rows ||
            std::memcmp(from, &last_frame_[index(1, was)], bytes) != 0) {
            if (std::memcmp(from, last, bytes) == 0) {
                dirty_[r] = false;
            } else {
                repack(row, from, last);
            }
            continue;
        }
        dirty_[r] = true;
        std::memcpy(last, from, bytes);
        std::memcpy(target_row(row), target_row(was), sizeof(Packed) * kScreenWidth);
        keep_shown_hash(r);
        facts_[r] = facts_[w];
    }
    if (g.notice_row == 0) return;
    LineText text;
    status_text(frame, text);
    const std::size_t length = text.size();
    Packed* to = target_row(g.notice_row);
    for (int i = 0; i < g.columns; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const char ch = k < length ? text[k] : ' ';
        to[i] = pack(packed(static_cast<std::uint8_t>(ch), kNoticeAttr));
    }
    const auto r = static_cast<std::size_t>(g.notice_row);
    dirty_[r] = true;
    keep_shown_hash(r);
    facts_[r].known = 0;
}

void Renderer::Impl::keep_shown_hash(std::size_t r) {
    shown_hash_[r] = facts_[r].hash;
    shown_hash_known_[r] = (facts_[r].known & RowFacts::kHash) != 0;
}

std::uint64_t Renderer::Impl::shown_hash(int row) {
    // The shown row is the last frame's: its target row's hash where the row has not changed
    // since, the one kept as it changed, or else one taken of the shown cells.
    const auto r = static_cast<std::size_t>(row);
    if (!dirty_[r]) return facts(row, RowFacts::kHash).hash;
    if (!shown_hash_known_[r]) {
        shown_hash_[r] = row_hash(shown_row(row));
        shown_hash_known_[r] = true;
    }
    return shown_hash_[r];
}

const RowFacts& Renderer::Impl::facts(int row, std::uint8_t wanted) {
    RowFacts& f = facts_[static_cast<std::size_t>(row)];
    if ((f.known & wanted) == wanted) return f;
    const Packed* cells = target_row(row);
    if ((wanted & RowFacts::kHash) != 0 && (f.known & RowFacts::kHash) == 0) {
        f.hash = row_hash(cells);
    }
    if ((wanted & RowFacts::kGlyphs) != 0 && (f.known & RowFacts::kGlyphs) == 0) {
        f.glyphs = static_cast<std::uint8_t>(glyph_cells(cells));
    }
    if ((wanted & RowFacts::kBlanks) != 0 && (f.known & RowFacts::kBlanks) == 0) {
        f.blanks = blank_backgrounds(cells);
    }
    f.known |= wanted;
    return f;
}


void Renderer::Impl::render(const VirtualScreen& frame, TerminalSize size, std::string& out) {
    const Geometry g = geometry_for(frame, size);
    const bool full = !known_ || g != geometry_;
    ++frames_;
    geometry_ = g;
    last_offset_ = offset_;
    offset_ = g.status ? std::clamp(frame.view().top, 0, g.height - g.frame_rows) : 0;
    build_target(frame, full);
    cursor_hidden_ = frame.cursor_hidden();
    cursor_column_ = frame.cursor_column();
    cursor_row_ = frame.cursor_row() - offset_;

    if (cursor_hidden_ && cursor_shown_ != 0) {
        out += kHideCursor;
        cursor_shown_ = 0;
    }
    changed_ = 0;
    blank_changes_ = 0;
    const Bytes* best = &ways_[0];
    ways_[0].clear();
    if (full) {
        draw_whole(ways_[0], true);
    } else {
        // The changes alone, counted first; then, where they may be cheaper, the rows
        // scrolled into place, or the screen erased and drawn whole. A way is built only where
        // the least it can cost is below the bytes of the best built so far, so that mostly
        // only the way sent is built; the fewest bytes are sent, the changes alone on a tie.
        const Pen start = pen_;
        int changed_glyphs = 0;
        find_changes(true);
        const Scroll scroll = options_.scroll_region ? find_scroll() : Scroll{};
        Pen best_pen = pen_;
        if (scroll.by != 0) {
            // The changed cells counted, eight at a time; a byte at least for each changed
            // glyph is the least the changes alone can cost, and only where that is not
            // already above the scroll's bytes are they priced closely, cell by cell.
            changed_glyphs = count_changed();
            save_shown();
            ways_[1].clear();
            draw_scrolled(ways_[1], scroll);
            best = &ways_[1];
            best_pen = pen_;
            if (static_cast<std::size_t>(changed_glyphs) <= best->size() &&
                changes_floor(options_.shortcuts ? static_cast<int>(best->size()) : kNoLimit) <=
                    static_cast<int>(best->size())) {
                restore_shown();
                pen_ = start;
                draw_changes(ways_[0], false);
                if (ways_[0].size() <= best->size()) {
                    best = &ways_[0];
                    best_pen = pen_;
                }
            }
        } else {
            // The cells that change are counted eight at a time, not run by run as drawn.
            changed_glyphs = count_changed();
            draw_changes(ways_[0], false);
            best_pen = pen_;
        }
        // The whole repaint's glyphs include the changed ones: a bound known already.
        if (blank_changes_ >= kRepaintBlanks &&
            (!options_.shortcuts || static_cast<std::size_t>(8 + changed_glyphs) < best->size()) &&
            static_cast<std::size_t>(whole_glyph_floor()) < best->size() &&
            static_cast<std::size_t>(whole_repaint_floor()) < best->size()) {
            pen_ = start;
            ways_[2].clear();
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

void Renderer::Impl::save_shown() {
    const auto cells = static_cast<std::ptrdiff_t>(index(1, geometry_.rows() + 1));
    std::copy(shown_.begin(), shown_.begin() + cells, saved_rows_.begin());
    saved_changes_ = changes_;
}

void Renderer::Impl::restore_shown() {
    const auto cells = static_cast<std::ptrdiff_t>(index(1, geometry_.rows() + 1));
    std::copy(saved_rows_.begin(), saved_rows_.begin() + cells, shown_.begin());
    changes_ = saved_changes_;
}

void Renderer::Impl::find_changes(bool only_dirty, Scroll scrolled) {
    const int columns = geometry_.columns;
    const int rows = geometry_.rows();
    changes_.count = 0;
    changes_.first.fill(0);
    for (int row = 1; row <= rows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (only_dirty && !dirty_[r] && (row < scrolled.top || row > scrolled.bottom)) continue;
        const Packed* t = target_row(row);
        const Packed* s = shown_row(row);
        if (rows_equal(t, s, columns)) continue;
        changes_.first[r] = next_difference(t, s, 0, columns) + 1;
        changes_.rows[static_cast<std::size_t>(changes_.count++)] = static_cast<std::uint8_t>(row);
    }
}

RowChanges Renderer::Impl::counted_changes(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (counted_[r] != frames_) {
        row_counts_[r] = row_changes(target_row(row), shown_row(row), geometry_.columns);
        counted_[r] = frames_;
    }
    return row_counts_[r];
}

int Renderer::Impl::count_changed() {
    int glyphs = 0;
    for (int k = 0; k < changes_.count; ++k) {
        const int row = changes_.rows[static_cast<std::size_t>(k)];
        const RowChanges n = counted_changes(row);
        changed_ += n.cells;
        blank_changes_ += n.cells - n.glyphs;
        glyphs += n.glyphs;
    }
    return glyphs;
}

int Renderer::Impl::changes_floor(int limit) const {
    int floor = 0;
    int last_glyph_attr = -1;
    for (int k = 0; k < saved_changes_.count && floor <= limit; ++k) {
        const int row = saved_changes_.rows[static_cast<std::size_t>(k)];
        count_changes(row, saved_changes_.first[static_cast<std::size_t>(row)] - 1,
                      last_glyph_attr, floor, limit);
    }
    return floor;
}

void Renderer::Impl::count_changes(int row, int from, int& last_glyph_attr, int& floor,
                                   int limit) const {
    // The least the changes alone can send: each changed glyph's bytes; a move of a byte at
    // least to each row after the first; past unchanged cells to a glyph, or from one, a move
    // or the cells written again, min(cells, 3); a colour change of 5 bytes at least between
    // changed glyphs in different colours; a byte for blanks after a glyph or a row's start.
    const int columns = geometry_.columns;
    const Packed* t = target_row(row);
    const Packed* s = &saved_rows_[index(1, row)];
    if (floor > 0) ++floor;
    int last = -1;  // the last changed cell
    bool last_blank = false;
    // Counted no further than past `limit`: the floor only has to be known to be above it.
    for (int i = from; i < columns && floor <= limit; i = next_difference(t, s, i + 1, columns)) {
        const Packed cell = t[i];
        const bool blank = is_blank(cell);
        if (last >= 0 && i - last > 1 && !(blank && last_blank)) floor += std::min(i - last - 1, 3);
        if (blank) {
            if (last < 0 || !last_blank) ++floor;
        } else {
            floor += kCp437Glyphs[char_of(cell)].size;
            if (last_glyph_attr >= 0 && attr_of(cell) != last_glyph_attr) floor += 5;
            last_glyph_attr = attr_of(cell);
        }
        last = i;
        last_blank = blank;
    }
}

Scroll Renderer::Impl::find_scroll() {
    const int rows = geometry_.frame_rows;
    const int columns = geometry_.columns;
    int changed_rows = 0;
    for (int row = 1; row <= rows; ++row) {
        if (changes_.first[static_cast<std::size_t>(row)] != 0) ++changed_rows;
    }
    // A scroll has to put at least two changed rows right to pay for itself.
    if (changed_rows < 3) return {};
    // Rows are compared by their keys before they are compared whole; where the terminal
    // shows fewer columns than a row has, by their first cells.
    std::array<std::uint64_t, kGridRows + 1> target_keys, shown_keys;
    if (columns == kScreenWidth) {
        for (int row = 1; row <= rows; ++row) {
            const auto r = static_cast<std::size_t>(row);
            target_keys[r] = row_key(target_row(row));
            shown_keys[r] = row_key(shown_row(row));
        }
    } else {
        for (int row = 1; row <= rows; ++row) {
            const auto r = static_cast<std::size_t>(row);
            std::memcpy(&target_keys[r], target_row(row), sizeof(std::uint64_t));
            std::memcpy(&shown_keys[r], shown_row(row), sizeof(std::uint64_t));
        }
    }
    // A scroll has to put at least two changed rows right, with kScrollGlyphs changed glyphs
    // among them: where the changed rows that have the key of a shown row near enough are
    // fewer, or hold fewer, none is looked for.
    const int reach = std::min(kMaxScroll, rows - 1);
    int matched = 0, matched_glyphs = 0;
    for (int row = 1; row <= rows && (matched < 2 || matched_glyphs < kScrollGlyphs); ++row) {
        if (changes_.first[static_cast<std::size_t>(row)] == 0) continue;
        const std::uint64_t key = target_keys[static_cast<std::size_t>(row)];
        for (int by = 1; by <= reach; ++by) {
            if ((row + by <= rows && shown_keys[static_cast<std::size_t>(row + by)] == key) ||
                (row - by >= 1 && shown_keys[static_cast<std::size_t>(row - by)] == key)) {
                ++matched;
                matched_glyphs += counted_changes(row).glyphs;
                break;
            }
        }
    }
    if (options_.shortcuts && (matched < 2 || matched_glyphs < kScrollGlyphs)) return {};
    // The runs of rows that match, the best of them the one that puts the most changed rows
    // right (the first of those). Rows are matched by their keys alone first, and the best
    // run's rows compared whole: mostly they are all equal, and then that run is the best of
    // the runs of equal rows too (each of those lies in a run of equal keys with at least its
    // changed rows, and runs end where the keys differ). Only where a key matched a row that
    // differs is every match compared whole.
    const auto search = [&](bool compare) {
        Scroll best;
        int best_score = 1;
        const int* firsts = changes_.first.data();
        const std::uint64_t* keys = target_keys.data();
        const std::uint64_t* shown = shown_keys.data();
        for (int by = 1; by <= reach; ++by) {
            for (const int way : {1, -1}) {
                // Up (way 1): target row r is the terminal's row r + by now; down: row r - by.
                const int first = way > 0 ? 1 : 1 + by;
                const int last = way > 0 ? rows - by : rows;
                const int shift = way * by;
                const auto run_ends = [&](int start, int end, int score) {
                    if (score <= best_score) return;
                    best_score = score;
                    best = way > 0 ? Scroll{start, end + by, by} : Scroll{start - by, end, -by};
                };
                int start = 0, score = 0;
                for (int row = first; row <= last; ++row) {
                    if (keys[row] == shown[row + shift] &&
                        (!compare || rows_equal(target_row(row), shown_row(row + shift), columns))) {
                        if (start == 0) {
                            start = row;
                            score = 0;
                        }
                        score += firsts[row] != 0 ? 1 : 0;
                    } else if (start != 0) {
                        run_ends(start, row - 1, score);
                        start = 0;
                    }
                }
                if (start != 0) run_ends(start, last, score);
            }
        }
        return best;
    };
    // The target rows a scroll puts right, each the shown row `by` below (above, for a
    // negative `by`).
    const auto moved_rows = [](Scroll scroll) {
        return scroll.by > 0 ? std::pair{scroll.top, scroll.bottom - scroll.by}
                             : std::pair{scroll.top - scroll.by, scroll.bottom};
    };
    const auto right = [&](Scroll scroll) {
        if (scroll.by == 0) return true;  // no run by the keys: none of equal rows either
        const auto [top, bottom] = moved_rows(scroll);
        for (int row = top; row <= bottom; ++row) {
            if (!rows_equal(target_row(row), shown_row(row + scroll.by), columns)) return false;
        }
        return true;
    };
    // For the search the rows are keyed by a hash of all their cells: a match of rows that
    // differ is then rare, and only where the best run has one is every match compared.
    if (columns == kScreenWidth) {
        for (int row = 1; row <= rows; ++row) {
            const auto r = static_cast<std::size_t>(row);
            target_keys[r] = facts(row, RowFacts::kHash).hash;
            shown_keys[r] = shown_hash(row);
        }
    }
    Scroll best = search(!options_.shortcuts);
    if (!right(best)) best = search(true);
    if (best.by == 0) return best;
    // Worth trying only when it saves glyphs: rows of blanks are cheap to send anyway.
    int glyphs = 0;
    const auto [first, last] = moved_rows(best);
    for (int row = first; row <= last && glyphs < kScrollGlyphs; ++row) {
        if (changes_.first[static_cast<std::size_t>(row)] == 0) continue;
        glyphs += counted_changes(row).glyphs;
    }
    return glyphs >= kScrollGlyphs ? best : Scroll{};
}

int Renderer::Impl::whole_glyph_floor() {
    // The erase and its colours reset (8 bytes at least), then a byte at least for each cell
    // that is not a blank, since the erase leaves only blanks.
    int n = 8;
    for (int row = 1; row <= geometry_.rows(); ++row) {
        n += facts(row, RowFacts::kGlyphs).glyphs;
    }
    return n;
}

int Renderer::Impl::whole_repaint_floor() {
    // The erase, then at least one byte for each cell it does not leave right.
    const Geometry& g = geometry_;
    const int cells = g.rows() * g.columns;
    if (!erases_in_frame_colour()) return 10 + cells;
    const std::array<int, 8>& n = frame_blanks();
    return 10 + cells - *std::max_element(n.begin(), n.end());
}

bool Renderer::Impl::erases_in_frame_colour() const {
    // Erasing paints the whole terminal, so it may use a frame colour only where the frame
    // covers the whole terminal; elsewhere it erases in the terminal's own colours.
    const Geometry& g = geometry_;
    return options_.erase_in_background && g.terminal_columns <= kScreenWidth &&
           g.terminal_rows == g.rows();
}

void Renderer::Impl::draw_changes(Bytes& out, bool count) {
    for (int k = 0; k < changes_.count; ++k) {
        drawing_ = k;
        draw_row(changes_.rows[static_cast<std::size_t>(k)], out, count);
    }
    place_cursor(out);
}

void Renderer::Impl::draw_whole(Bytes& out, bool count) {
    erase_all(out);
    find_changes(false);
    draw_changes(out, count);
}

void Renderer::Impl::draw_scrolled(Bytes& out, Scroll scroll) {
    scroll_rows(out, scroll);
    // Rows outside the region that the frame left alone are still right.
    find_changes(true, scroll);
    draw_changes(out, false);
}

const std::array<int, 8>& Renderer::Impl::frame_blanks() {
    // Taken once a frame: the repaint's floor and its erase both want them.
    if (blanks_frame_ != frames_) {
        frame_blanks_.fill(0);
        const int rows = geometry_.rows();
        for (int row = 1; row <= rows; ++row) {
            const Blanks& blanks = facts(row, RowFacts::kBlanks).blanks;
            for (std::size_t k = 0; k < frame_blanks_.size(); ++k) frame_blanks_[k] += blanks[k];
        }
        blanks_frame_ = frames_;
    }
    return frame_blanks_;
}

void Renderer::Impl::erase_all(Bytes& out) {
    const Geometry& g = geometry_;
    std::uint8_t erased = kUnknownAttr;
    int bg = -1;  // erased in the terminal's own colours
    if (erases_in_frame_colour()) {
        // The commonest background of the blanks, those cells then needing nothing more:
        // counted where already known, else the commonest among the rows' first cells.
        bg = 0;
        if (std::all_of(facts_.begin() + 1, facts_.begin() + g.rows() + 1,
                        [](const RowFacts& f) { return (f.known & RowFacts::kBlanks) != 0; })) {
            const std::array<int, 8>& n = frame_blanks();
            bg = static_cast<int>(std::max_element(n.begin(), n.end()) - n.begin());
        } else {
            std::array<int, 8> n{};
            for (int row = 1; row <= g.rows(); ++row) {
                const Packed first = target_row(row)[0];
                if (is_blank(first)) ++n[(first >> 12) & 7];
            }
            bg = static_cast<int>(std::max_element(n.begin(), n.end()) - n.begin());
        }
        erased = make_attr(0, bg);
    }
    out.commit(put_colours_reset(out.room(48), pen_, bg, options_.colours));
    out.add(kEraseScreen);
    for (int row = 1; row <= g.rows(); ++row) fill_row(shown_row(row), blank(erased));
    pen_.row = -1;
    pen_.column = -1;
}

void Renderer::Impl::scroll_rows(Bytes& out, Scroll scroll) {
    const Geometry& g = geometry_;
    const int n = std::abs(scroll.by);
    // The rows that come in are not taken as known: terminals (tmux among them) differ in
    // whether they erase them in the current background. Where the frame is narrower than the
    // terminal they come in in its own colours, so that its cells beside the frame stay so.
    const Packed fresh = blank(kUnknownAttr);
    if (g.columns < g.terminal_columns && (pen_.fg != -1 || pen_.bg != -1)) {
        out.commit(put_colours_reset(out.room(48), pen_, -1, options_.colours));
    }
    const bool whole = scroll.top == 1 && scroll.bottom == g.terminal_rows;
    if (!whole) {
        out.commit(put_scroll_region(out.room(32), scroll.top, scroll.bottom));
        pen_.row = 1;
        pen_.column = 1;
    }
    const int edge = scroll.by > 0 ? scroll.bottom : scroll.top;
    move_to(edge, pen_.row > 0 ? pen_.column : 1, out);
    for (int k = 0; k < n; ++k) out.add(scroll.by > 0 ? kIndex : kReverseIndex);
    if (!whole) {
        out.add(kWholeScrollRegion);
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

int Renderer::Impl::next_change_after(int row, int column) const {
    // Returns row * 256 + column of the next changed cell in drawing order, 0 for none.
    const int columns = geometry_.columns;
    const Packed* t = target_row(row);
    const Packed* s = shown_row(row);
    if (const int i = next_difference(t, s, column, columns); i < columns) {
        return row * 256 + i + 1;
    }
    // The rows are drawn in order: the next changed row is the one after the row drawn.
    if (drawing_ + 1 >= changes_.count) return 0;
    const int next = changes_.rows[static_cast<std::size_t>(drawing_ + 1)];
    return next * 256 + changes_.first[static_cast<std::size_t>(next)];
}

void Renderer::Impl::draw_row(int row, Bytes& out, bool count) {
    const int column = changes_.first[static_cast<std::size_t>(row)];
    if (column == 0) return;
    draw_row_cells(row, column, out, count);
    std::memcpy(shown_row(row), target_row(row), sizeof(Packed) * kScreenWidth);
}

void Renderer::Impl::draw_row_cells(int row, int column, Bytes& out, bool count) {
    const int columns = geometry_.columns;
    const Packed* t = target_row(row);
    Packed* s = shown_row(row);
    int i = column - 1;
    while (i < columns) {
        const Packed cell = t[i];
        if (cell == s[i]) {
            // Stretches that stay as they are are passed four cells at a time.
            i = next_difference(t, s, i + 1, columns);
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
        out.commit(
            put_glyph_run(out.room(sizeof(Utf8Glyph) * static_cast<std::size_t>(columns - i)), t, s,
                          i, columns, attr, end));
        // The run's cells are taken as shown once the row is done: nothing after the run on
        // this row looks back at them.
        if (count) changed_ += end - i;
        advance(end - i);
        i = end;
    }
}

int Renderer::Impl::draw_blank_run(int row, int column, Bytes& out, bool count) {
    const Geometry& g = geometry_;
    const Packed* t = target_row(row);
    Packed* s = shown_row(row);
    const Packed cell = t[column - 1];
    int end = column;  // the run of equal blanks
    const std::uint64_t cells = 0x0001000100010001u * cell;
    while (end + 4 <= g.columns && std::memcmp(t + end, &cells, sizeof cells) == 0) end += 4;
    while (end < g.columns && t[end] == cell) ++end;
    // Its last cell that changes, found from the run's end; the first one does.
    int last = end;
    while (last - 4 >= column && four_equal(t, s, last - 4)) last -= 4;
    while (t[last - 1] == s[last - 1]) --last;
    if (count) {
        const int changes = row_changes(t + column - 1, s + column - 1, last - column + 1).cells;
        changed_ += changes;
        blank_changes_ += changes;
    }
    const int n = last - column + 1;

    move_to(row, column, out);
    set_colours(-1, attr_background(attr_of(cell)), out);

    // The commonest run, a few blanks between changed glyphs, needs no pricing: the spaces
    // leave the cursor on the next change, and an erase (3 bytes at least) with the move past
    // the run (3 at least) costs no less than spaces up to 8 of them.
    if (options_.shortcuts && n <= 8 && last < g.columns && t[last] != s[last] &&
        column + n - 1 < g.terminal_columns) {
        char* w = out.room(8);
        std::memset(w, ' ', 8);
        out.commit(w + n);
        pen_.column += n;  // the cells behind the cursor are taken as shown once the row is done
        return last + 1;
    }

    // A long run is erased. The erase (5 bytes at most, CSI n X) leaves the cursor n cells
    // before the spaces would, and its move on to the next change costs at most 5 more than
    // theirs: the moves go to the same cell, and differ only in their columns' part (a CSI of a
    // column or a count below 100, backspaces or a carriage return: 5 bytes at most). So from
    // 11 spaces on, the erase is cheaper.
    const int ech = n == 1 ? 3 : 3 + decimal_digits(n);
    const bool to_line_end = end == g.columns && g.columns == g.terminal_columns && ech > 3;
    if (options_.shortcuts && options_.erase_in_background && n >= 11) {
        erase_run(s, column, last, cell, to_line_end, out);
        return last + 1;
    }

    // Spaces leave the cursor after the run, an erase leaves it where it is: the cheaper is
    // the one that, with the move to the next change, sends fewer bytes.
    const int next = next_change_after(row, last);
    const auto cost_to_next = [&](int from_row, int from_column) {
        if (next == 0) return 0;
        return plan_move(from_row, from_column, next / 256, next % 256).cost;
    };
    const bool wraps = column + n - 1 >= g.terminal_columns;
    const int erase_bytes = to_line_end ? 3 : ech;
    // Where the erase's move on costs no more than the spaces' (nothing follows; the spaces
    // wrap and leave the cursor nowhere; the next change is on a later row, at or left of the
    // run's start, so that the spaces' move goes further left), the erase's own bytes decide.
    const bool erase_moves_less =
        next == 0 || wraps || (next / 256 > row && next % 256 <= column);
    if (options_.shortcuts && options_.erase_in_background && erase_moves_less &&
        erase_bytes < n) {
        erase_run(s, column, last, cell, to_line_end, out);
        return last + 1;
    }
    const int spaces = n + (wraps ? cost_to_next(-1, -1) : cost_to_next(row, column + n));
    int erase = -1;
    if (options_.erase_in_background) erase = erase_bytes + cost_to_next(row, column);
    if (erase >= 0 && erase < spaces) {
        erase_run(s, column, last, cell, to_line_end, out);
        return last + 1;
    }
    char* w = out.room(static_cast<std::size_t>(n));
    std::memset(w, ' ', static_cast<std::size_t>(n));
    out.commit(w + n);
    advance(n);
    return last + 1;
}

void Renderer::Impl::erase_run(Packed* s, int column, int last, Packed cell, bool to_line_end,
                               Bytes& out) {
    // The cursor stays where it is, so the erased cells are taken as shown at once: a move
    // past them may write them again.
    if (to_line_end) {
        out.add(kEraseToLineEnd);  // nothing after it on the row is drawn
    } else {
        out.commit(put_csi(out.room(16), last - column + 1, 'X'));
        fill_cells(s + column - 1, last - column + 1, cell);
    }
}

void Renderer::Impl::place_cursor(Bytes& out) {
    if (cursor_hidden_) return;
    const int column = std::clamp(cursor_column_, 1, geometry_.columns);
    const int row = std::clamp(cursor_row_, 1, std::max(1, geometry_.frame_rows));
    move_to(row, column, out);
    if (cursor_shown_ != 1) out.add(kShowCursor);
}

bool Renderer::Impl::bridge_to(int row, int column, int move_cost, Bytes& out) {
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
        cost += kCp437Glyphs[char_of(cell)].size;
    }
    if (cost > move_cost) return false;
    char* w = out.room(sizeof(Utf8Glyph) * static_cast<std::size_t>(column - pen_.column));
    for (int i = pen_.column - 1; i < column - 1; ++i) w = put_glyph(w, char_of(t[i]));
    out.commit(w);
    pen_.column = column;
    return true;
}

void Renderer::Impl::move_from_elsewhere(int row, int column, Bytes& out) {
    const MovePlan plan = plan_move(pen_.row, pen_.column, row, column);
    if (bridge_to(row, column, plan.cost, out)) return;
    out.commit(put_move(out.room(32), plan, pen_, row, column));
}


void Renderer::Impl::set_colours(int fg, int bg, Bytes& out) {
    if ((fg < 0 || fg == pen_.fg) && bg == pen_.bg) return;  // mostly, between runs
    out.commit(put_colours(out.room(64), pen_, fg, bg, options_.colours));
}

}  // namespace tessaly