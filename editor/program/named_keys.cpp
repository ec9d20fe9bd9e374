#include "program/named_keys.hpp"

#include <array>
#include <optional>
#include <string>

#include "console/keydecode.hpp"
#include "console/keys.hpp"
#include "program/quote.hpp"

namespace tessaly {

namespace {

// The PC's codes of a key with Shift, Ctrl and Alt, for the keys a terminal sends with no
// modifier parameter.
struct Modified {
    int shift = 0;
    int ctrl = 0;
    int alt = 0;
};

struct KeyName {
    std::string_view name;
    int key;
    // How xterm sends the key with a modifier: ESC [ 1 ; m LETTER, or ESC [ NUMBER ; m ~;
    // or else the key's codes with each modifier.
    char letter = 0;
    int number = 0;
    Modified with{};
};

// tmux's names, with its aliases. Shift-Enter is Enter and Ctrl-Enter LF on the PC, and Space
// is a space whatever is held with it.
constexpr std::array kKeyNames = {
    KeyName{"Up", kUp, 'A'},
    KeyName{"Down", kDown, 'B'},
    KeyName{"Right", kRight, 'C'},
    KeyName{"Left", kLeft, 'D'},
    KeyName{"Home", kHome, 'H'},
    KeyName{"End", kEnd, 'F'},
    KeyName{"F1", kF1, 'P'},
    KeyName{"F2", kF2, 'Q'},
    KeyName{"F3", kF3, 'R'},
    KeyName{"F4", kF4, 'S'},
    KeyName{"IC", kInsert, 0, 2},
    KeyName{"DC", kDelete, 0, 3},
    KeyName{"PgUp", kPageUp, 0, 5},
    KeyName{"PageUp", kPageUp, 0, 5},
    KeyName{"PPage", kPageUp, 0, 5},
    KeyName{"PgDn", kPageDown, 0, 6},
    KeyName{"PageDown", kPageDown, 0, 6},
    KeyName{"NPage", kPageDown, 0, 6},
    KeyName{"F5", kF5, 0, 15},
    KeyName{"F6", kF6, 0, 17},
    KeyName{"F7", kF7, 0, 18},
    KeyName{"F8", kF8, 0, 19},
    KeyName{"F9", kF9, 0, 20},
    KeyName{"F10", kF10, 0, 21},
    KeyName{"F11", kF11, 0, 23},
    KeyName{"F12", kF12, 0, 24},
    KeyName{"Enter", kEnter, 0, 0, {kEnter, kCtrlEnter, kAltEnter}},
    KeyName{"KPEnter", kEnter, 0, 0, {kEnter, kCtrlEnter, kAltKeypadEnter}},
    KeyName{"Tab", kTab, 0, 0, {kShiftTab, kCtrlTab, kAltTab}},
    KeyName{"BTab", kShiftTab, 0, 0, {kShiftTab, kCtrlTab, kAltTab}},
    KeyName{"Escape", kEscape, 0, 0, {kEscape, kEscape, kAltEscape}},
    KeyName{"BSpace", kBackspace, 0, 0, {kBackspace, kCtrlBackspace, kAltBackspace}},
    KeyName{"Space", ' ', 0, 0, {' ', ' ', ' '}},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The key a terminal's bytes give, decoded as a key script's are.
std::optional<int> decoded(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    decoder.finish();
    return decoder.next();
}

// What a word names: a key; a combination of modifiers and a character that is no PC key,
// and why; or neither.
struct Named {
    std::optional<int> key;
    std::string_view refused = {};
};

// A character with modifiers, as the PC's keyboard gives it. Alt wins over the others: with a
// letter or a digit it is that key's Alt code. Ctrl with a letter or one of @ [ \ ] ^ _ is the
// control character, which reaches the screens as a key script's byte does (C-j is Enter, as
// a script's LF is); the digit keys 2 and 6 carry @ and ^. Shift with a character types
// another character, which is a word of its own; Shift alone is refused.
Named modified_character(char c, bool ctrl, bool alt) {
    if (c == ' ') return {' '};
    if (alt) {
        if (is_letter(c)) return {alt_letter_key(c)};
        if (is_digit(c)) return {alt_digit_key(c)};
        return {std::nullopt, "Alt goes with a letter, a digit, Space or a key name"};
    }
    if (ctrl) {
        const char base = c == '2' ? '@' : c == '6' ? '^' : c;
        const bool has_control = is_letter(base) || (base >= '@' && base <= '_');
        if (!has_control) {
            return {std::nullopt,
                    "Ctrl goes with a letter, @ [ \\ ] ^ _, 2, 6, Space or a key name"};
        }
        const char control = static_cast<char>(base & 0x1F);
        // A NUL byte begins the PC's two-byte form; Ctrl-@ is its own key.
        if (control == 0) return {kCtrlAt};
        return {decoded(std::string_view(&control, 1))};
    }
    return {std::nullopt, "Shift with a character types another character: type that one"};
}

// The key of a name: a tmux name, with the modifier prefixes S- (Shift), C- (Ctrl) and M-
// (Alt) in any order; the prefixes also go with a single character. Where several modifiers
// are held, Alt counts before Ctrl before Shift, as on the PC.
Named named_key(std::string_view word) {
    bool shift = false, ctrl = false, alt = false;
    while (word.size() > 2 && word[1] == '-') {
        bool* modifier = word[0] == 'S'   ? &shift
                         : word[0] == 'C' ? &ctrl
                         : word[0] == 'M' ? &alt
                                          : nullptr;
        if (modifier == nullptr) break;
        *modifier = true;
        word.remove_prefix(2);
    }
    const bool modified = shift || ctrl || alt;
    if (word.size() == 1 && modified) return modified_character(word[0], ctrl, alt);
    for (const KeyName& k : kKeyNames) {
        if (k.name != word) continue;
        if (!modified) return {k.key};
        if (k.letter == 0 && k.number == 0) {
            return {alt ? k.with.alt : ctrl ? k.with.ctrl : k.with.shift};
        }
        // Sent as xterm sends it, the decoder gives the PC's code for the combination.
        const std::string m = std::to_string(1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0));
        return {decoded(k.letter != 0 ? "\x1b[1;" + m + k.letter
                                      : "\x1b[" + std::to_string(k.number) + ";" + m + "~")};
    }
    return {};
}

bool looks_like_a_name(std::string_view word) {
    return word.size() > 1 && word[0] >= 'A' && word[0] <= 'Z';
}

}  // namespace

NamedKeys parse_named_keys(std::string_view text, bool comments) {
    NamedKeys out;
    if (text.size() > kMaxNamedKeysText) {
        out.error =
            "more than 1 MiB of keys (" + std::to_string(kMaxNamedKeysText) + " bytes): refused";
        return out;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        if (comments && text[i] == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !is_blank(text[end]) && !(comments && text[end] == '#')) {
            ++end;
        }
        const std::string_view word = text.substr(i, end - i);
        i = end;
        const Named named = named_key(word);
        if (named.key) {
            out.keys.push_back(*named.key);
        } else if (!named.refused.empty()) {
            out.error = "not a key: " + quote(word) + " (" + std::string(named.refused) + ")";
            return out;
        } else if (looks_like_a_name(word)) {
            out.error = "unknown key name: " + quote(word);
            return out;
        } else {
            // Typed: the characters reach the screens as a key script's bytes would.
            KeyDecoder decoder;
            decoder.feed(word);
            decoder.finish();
            while (const std::optional<int> key = decoder.next()) out.keys.push_back(*key);
        }
    }
    if (out.keys.empty()) out.error = "no keys given";
    return out;
}

int NamedKeySource::next_key(const VirtualScreen&) {
    for (;;) {
        if (next_ >= keys_.size()) throw InputEnded();
        const int key = keys_[next_++];
        if (key == kCtrlC) throw Interrupted();
        // As at the terminal and in a key script: the repaint, which reaches no screen.
        if (key != kCtrlL) return key;
    }
}

}  // namespace tessaly
