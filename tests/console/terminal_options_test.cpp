// The terminal's abilities as the options read them from TERM, apart from the session.

#include "console/terminal_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaly {
namespace {

TEST(TerminalOptions, TheScrollRegionGoesWithTheTerminalFamily) {
    struct Case {
        std::optional<std::string> term;
        bool scroll_region;
    };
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
        const std::string name = c.term ? "TERM=" + *c.term : "TERM not set";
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

}  // namespace
}  // namespace tessaly
