// The terminal's abilities as the options read them from TERM, apart from the session.

#include "console/terminal_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaly {
namespace {

// Both tests are tables of made-up environments: each row is passed to terminal_options(), and one
// field of the resulting render options is compared with the row's expected value. The first
// checks scroll_region three times per TERM, plain and then with a tmux or a screen variable
// added; the second checks the chosen ColourForm. The environment is passed as a value and no
// variable of the process is set here, so the rows share no state and their order does not matter.
TEST(TerminalOptions, TheScrollRegionGoesWithTheTerminalFamily) {
    struct Case {
        // An unset TERM (nullopt) and an empty one are separate inputs, though both expect no
        // scroll region.
        std::optional<std::string> term;
        bool scroll_region;
    };
    // Near misses matter as much as matches: "vte-256color" expects true and "vt52" false, so the
    // shared "vt" must not be enough.
    const Case cases[] = {
        {"xterm", true},
        {"xterm-256color", true},
        {"xterm-kitty", true},
        {"vte-256color", true},
        {"gnome-256color", true},
        {"konsole-256color", true},
        {"rxvt-unicode-256color", true},
        {"linux", true},
        {"screen.xterm-256color", true},
        {"tmux-256color", true},
        {"foot", true},
        {"alacritty", true},
        {"st-256color", true},
        {"putty-256color", true},
        {std::nullopt, false},
        {"", false},
        {"dumb", false},
        {"vt52", false},
        {"unknown", false},
        {"sxterm", false},  // a family's name inside another's is not that family
    };
    for (const Case& c : cases) {
        // The optional is dereferenced only when it holds a value; an empty TERM reads "TERM=" in
        // a failure message.
        const std::string name = c.term ? "TERM=" + *c.term : "TERM not set";
        // The initialiser is positional: term, colorterm, tmux, sty. Neighbouring fields take the
        // same kind of text, so a swapped pair would still compile and test something else.
        EXPECT_EQ(terminal_options({c.term, "", "", ""}).render.scroll_region, c.scroll_region)
            << name;
        // Inside tmux or screen the choice is still TERM's, the one the multiplexer sets.
        EXPECT_EQ(
            terminal_options({c.term, "", "/tmp/tmux-1000/default,1,0", ""}).render.scroll_region,
            c.scroll_region)
            << name << " in tmux";
        EXPECT_EQ(terminal_options({c.term, "", "", "1234.pts-0"}).render.scroll_region,
                  c.scroll_region)
            << name << " in screen";
    }
}

// 24-bit where COLORTERM says so, the nearest of 256 where the terminal is known to have them,
// the sixteen elsewhere and on the Linux console (whose sixteen are the PC's palette), and
// TESSALY_COLOURS over all of it.
TEST(TerminalOptions, TheColourFormFollowsWhatTheTerminalIsKnownToShow) {
    constexpr ColourForm k16 = ColourForm::ansi, kLinux = ColourForm::ansi_bright_by_bold,
                         k256 = ColourForm::palette256, k24 = ColourForm::truecolour;
    struct Case {
        const char* name;
        TerminalEnvironment env;
        ColourForm form;
    };
    // Fields other than these two keep their defaults, so a row states everything that sets it
    // apart.
    const auto with = [](std::optional<std::string> term, std::string colorterm = "") {
        TerminalEnvironment env;
        env.term = std::move(term);
        env.colorterm = std::move(colorterm);
        return env;
    };
    // The pointer to member lets one helper set whichever string field a row needs. It changes its
    // own copy: also(with("vt100"), &E::vte_version, "7600") yields TERM=vt100 plus that version
    // and expects k256, where vt100 alone expects k16.
    const auto also = [](TerminalEnvironment env, std::string TerminalEnvironment::*field,
                         std::string value) {
        env.*field = std::move(value);
        return env;
    };
    using E = TerminalEnvironment;
    // Related rows pin down precedence. TERM=screen expects k16, but k256 once tmux is set;
    // "truecolor" lifts xterm to k24 yet leaves linux at kLinux; a forced "16" beats "truecolor",
    // while the unrecognised "many" leaves xterm at its usual k256.
    const Case cases[] = {
        {"COLORTERM=truecolor", with("xterm", "truecolor"), k24},
        {"COLORTERM=24bit", with("xterm-256color", "24bit"), k24},
        {"COLORTERM=truecolor, unknown TERM", with("vt220", "truecolor"), k24},
        {"another COLORTERM", with("xterm", "yes"), k256},
        {"xterm", with("xterm"), k256},
        {"xterm-color", with("xterm-color"), k256},
        {"xterm-16color", with("xterm-16color"), k256},  // every xterm has 256
        {"xterm-kitty", with("xterm-kitty"), k256},
        {"screen-256color", with("screen-256color"), k256},
        {"tmux", with("tmux"), k256},
        {"tmux-256color", with("tmux-256color"), k256},
        {"TERM=screen in tmux", also(with("screen"), &E::tmux, "/tmp/tmux-0/default,1,0"), k256},
        {"rxvt-unicode", with("rxvt-unicode"), k256},
        {"kitty", with("kitty"), k256},
        {"foot", with("foot"), k256},
        {"alacritty", with("alacritty"), k256},
        {"konsole", with("konsole"), k256},
        {"VTE", also(with("vt100"), &E::vte_version, "7600"), k256},
        {"konsole by its variable", also(with("vt100"), &E::konsole_version, "230401"), k256},
        {"screen", with("screen"), k16},
        {"screen in screen", also(with("screen"), &E::sty, "1234.pts-0"), k16},
        {"rxvt", with("rxvt"), k16},
        {"vt100", with("vt100"), k16},
        {"sxterm", with("sxterm"), k16},
        {"dumb", with("dumb"), k16},
        {"not set", with(std::nullopt), k16},
        {"Linux console", with("linux"), kLinux},
        {"Linux console, COLORTERM", with("linux", "truecolor"), kLinux},
        {"forced 16", also(with("xterm", "truecolor"), &E::colours, "16"), k16},
        {"forced 16, Linux console", also(with("linux"), &E::colours, "16"), kLinux},
        {"forced 256", also(with("vt100"), &E::colours, "256"), k256},
        {"forced 24bit", also(with("linux"), &E::colours, "24bit"), k24},
        {"forced nothing known", also(with("xterm"), &E::colours, "many"), k256},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name
        // tells which row failed.
        EXPECT_EQ(terminal_options(c.env).render.colours, c.form) << c.name;
    }
}

}  // namespace
}  // namespace tessaly
