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

// Whether the terminal is known to have the 256-colour palette: xterm and every terminal
// that names itself after it (they all have it, whatever the name says), any TERM that says
// so, and the terminals known by their own variables. Others may have it, but nothing says so.
bool has_palette256(const TerminalEnvironment& env, std::string_view term) {
    if (!env.tmux.empty() || !env.vte_version.empty() || !env.konsole_version.empty()) {
        return true;
    }
    for (std::string_view family : {"xterm", "tmux", "rxvt-unicode", "vte", "konsole", "kitty",
                                    "foot", "alacritty"}) {
        if (term.starts_with(family)) return true;
    }
    return term.ends_with("-256color");
}

// The exact palette where COLORTERM says the terminal has 24-bit colour; else the nearest of
// 256 where it has those; else its sixteen. The Linux console's sixteen are the PC's palette
// already, so it keeps them whatever COLORTERM says. TESSALY_COLOURS overrides all of it.
ColourForm colour_form(const TerminalEnvironment& env, std::string_view term, bool linux_console) {
    if (const auto forced = colour_form_named(env.colours, linux_console)) return *forced;
    if (linux_console) return ColourForm::ansi_bright_by_bold;
    if (env.colorterm == "truecolor" || env.colorterm == "24bit") return ColourForm::truecolour;
    return has_palette256(env, term) ? ColourForm::palette256 : ColourForm::ansi;
}

}  // namespace

std::optional<ColourForm> colour_form_named(std::string_view name, bool linux_console) {
    if (name == "16") return linux_console ? ColourForm::ansi_bright_by_bold : ColourForm::ansi;
    if (name == "256") return ColourForm::palette256;
    if (name == "24bit") return ColourForm::truecolour;
    return std::nullopt;
}

TerminalOptions terminal_options(const TerminalEnvironment& env) {
    const std::string term = env.term.value_or("");
    const bool in_tmux = !env.tmux.empty();
    const bool in_screen = !env.sty.empty() && !in_tmux;
    const bool linux_console = term.starts_with("linux");
    TerminalOptions options;
    options.full_screen = !term.empty() && term != "dumb";
    options.render.colours = colour_form(env, term, linux_console);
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
