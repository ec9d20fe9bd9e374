#pragma once

// Reading keys and entering numbers: the state every screen shares with them.

#include "console/console.hpp"

namespace tessaly {

// c1 is the key last read through keyin, c2 the key the running screen acts on, pos1 the
// cursor row of the running list, z1 and y8 the number entry's start value and result.
struct ConsoleState {
    int c1 = 0;
    int c2 = 0;
    int pos1 = 1;
    int z1 = 0;
    int y8 = 0;
};

// Reads one key and stores it in c1.
int keyin(Console& con, ConsoleState& s);

// Takes a number of up to two digits in the current window, starting from z1; the result is in
// y8. Reads through keyin and returns on Enter.
void numin(Console& con, ConsoleState& s);

}  // namespace tessaly
