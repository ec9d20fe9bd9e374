/*
 * Turns text made of key words into the key codes the screens take. parse_named_keys cuts the text
 * at blanks and tries each word as a named key, then refuses it if it has the shape of a name, and
 * otherwise decodes it as typed characters. The first refused word ends the parse with an error,
 * and the keys gathered before it stay in the result.
 */
#include "named_keys.hpp"

#include <array>
#include <optional>

#include "console/keydecode.hpp"
#include "console/keys.hpp"

namespace tessaly {

namespace {

struct KeyName {
    std::string_view name;
    int key;
};

// tmux's names, with its aliases.
constexpr std::array kKeyNames = {
    KeyName{"Up", kUp},
    KeyName{"Down", kDown},
    KeyName{"Left", kLeft},
    KeyName{"Right", kRight},
    KeyName{"Enter", kEnter},
    KeyName{"Tab", kTab},
    KeyName{"BTab", kShiftTab},
    KeyName{"Escape", kEscape},
    KeyName{"BSpace", kBackspace},
    KeyName{"Space", ' '},
    KeyName{"Home", kHome},
    KeyName{"End", kEnd},
    KeyName{"PgUp", kPageUp},
    KeyName{"PageUp", kPageUp},
    KeyName{"PPage", kPageUp},
    KeyName{"PgDn", kPageDown},
    KeyName{"PageDown", kPageDown},
    KeyName{"NPage", kPageDown},
    KeyName{"IC", kInsert},
    KeyName{"DC", kDelete},
    KeyName{"F1", kF1},
    KeyName{"F2", kF2},
    KeyName{"F3", kF3},
    KeyName{"F4", kF4},
    KeyName{"F5", kF5},
    KeyName{"F6", kF6},
    KeyName{"F7", kF7},
    KeyName{"F8", kF8},
    KeyName{"F9", kF9},
    KeyName{"F10", kF10},
    KeyName{"F11", kF11},
    KeyName{"F12", kF12},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The key of a name: a tmux name, M- with a letter (Alt) or C- with a letter (Ctrl).
std::optional<int> named_key(std::string_view word) {
    // The match is exact, capitals included: Up is the arrow key, while up falls through and is
    // typed as letters.
    for (const KeyName& k : kKeyNames) {
        if (k.name == word) return k.key;
    }
    if (word.size() == 3 && word[1] == '-') {
        const char c = word[2];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (word[0] == 'M' && letter) return alt_letter_key(c);
        // Setting bit 0x20 makes the letter lower case, so C-a and C-A both give 1, and C-z gives
        // 26.
        if (word[0] == 'C' && letter) return (c | 0x20) - 'a' + 1;
    }
    return std::nullopt;
}

// A capital alone is a typed key, but a longer word starting with one has to be a known name:
// Hello is refused, hello is typed.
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
        // text[i] is neither a blank nor the start of a comment here, so the word has at least one
        // character and the loop always moves on.
        std::size_t end = i;
        while (end < text.size() && !is_blank(text[end]) && !(comments && text[end] == '#')) {
            ++end;
        }
        const std::string_view word = text.substr(i, end - i);
        i = end;
        if (const std::optional<int> key = named_key(word)) {
            out.keys.push_back(*key);
        } else if (looks_like_a_name(word)) {
            out.error = "unknown key name \"" + std::string(word) + "\"";
            return out;
        } else {
            // Typed: the characters reach the screens as a key script's bytes would.
            KeyDecoder decoder;
            // The decoder is fresh for each word and finished at its end, so no key sequence runs
            // on from one word into the next.
            decoder.feed(word);
            decoder.finish();
            while (const std::optional<int> key = decoder.next()) out.keys.push_back(*key);
        }
    }
    // Text that holds only blanks or comments is an error too.
    if (out.keys.empty()) out.error = "no keys given";
    return out;
}

}  // namespace tessaly
