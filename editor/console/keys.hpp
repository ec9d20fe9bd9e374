#pragma once

// PC key codes as the screens see them: a character code (1..255), or the scan code of an
// extended key times 256; and the mouse keys, above every PC code (see MouseEvent).

#include <optional>

namespace tessaly {

inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEscape = 27;
inline constexpr int kCtrlC = 3;
// Reaches no screen: the terminal draws the whole screen again on it.
inline constexpr int kCtrlL = 12;
inline constexpr int kShiftTab = 0x0F00;
inline constexpr int kAltA = 0x1E00;
inline constexpr int kF1 = 0x3B00;
inline constexpr int kF2 = 0x3C00;
inline constexpr int kF3 = 0x3D00;
inline constexpr int kF4 = 0x3E00;
inline constexpr int kF5 = 0x3F00;
inline constexpr int kF6 = 0x4000;
inline constexpr int kF7 = 0x4100;
inline constexpr int kF8 = 0x4200;
inline constexpr int kF9 = 0x4300;
inline constexpr int kF10 = 0x4400;
inline constexpr int kF11 = 0x8500;
inline constexpr int kF12 = 0x8600;
inline constexpr int kHome = 0x4700;
inline constexpr int kUp = 0x4800;
inline constexpr int kPageUp = 0x4900;
inline constexpr int kLeft = 0x4B00;
inline constexpr int kRight = 0x4D00;
inline constexpr int kEnd = 0x4F00;
inline constexpr int kDown = 0x5000;
inline constexpr int kPageDown = 0x5100;
inline constexpr int kInsert = 0x5200;
inline constexpr int kDelete = 0x5300;

// The same keys with Shift, Ctrl or Alt: on the PC each combination has a scan code of its own,
// and no screen acts on any of them. Shift with an arrow or an editing key is the plain key, as
// on the PC's grey keys. Shift-F1..F10 run from 0x5400 to 0x5D00, Ctrl-F1..F10 from 0x5E00 to
// 0x6700, Alt-F1..F10 from 0x6800 to 0x7100.
inline constexpr int kShiftF1 = 0x5400;
inline constexpr int kShiftF2 = 0x5500;
inline constexpr int kShiftF3 = 0x5600;
inline constexpr int kShiftF4 = 0x5700;
inline constexpr int kShiftF5 = 0x5800;
inline constexpr int kShiftF6 = 0x5900;
inline constexpr int kShiftF7 = 0x5A00;
inline constexpr int kShiftF8 = 0x5B00;
inline constexpr int kShiftF9 = 0x5C00;
inline constexpr int kShiftF10 = 0x5D00;
inline constexpr int kCtrlF1 = 0x5E00;
inline constexpr int kCtrlF2 = 0x5F00;
inline constexpr int kCtrlF3 = 0x6000;
inline constexpr int kCtrlF4 = 0x6100;
inline constexpr int kCtrlF5 = 0x6200;
inline constexpr int kCtrlF6 = 0x6300;
inline constexpr int kCtrlF7 = 0x6400;
inline constexpr int kCtrlF8 = 0x6500;
inline constexpr int kCtrlF9 = 0x6600;
inline constexpr int kCtrlF10 = 0x6700;
inline constexpr int kAltF1 = 0x6800;
inline constexpr int kAltF2 = 0x6900;
inline constexpr int kAltF3 = 0x6A00;
inline constexpr int kAltF4 = 0x6B00;
inline constexpr int kAltF5 = 0x6C00;
inline constexpr int kAltF6 = 0x6D00;
inline constexpr int kAltF7 = 0x6E00;
inline constexpr int kAltF8 = 0x6F00;
inline constexpr int kAltF9 = 0x7000;
inline constexpr int kAltF10 = 0x7100;
inline constexpr int kShiftF11 = 0x8700;
inline constexpr int kShiftF12 = 0x8800;
inline constexpr int kCtrlF11 = 0x8900;
inline constexpr int kCtrlF12 = 0x8A00;
inline constexpr int kAltF11 = 0x8B00;
inline constexpr int kAltF12 = 0x8C00;
inline constexpr int kCtrlLeft = 0x7300;
inline constexpr int kCtrlRight = 0x7400;
inline constexpr int kCtrlEnd = 0x7500;
inline constexpr int kCtrlPageDown = 0x7600;
inline constexpr int kCtrlHome = 0x7700;
inline constexpr int kCtrlPageUp = 0x8400;
inline constexpr int kCtrlUp = 0x8D00;
inline constexpr int kCtrlDown = 0x9100;
inline constexpr int kCtrlInsert = 0x9200;
inline constexpr int kCtrlDelete = 0x9300;
inline constexpr int kCtrlTab = 0x9400;
inline constexpr int kAltHome = 0x9700;
inline constexpr int kAltUp = 0x9800;
inline constexpr int kAltPageUp = 0x9900;
inline constexpr int kAltLeft = 0x9B00;
inline constexpr int kAltRight = 0x9D00;
inline constexpr int kAltEnd = 0x9F00;
inline constexpr int kAltDown = 0xA000;
inline constexpr int kAltPageDown = 0xA100;
inline constexpr int kAltInsert = 0xA200;
inline constexpr int kAltDelete = 0xA300;
inline constexpr int kAltTab = 0xA500;
inline constexpr int kAltEscape = 0x0100;
inline constexpr int kAltBackspace = 0x0E00;
inline constexpr int kAltEnter = 0x1C00;
inline constexpr int kAltKeypadEnter = 0xA600;
// Ctrl-2 (Ctrl-@): the PC gives it as a NUL character with its own scan code.
inline constexpr int kCtrlAt = 0x0300;
// The PC's Ctrl-Enter and Ctrl-Backspace are characters of their own, LF and DEL.
inline constexpr int kCtrlEnter = 10;
inline constexpr int kCtrlBackspace = 0x7F;
// Alt with a digit: Alt-1 to Alt-9 run from 0x7800 to 0x8000, Alt-0 is 0x8100 (the digit row
// from the left). Alt with Space is a space, as on the PC.
inline constexpr int kAlt1 = 0x7800;
inline constexpr int kAlt0 = 0x8100;
constexpr int alt_digit_key(char digit) {
    if (digit < '0' || digit > '9') return 0;
    return digit == '0' ? kAlt0 : kAlt1 + ((digit - '1') << 8);
}
static_assert(alt_digit_key('9') == 0x8000 && alt_digit_key('0') == kAlt0);

// A character the PC keyboard has no key for (a non-ASCII character from a UTF-8 terminal):
// one key, on a scan code the PC never gives, so that no screen acts on it and a screen
// that leaves on any key leaves on it.
inline constexpr int kOtherCharacter = 0xFF00;

// Alt with a letter gives the letter key's scan code x 256, whatever the case (Alt-A 0x1E00);
// 0 for a byte that is no letter.
constexpr int alt_letter_key(char letter) {
    constexpr int kScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    const char lower = static_cast<char>(letter | 0x20);
    if (lower < 'a' || lower > 'z') return 0;
    return kScanCodes[lower - 'a'] << 8;
}
static_assert(alt_letter_key('a') == kAltA && alt_letter_key('A') == kAltA);

// The mouse, at a terminal that reports it: a click (the left button pressed) or a turn of
// the wheel, at a cell of the screen, (1, 1) at the top left. It reaches the screens as a
// key code of its own, in a range no PC key has (0x10000 and up), so that a screen that
// compares keys with the PC's codes never takes one for a key, and a screen that leaves on
// any key leaves on it. The cell is part of the code: column in bits 0..7, row in bits 8..15
// (a cell past 255 counts as 255, off any screen), the action above them.
enum class MouseAction { click, wheel_up, wheel_down };

struct MouseEvent {
    MouseAction action = MouseAction::click;
    int column = 1;
    int row = 1;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// How far one turn of the wheel moves a list's highlight, or the map's rows.
inline constexpr int kWheelStep = 3;

inline constexpr int kMouseKeyBase = 0x10000;
inline constexpr int kMouseKeyEnd = kMouseKeyBase * 4;  // one past the last mouse key

constexpr bool is_mouse_key(int code) {
    return code >= kMouseKeyBase && code < kMouseKeyEnd;
}

constexpr int mouse_key(MouseEvent event) {
    const auto cell = [](int n) { return n < 1 ? 1 : n > 255 ? 255 : n; };
    return kMouseKeyBase * (1 + static_cast<int>(event.action)) + (cell(event.row) << 8) +
           cell(event.column);
}

constexpr std::optional<MouseEvent> mouse_event(int code) {
    if (!is_mouse_key(code) || (code & 0xFF) == 0 || ((code >> 8) & 0xFF) == 0) return std::nullopt;
    const auto action = static_cast<MouseAction>(code / kMouseKeyBase - 1);
    return MouseEvent{action, code & 0xFF, (code >> 8) & 0xFF};
}
static_assert(mouse_event(mouse_key({MouseAction::wheel_down, 80, 50})) ==
              MouseEvent{MouseAction::wheel_down, 80, 50});

// A value that matches no key code: a screen sets c2 to it so as not to act again on the key
// that opened it.
inline constexpr int kNoKey = -1;

}  // namespace tessaly
