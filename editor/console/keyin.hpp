#pragma once

// Reading keys and entering numbers: the state every screen shares with them.

#include <functional>

#include "console/console.hpp"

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
int keyin(Console& con, ConsoleState& s, const std::function<bool(int key)>& counts_for_f10);
// The same on a screen where the Escape key alone acts (Console::getkey_escape_acts).
int keyin_escape_acts(Console& con, ConsoleState& s,
                      const std::function<bool(int key)>& counts_for_f10);
// The same for a key that always counts.
int keyin(Console& con, ConsoleState& s);
// The same for a key that never counts: F10 read here does not end the edit.
int keyin_not_for_f10(Console& con, ConsoleState& s);

// Takes a number of up to two digits in the current window, starting from z1, and returns it;
// it is also left in y8. Reads through keyin and returns on Enter.
int numin(Console& con, ConsoleState& s);

}  // namespace tessaly
