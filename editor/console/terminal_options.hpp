#pragma once

// What the terminal session decides from the environment and the terminal's size, as pure
// functions: which terminal this is (TERM, COLORTERM, TMUX, STY, VTE_VERSION, KONSOLE_VERSION)
// and what it can do (colours, erasing, a scroll region), and when the map's window is asked
// for 50 rows and given its old size back.

#include <optional>
#include <string>
#include <string_view>

#include "console/render.hpp"

namespace tessaly {

// The environment variables the session reads; a variable that is not set is empty, but for
// TERM, where "not set" is told apart from "set to nothing" in messages.
struct TerminalEnvironment {
    std::optional<std::string> term;
    std::string colorterm;
    std::string tmux;
    std::string sty;
    // With initializers of their own, so that an environment written as the four above
    // leaves them empty.
    std::string vte_version{};
    std::string konsole_version{};
    // TESSALY_COLOURS: 16, 256 or 24bit forces that colour form; anything else is not heeded.
    std::string colours{};
};

// The environment variable that forces a colour form.
inline constexpr const char* kColoursVariable = "TESSALY_COLOURS";

// The colour form TESSALY_COLOURS names (16, 256 or 24bit) on a terminal that is the Linux
// console or not (its sixteen are bright by bold); nothing for any other value.
std::optional<ColourForm> colour_form_named(std::string_view name, bool linux_console = false);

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
