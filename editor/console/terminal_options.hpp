#pragma once

// What the terminal session decides from the environment and the terminal's size, as pure
// functions: which terminal this is (TERM, COLORTERM, TMUX, STY) and what it can do (colours,
// erasing, a scroll region), and when the map's window is asked for 50 rows and given its old
// size back.

#include <optional>
#include <string>

#include "console/render.hpp"

namespace tessaly {

// The environment variables the session reads; a variable that is not set is empty, but for
// TERM, where "not set" is told apart from "set to nothing" in messages.
struct TerminalEnvironment {
    std::optional<std::string> term;
    std::string colorterm;
    std::string tmux;
    std::string sty;
};

struct TerminalOptions {
    // TERM names a terminal that can show a full screen: not unset, empty or "dumb".
    bool full_screen = true;
    RenderOptions render;
    // The window may be asked to grow to the map's 50 rows: an xterm-like terminal, not the
    // Linux console, tmux or screen, which do not follow the request.
    bool may_resize = false;
    // The terminal is asked whether it has the keyboard protocol: the same terminals, where an
    // answer can come (tmux and screen answer for themselves, without it; the Linux console
    // has none).
    bool query_keyboard = false;
};

TerminalOptions terminal_options(const TerminalEnvironment& env);

// TERM as a message shows it: "TERM=dumb", "TERM=" or "TERM not set".
std::string describe_term(const TerminalEnvironment& env);

// CSI 8 ; rows ; columns t: asks the terminal window for that size.
std::string window_size_request(TerminalSize size);

// The window size the map's 50-row mode asks for, and gives back. Asked once a frame has more
// rows than the terminal; given back when a frame of fewer rows follows, or on the way out. A
// terminal whose size did not change by then never followed the request and is not asked again.
class WindowSizer {
  public:
    explicit WindowSizer(bool may_resize) : may_resize_(may_resize) {}

    // The size to ask for before a frame of `frame_rows` rows is drawn on a terminal of `now`
    // (50 rows, and at least 80 columns: a wider window keeps its width); nothing when none.
    std::optional<TerminalSize> before_frame(int frame_rows, TerminalSize now);
    // The size to ask for when the terminal is given back; nothing when none. The next frame
    // asks again where it needs to.
    std::optional<TerminalSize> on_leave(TerminalSize now);

  private:
    bool may_resize_;
    bool asked_ = false;    // a request is out; the size before it is in old_
    bool refused_ = false;  // the terminal never followed it
    TerminalSize old_;
};

}  // namespace tessaly
