#include "console/terminal_options.hpp"

#include <algorithm>
#include <string_view>

namespace tessaly {

namespace {

// Whether a terminal of this TERM has the scroll region (DECSTBM) with index and reverse
// index: every family the editor supports (xterm and its followers, VTE, rxvt, the Linux
// console, tmux, screen). On others, rows that move are sent again.
bool has_scroll_region(std::string_view term) {
    for (std::string_view family : {"xterm", "vte", "gnome", "konsole", "rxvt", "linux", "screen",
                                    "tmux", "foot", "alacritty", "kitty", "st-", "putty"}) {
        if (term.substr(0, family.size()) == family) return true;
    }
    return false;
}

}  // namespace

TerminalOptions terminal_options(const TerminalEnvironment& env) {
    const std::string term = env.term.value_or("");
    const bool in_tmux = !env.tmux.empty();
    const bool in_screen = !env.sty.empty() && !in_tmux;
    const bool linux_console = term.starts_with("linux");
    TerminalOptions options;
    options.full_screen = !term.empty() && term != "dumb";
    options.render.truecolour = env.colorterm == "truecolor" || env.colorterm == "24bit";
    options.render.bright_by_bold = linux_console;
    // screen erases in its own colours by default.
    options.render.erase_in_background = !in_screen;
    options.render.scroll_region = has_scroll_region(term);
    options.may_resize = options.full_screen && !in_tmux && !in_screen && !linux_console &&
                         !term.starts_with("screen") && !term.starts_with("tmux");
    options.query_keyboard = options.may_resize;
    return options;
}

std::string describe_term(const TerminalEnvironment& env) {
    if (!env.term) return "TERM not set";
    return "TERM=" + *env.term;
}

std::string window_size_request(TerminalSize size) {
    return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

std::optional<TerminalSize> WindowSizer::before_frame(int frame_rows, TerminalSize now) {
    if (frame_rows >= kMaxScreenHeight) {
        if (asked_ || refused_ || !may_resize_ || now.rows <= 0 || now.rows >= frame_rows) {
            return std::nullopt;
        }
        asked_ = true;
        old_ = now;
        return TerminalSize{std::max(kScreenWidth, now.columns), frame_rows};
    }
    return on_leave(now);
}

std::optional<TerminalSize> WindowSizer::on_leave(TerminalSize now) {
    if (!asked_) return std::nullopt;
    asked_ = false;
    if (now == old_) {
        refused_ = true;
        return std::nullopt;
    }
    return old_;
}

}  // namespace tessaly
