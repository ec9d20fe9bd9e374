#pragma once

// The renderer: pure code that turns the virtual screen into the bytes a terminal needs to
// show it. It remembers what it sent last, so each frame sends only the cells that changed,
// with as few cursor moves and colour changes as it can find. It does no I/O; the terminal
// session writes its result in one write().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/escapes.hpp"
#include "console/screen.hpp"

namespace tessaly {

// The terminal's size in character cells; 0 means not known (the frame is then taken to fit).
struct TerminalSize {
    int columns = 0;
    int rows = 0;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

struct RenderOptions {
    // How colours are sent: the terminal's sixteen, the nearest of 256, or the exact palette.
    ColourForm colours = ColourForm::ansi;
    // The terminal erases in the current background colour. Without it coloured blanks are
    // written as spaces.
    bool erase_in_background = true;
    // The terminal has a scroll region (DECSTBM) with index and reverse index: rows that move
    // up or down are scrolled instead of sent again.
    bool scroll_region = false;
    // The ways are chosen with the shortcuts that choose as the full pricing would (a bound
    // that settles a choice, the rows a screen has not written taken as they were). Without
    // them every choice is priced in full: the tests hold the bytes of the two the same.
    bool shortcuts = true;
};

// The sequences a session sends around its frames.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
// Scroll region reset (a frame cut short may have left one), colours reset, cursor shown,
// alternate screen left.
inline constexpr std::string_view kLeaveTerminal = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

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
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;

    // What the terminal shows is no longer known: the next frame repaints everything.
    void invalidate();

    // Appends to `out` the bytes that bring the terminal from the last frame to `frame`.
    void render(const VirtualScreen& frame, TerminalSize size, std::string& out);
    std::string render(const VirtualScreen& frame, TerminalSize size) {
        std::string out;
        render(frame, size, out);
        return out;
    }

    // How many cells the last frame changed on the terminal.
    int changed_cells() const;

  private:
    // What the terminal shows and how frames are diffed against it (render.cpp).
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
