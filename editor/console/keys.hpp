#pragma once

// PC key codes as the screens see them: a character code (1..255), or the scan code of an
// extended key times 256.

namespace tessaly {

inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEscape = 27;
inline constexpr int kCtrlC = 3;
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

// A value that matches no key code: a screen sets c2 to it so as not to act again on the key
// that opened it.
inline constexpr int kNoKey = -1;

}  // namespace tessaly
