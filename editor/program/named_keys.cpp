#include "program/named_keys.hpp"

#include <array>
#include <optional>
#include <string>

#include "console/keydecode.hpp"
#include "console/keys.hpp"
#include "program/quote.hpp"

namespace tessaly {

namespace {

struct KeyName {
    std::string_view name;
    int key;
    // How xterm sends the key with a modifier: ESC [ 1 ; m LETTER, or ESC [ NUMBER ; m ~.
    char letter = 0;
    int number = 0;
};

// tmux's names, with its aliases.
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
    KeyName{"Enter", kEnter},
    KeyName{"Tab", kTab},
    KeyName{"BTab", kShiftTab},
    KeyName{"Escape", kEscape},
    KeyName{"BSpace", kBackspace},
    KeyName{"Space", ' '},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The key a terminal's bytes give, decoded as a key script's are.
std::optional<int> decoded(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    decoder.finish();
    return decoder.next();
}

// The key of a name: a tmux name, with the modifier prefixes S- (Shift), C- (Ctrl) and M-
// (Alt) in any order; C- and M- also go with a letter.
std::optional<int> named_key(std::string_view word) {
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
    if (word.size() == 1 && is_letter(word[0]) && modified && !shift) {
        return alt ? alt_letter_key(word[0]) : (word[0] | 0x20) - 'a' + 1;
    }
    for (const KeyName& k : kKeyNames) {
        if (k.name != word) continue;
        if (!modified) return k.key;
        if (k.key == kTab && shift && !ctrl && !alt) return kShiftTab;
        if (k.letter == 0 && k.number == 0) return std::nullopt;
        // Sent as xterm sends it, the decoder gives the PC's code for the combination.
        const std::string m = std::to_string(1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0));
        return decoded(k.letter != 0 ? "\x1b[1;" + m + k.letter
                                     : "\x1b[" + std::to_string(k.number) + ";" + m + "~");
    }
    return std::nullopt;
}

bool looks_like_a_name(std::string_view word) {
    return word.size() > 1 && word[0] >= 'A' && word[0] <= 'Z';
}

}  // namespace

NamedKeys parse_named_keys(std::string_view text, bool comments) {
    NamedKeys out;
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
        if (const std::optional<int> key = named_key(word)) {
            out.keys.push_back(*key);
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
    if (next_ >= keys_.size()) throw InputEnded();
    const int key = keys_[next_++];
    if (key == kCtrlC) throw Interrupted();
    return key;
}

}  // namespace tessaly
