#pragma once

// The renderer: pure code that turns the virtual screen into the bytes a terminal needs to
// show it. It remembers what it sent last, so each frame sends only the cells that changed,
// with as few cursor moves and colour changes as it can find. It does no I/O; the terminal
// session writes its result in one write().

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"

namespace tessaly {

// The terminal's size in character cells; 0 means not known (the frame is then taken to fit).
struct TerminalSize {
    int columns = 0;
    int rows = 0;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

struct RenderOptions {
    // The exact VGA palette as 24-bit colour (COLORTERM says truecolor or 24bit).
    bool truecolour = false;
    // Bright text as bold with the dark colour (the Linux console, where the bright SGR codes
    // leave the bold intensity on).
    bool bright_by_bold = false;
    // The terminal erases in the current background colour. Without it coloured blanks are
    // written as spaces.
    bool erase_in_background = true;
    // The terminal has a scroll region (DECSTBM) with index and reverse index: rows that move
    // up or down are scrolled instead of sent again.
    bool scroll_region = false;
};

// Whether a terminal of this TERM has the scroll region: every family the editor supports
// (xterm and its followers, VTE, rxvt, the Linux console, tmux, screen).
bool has_scroll_region(std::string_view term);

// The sequences a session sends around its frames.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
// Scroll region reset (a frame cut short may have left one), colours reset, cursor shown,
// alternate screen left.
inline constexpr std::string_view kLeaveTerminal = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

// The UTF-8 form of a character byte's CP437 glyph (0x00 is a blank, 0xFF a no-break space).
std::string_view cp437_glyph(std::uint8_t ch);

// The colour of each of the 16 palette entries as 0xRRGGBB.
std::uint32_t vga_rgb(int colour);

// The SGR text colour of a palette entry among the terminal's sixteen: 30..37, or 90..97 for
// the bright ones.
int sgr_text_colour(int colour);

// The line shown on the terminal's bottom row when the screen does not fit it (and shows no
// scroll view).
std::string too_small_notice(int needed_rows, TerminalSize size);

// The colours of that line.
inline constexpr std::uint8_t kNoticeAttr = make_attr(15, 4);

// Whether the frame shows something outside a terminal of this size: a character that is not
// a blank, or a blank whose background differs from its row's (the row's first cell's).
// Rows and columns that do not fit but hold only their row's background are not missed.
bool shows_outside(const VirtualScreen& frame, TerminalSize size);

class Renderer {
  public:
    explicit Renderer(RenderOptions options = {});

    // What the terminal shows is no longer known: the next frame repaints everything.
    void invalidate() { known_ = false; }

    // Appends to `out` the bytes that bring the terminal from the last frame to `frame`.
    void render(const VirtualScreen& frame, TerminalSize size, std::string& out);
    std::string render(const VirtualScreen& frame, TerminalSize size) {
        std::string out;
        render(frame, size, out);
        return out;
    }

    // How many cells the last frame changed on the terminal.
    int changed_cells() const { return changed_; }

    // How many blanks of each background a row holds.
    using Blanks = std::array<std::uint8_t, 8>;

  private:
    // A cell as the terminal shows it, character in the low byte and attribute in the high:
    // NUL is a blank, and a blank's text colour does not show (it is 0).
    using Packed = std::uint16_t;

    struct Geometry {
        int terminal_columns = 0, terminal_rows = 0;
        int columns = 0;      // frame columns shown
        int frame_rows = 0;   // frame rows shown
        int notice_row = 0;   // 0: no notice
        bool status = false;  // the notice row is the scroll view's status row
        int needed_rows = 0;
        int rows() const { return notice_row != 0 ? notice_row : frame_rows; }
        friend bool operator==(const Geometry&, const Geometry&) = default;
    };

    // Where the terminal's cursor stands and the colours it writes in; -1 where not known.
    struct Pen {
        int row = -1, column = -1;
        int fg = -1, bg = -1;
        bool bold = false;
    };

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

    // A scroll that brings rows into place: rows top..bottom move by `by` (up when positive).
    struct Scroll {
        int top = 0, bottom = 0, by = 0;
    };

    static Geometry geometry_for(const VirtualScreen& frame, TerminalSize size);
    void build_target(const VirtualScreen& frame, bool full);
    std::string status_text(const VirtualScreen& frame) const;
    void find_changes(bool only_dirty);
    Scroll find_scroll() const;
    // At least the bytes of a whole repaint.
    int whole_repaint_floor();
    bool erases_in_frame_colour() const;

    // The ways of bringing the terminal to the frame; each leaves shown_ as the frame. With
    // `count`, changed_ counts the cells drawn.
    void draw_changes(Bytes& out, bool count);
    void draw_scrolled(Bytes& out, Scroll scroll);
    void draw_whole(Bytes& out, bool count);

    // The blanks of each background in those target rows, and the commonest background.
    std::array<int, 8> blanks_in(int first_row, int last_row);
    int commonest_blank(int first_row, int last_row);
    void erase_all(Bytes& out);
    void scroll_rows(Bytes& out, Scroll scroll);
    void draw_row(int row, Bytes& out, bool count);
    // Returns the column after the run's last changed cell.
    int draw_blank_run(int row, int column, Bytes& out, bool count);
    void place_cursor(Bytes& out);

    // Cursor movement from where the terminal's cursor stands.
    void move_to(int row, int column, Bytes& out);
    bool bridge_to(int row, int column, int move_cost, Bytes& out);
    void advance(int cells);

    // Colours: fg < 0 means any text colour will do (a blank).
    void set_colours(int fg, int bg, Bytes& out);
    char* put_fg(char* w, int fg);
    char* put_bg(char* w, int bg);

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
    int offset_ = 0;  // the frame row shown on the terminal's first row, less one
    Pen pen_;
    // Cells as the terminal shows them and as the frame wants them, by terminal row. A blank
    // whose attribute is kUnknownAttr is a cell whose look is not known.
    std::vector<Packed> shown_;
    std::vector<Packed> target_;
    // The frame's cells as they came, by terminal row: a row equal to the last frame's needs
    // nothing (the terminal shows it already).
    std::vector<Cell> last_frame_;
    std::vector<bool> dirty_;        // per row, the frame row differs from the last frame's
    std::vector<int> first_change_;  // per row, the first changed column (0: none)
    std::vector<Blanks> blanks_;     // per row, its blanks by background, where known
    std::vector<bool> blanks_known_;
    std::vector<Packed> saved_rows_;          // shown_ before the changes alone, for the scroll
    Bytes ways_[3];                           // the changes alone, scrolled, whole
    int cursor_row_ = 1, cursor_column_ = 1;  // where the frame wants the cursor
    bool cursor_hidden_ = false;
    int cursor_shown_ = -1;  // 1 shown, 0 hidden
    int changed_ = 0;
    int blank_changes_ = 0;  // of those, the ones that became blanks
};

}  // namespace tessaly
