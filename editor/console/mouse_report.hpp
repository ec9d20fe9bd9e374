#pragma once

// The mouse reports a terminal sends, and the modes that ask for them. The key decoder hands
// a report here once it holds all of it; what comes back is a mouse key (keys.hpp) or nothing.
//
// The session asks for reports of button presses and releases (mode 1000) in the SGR form
// (mode 1006): ESC [ < button ; column ; row M for a press, m for a release, the numbers in
// decimal, so that a cell of any screen can be told. A terminal that knows 1000 but not 1006
// sends the older form, ESC [ M and three bytes of 32 + button, column and row; it is read
// too. Motion reports (modes 1002 and 1003) are not asked for: nothing here follows a drag.
// With these modes xterm and the terminals like it keep Shift with the mouse for their own
// text selection, and send no report for it.
//
// Of the reports, a press of the left button is a click and the wheel's two directions are
// wheel keys, whatever Shift, Alt or Ctrl are held; a release, the other buttons, the wheel's
// sideways tilt and a motion give nothing.

#include <optional>
#include <string_view>

#include "console/keys.hpp"

namespace tessaly {

// Sent after the alternate screen is entered, and before it is left on every way out.
inline constexpr std::string_view kMouseReportsOn = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view kMouseReportsOff = "\x1b[?1006l\x1b[?1000l";

// A complete SGR report, ESC [ < ... M or m as the decoder held it; none when it is no
// report or gives nothing.
std::optional<int> sgr_mouse_key(std::string_view sequence);

// The three bytes after ESC [ M in the older form.
std::optional<int> x10_mouse_key(unsigned char button, unsigned char column, unsigned char row);

}  // namespace tessaly
