#pragma once

// Reading keys and entering numbers: the state every screen shares with them.

#include <functional>
#include <string>

#include "console/console.hpp"
#include "console/key_source.hpp"

namespace tessaly {

// c1 is the last key (see keyin), c2 the key the running screen acts on, pos1 the cursor row
// of the running list, z1 and y8 the number entry's start value and result.
struct ConsoleState {
    int c1 = 0;
    int c2 = 0;
    int pos1 = 1;
    int z1 = 0;
    int y8 = 0;
};

// Reads one key: every key a screen or the map reads comes through here. Its one side effect
// is the last key: the key is stored in c1, which is what decides whether F10 ends the edit,
// unless `counts_for_f10` says the key does not count; c1 then keeps the key before it.
// `counts_for_f10` is asked about every key. A mouse key never counts: only a key that a click
// stands for does, once the screen has taken it for that key (pressed, press_named_key).
int keyin(Console& con, ConsoleState& s, const std::function<bool(int key)>& counts_for_f10);
// The same on a screen where the Escape key alone acts (Console::getkey_escape_acts).
int keyin_escape_acts(Console& con, ConsoleState& s,
                      const std::function<bool(int key)>& counts_for_f10);
// The same for a key that always counts.
int keyin(Console& con, ConsoleState& s);
// The same for a key that never counts: F10 read here does not end the edit.
int keyin_not_for_f10(Console& con, ConsoleState& s);

// A key that a click stands for (Enter on a list's highlighted entry, a key whose name was
// clicked), taken as if it had been read through keyin: it is the last key when it counts.
// Returns the key.
int pressed(ConsoleState& s, int key, bool counts_for_f10);

// A click on the name of a key drawn on the screen ("<f10> DONE", "f4 DONE": see
// Console::key_named_at) is that key, pressed as above. Any other key, and a click on no
// key's name, comes back as it is.
int press_named_key(Console& con, ConsoleState& s, int key, bool counts_for_f10);

// Takes a number of up to two digits in the current window, starting from z1, and returns it;
// it is also left in y8. Reads through keyin and returns on Enter.
int numin(Console& con, ConsoleState& s);

// Keys typed at the terminal, with a question before Ctrl-C ends the edit. While `unsaved()`
// counts changes that a quit would lose, the first Ctrl-C shows quit_question() on the frame
// (on row `row` of a 25-row screen, on the first row shown of a taller one) and only a second
// one ends the edit; any other key takes the question back and is the key it is. With none,
// Ctrl-C ends the edit at once.
class QuitQuestion : public KeySource {
  public:
    QuitQuestion(KeySource& keys, std::function<int()> unsaved, int row)
        : keys_(keys), unsaved_(std::move(unsaved)), row_(row) {}
    int next_key(const VirtualScreen& frame) override { return read(frame, false); }
    // The map's read, where a lone Escape acts after the short wait: the question does not
    // take that wait away.
    int next_key_escape_acts(const VirtualScreen& frame) override { return read(frame, true); }
    int rows_shown(const VirtualScreen& frame) override { return keys_.rows_shown(frame); }

  private:
    int read(const VirtualScreen& frame, bool escape_acts);
    int read_from(const VirtualScreen& frame, bool escape_acts) {
        return escape_acts ? keys_.next_key_escape_acts(frame) : keys_.next_key(frame);
    }

    KeySource& keys_;
    std::function<int()> unsaved_;
    int row_;
};

// "CTRL-C AGAIN QUITS WITHOUT SAVING 3 CHANGES".
std::string quit_question(int changes);

}  // namespace tessaly
