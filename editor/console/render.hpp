#pragma once

// The renderer: pure code that turns the virtual screen into the bytes a terminal needs to
// show it. It remembers what it sent last, so each frame sends only the cells that changed,
// with as few cursor moves and colour changes as it can find. It does no I/O; the terminal
// session writes its result in one write().

#include <cstdint>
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
};

// The sequences a session sends around its frames.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
// Colours reset, cursor shown, alternate screen left.
inline constexpr std::string_view kLeaveTerminal = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The UTF-8 form of a character byte's CP437 glyph (0x00 is a blank, 0xFF a no-break space).
std::string_view cp437_glyph(std::uint8_t ch);

// The colour of each of the 16 palette entries as 0xRRGGBB.
std::uint32_t vga_rgb(int colour);

// The line shown on the terminal's bottom row when it is smaller than the screen.
std::string too_small_notice(int needed_rows, TerminalSize size);

// The colours of that line.
inline constexpr std::uint8_t kNoticeAttr = make_attr(15, 4);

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

  private:
    struct Geometry {
        int terminal_columns = 0, terminal_rows = 0;
        int columns = 0;     // frame columns shown
        int frame_rows = 0;  // frame rows shown
        int notice_row = 0;  // 0: no notice
        int rows() const { return notice_row != 0 ? notice_row : frame_rows; }
        friend bool operator==(const Geometry&, const Geometry&) = default;
    };

    static Geometry geometry_for(const VirtualScreen& frame, TerminalSize size);
    void build_target(const VirtualScreen& frame);
    void full_repaint(std::string& out);
    void draw_row(int row, std::string& out);
    void draw_blank_run(int row, int column, std::string& out);
    void place_cursor(const VirtualScreen& frame, std::string& out);

    // Cursor movement from where the terminal's cursor stands.
    void move_to(int row, int column, std::string& out);
    bool bridge_to(int row, int column, std::string& out);
    void advance(int cells);

    // Colours: fg < 0 means any text colour will do (a blank).
    void set_colours(int fg, int bg, std::string& out);
    void append_fg(int fg, std::string& codes);
    void append_bg(int bg, std::string& codes) const;
    bool colours_fit(const Cell& cell) const;

    Cell& target(int column, int row) { return target_[index(column, row)]; }
    Cell& shown(int column, int row) { return shown_[index(column, row)]; }
    static int index(int column, int row) { return (row - 1) * kScreenWidth + (column - 1); }
    int next_change_after(int row, int column) const;

    RenderOptions options_;
    bool known_ = false;
    Geometry geometry_;
    // Cells as the terminal shows them and as the frame wants them, blanks with text colour 0
    // so that two blanks of one background compare equal. kUnknownAttr marks a cell whose
    // look is not known.
    std::vector<Cell> shown_;
    std::vector<Cell> target_;
    std::vector<int> first_change_;  // per row, the first changed column (0: none)

    // The terminal's cursor and colours; -1 where not known.
    int row_ = -1, column_ = -1;
    int fg_ = -1, bg_ = -1;
    bool bold_ = false;
    int cursor_shown_ = -1;  // 1 shown, 0 hidden
    int changed_ = 0;
};

}  // namespace tessaly
