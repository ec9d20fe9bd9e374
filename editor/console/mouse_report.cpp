#include "console/mouse_report.hpp"

#include <charconv>

namespace tessaly {

namespace {

// The button number's bits, as terminals send them: the button in the low two (0 left, 1
// middle, 2 right; 3 a release, in the older form), the modifiers, 32 for a motion, 64 for the
// wheel (64 up, 65 down, 66 and 67 tilted), 128 for the buttons past the eighth.
constexpr int kButtonBits = 3;
constexpr int kModifierBits = 4 | 8 | 16;  // Shift, Alt (Meta), Ctrl
constexpr int kWheelBit = 64;

std::optional<int> key_of(int button, bool pressed, int column, int row) {
    if (!pressed || column < 1 || row < 1) return std::nullopt;
    const int bits = button & ~kModifierBits;
    MouseAction action = MouseAction::click;
    if (bits == kWheelBit) {
        action = MouseAction::wheel_up;
    } else if (bits == (kWheelBit | 1)) {
        action = MouseAction::wheel_down;
    } else if (bits != 0) {
        // Another button, the wheel tilted, a motion or a button past the eighth.
        return std::nullopt;
    }
    return mouse_key({action, column, row});
}

// A decimal number of up to four digits (more is no cell of a screen), then `end`.
std::optional<int> number(std::string_view& text, char end) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr == first || ptr - first > 4 || ptr == last || *ptr != end) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(ptr - first) + 1);
    return value;
}

}  // namespace

std::optional<int> sgr_mouse_key(std::string_view sequence) {
    if (!sequence.starts_with("\x1b[<") || sequence.size() < 4) return std::nullopt;
    const char final_byte = sequence.back();
    if (final_byte != 'M' && final_byte != 'm') return std::nullopt;
    std::string_view body = sequence.substr(3);
    const std::optional<int> button = number(body, ';');
    const std::optional<int> column = button ? number(body, ';') : std::nullopt;
    const std::optional<int> row = column ? number(body, final_byte) : std::nullopt;
    if (!row || !body.empty()) return std::nullopt;
    return key_of(*button, final_byte == 'M', *column, *row);
}

std::optional<int> x10_mouse_key(unsigned char button, unsigned char column, unsigned char row) {
    const int code = button - 32;
    const bool release = (code & ~kModifierBits) == kButtonBits;
    return key_of(code, !release, column - 32, row - 32);
}

}  // namespace tessaly
