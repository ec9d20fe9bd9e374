#pragma once

// Runs the screens on a virtual console with a key script, and keeps the screen as it stood
// each time a key was asked for, so that a test can look at every step.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace screens_test {

using namespace tessaly;
using testing_support::ScriptedKeys;

// Keys for the characters of a text.
inline std::vector<int> typed(const std::string& text) {
    return {text.begin(), text.end()};
}

inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<int> repeat(int key, int times) {
    return std::vector<int>(times, key);
}

using Counters = std::array<std::array<std::uint8_t, kCounterRecordSize>, kCivCount + 1>;

// Every civ's counter bytes, for comparing before and after.
inline Counters counters_of(const Tables& t) {
    Counters c{};
    for (int civ = 1; civ <= kCivCount; ++civ) c[civ] = t.grids[civ].grid;
    return c;
}

// Every unit slot's record, entry 0 unused.
inline std::vector<UnitRecord> units_of(const Tables& t) {
    std::vector<UnitRecord> u;
    for (const Unit& slot : t.units) u.push_back(slot.tab);
    return u;
}

// Where the screens' standard output goes: onto the screen, or collected in
// Harness::standard_output as when it is redirected.
enum class StandardOutput { screen, collected };

struct Harness {
    explicit Harness(const SaveImage& image, StandardOutput out = StandardOutput::screen)
        : tables(std::make_unique<Tables>()),
          con(screen, keys,
              out == StandardOutput::collected ? VirtualConsole::StdoutSink(
                             [this](std::string_view text) { standard_output += text; })
                       : VirtualConsole::StdoutSink()) {
        load_image(*tables, image.bytes());
    }

    // Runs `screen` with the keys; true when it returned before the keys ran out.
    bool run(const std::vector<int>& k, const std::function<void(Editor&)>& screen = run_edit) {
        keys.set(k);
        keys.record = true;
        try {
            screen(editor);
        } catch (const InputEnded&) {
            return false;
        }
        return true;
    }

    Tables& t() { return *tables; }
    EditorState& s() { return editor.s; }
    const auto& unit(int slot) { return tables->units[slot].tab; }
    int counter(int civ, int type) { return tables->grids[civ].grid[counter_byte(type)]; }
    // The screen when key i was asked for; frames.back() is the last wait.
    const VirtualScreen& frame(std::size_t i) const { return keys.frames.at(i); }
    const VirtualScreen& last() const { return keys.frames.back(); }
    std::size_t waits() const { return keys.frames.size(); }

    std::unique_ptr<Tables> tables;
    VirtualScreen screen;
    ScriptedKeys keys;
    std::string standard_output;
    VirtualConsole con;
    Editor editor{*tables, con};
};

inline constexpr std::uint8_t attr(int text, int background) {
    return make_attr(text, background);
}
inline constexpr std::uint8_t kFrameAttr = make_attr(0, 7);   // black on light grey
inline constexpr std::uint8_t kRowAttr = make_attr(15, 1);    // white on blue
inline constexpr std::uint8_t kHighAttr = make_attr(15, 4);   // white on red
inline constexpr std::uint8_t kFormAttr = make_attr(15, 7);   // white on light grey
inline constexpr std::uint8_t kFieldAttr = make_attr(15, 3);  // white on cyan
inline constexpr std::uint8_t kFocusAttr = make_attr(15, 0);  // white on black

// Every cell of columns [from, to] of a row has the attribute.
inline bool row_attr(const VirtualScreen& s, int row, int from, int to, std::uint8_t a) {
    for (int c = from; c <= to; ++c) {
        if (s.at(c, row).attr != a) return false;
    }
    return true;
}

// The text of columns [from, to] with trailing blanks dropped.
inline std::string trimmed(const VirtualScreen& s, int from, int row, int to) {
    std::string text = s.text(from, row, to - from + 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Keys that open the form on unit list entry `entry` of civ 2, then `keys`.
inline std::vector<int> open_form(int entry, const std::vector<int>& keys = {}) {
    return std::vector<int>{kDown, kEnter} + repeat(kDown, entry - 1) + std::vector<int>{kEnter} +
           keys;
}

// The highlighted row (1 to 15) of a list whose rows start at screen row 4 and whose
// highlight covers `column`; 0 for none.
inline int highlighted_row(const VirtualScreen& s, int column) {
    for (int r = 1; r <= 15; ++r) {
        if (s.at(column, 3 + r).attr == kHighAttr) return r;
    }
    return 0;
}

}  // namespace screens_test
