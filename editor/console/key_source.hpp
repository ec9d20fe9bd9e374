#pragma once

// Where the console's keys come from, and the ways in which reading a key can end the edit
// instead of giving a key.

#include <stdexcept>

namespace tessaly {

class VirtualScreen;

// The terminal, a key script, or a test's list. next_key is called each time the program
// waits for a key, with the screen as it stands then, so that a terminal source can show it
// first. It returns a key code (keys.hpp) or throws one of the exceptions below.
class KeySource {
  public:
    virtual ~KeySource() = default;
    virtual int next_key(const VirtualScreen& frame) = 0;
    // The same for a screen where the Escape key alone acts (the map): a terminal then takes
    // an ESC that nothing follows at once for that key after a short wait, where elsewhere it
    // waits longer for the rest of a sequence split in transit. A source without timing gives
    // what next_key gives.
    virtual int next_key_escape_acts(const VirtualScreen& frame) { return next_key(frame); }
    // How many rows the terminal shows `frame` in, after asking for its rows where it can;
    // 0 where every row shows (or nothing is shown).
    virtual int rows_shown(const VirtualScreen& frame) {
        (void)frame;
        return 0;
    }
};

// The key source has no more keys (a key script ended before the edit did).
struct InputEnded : std::runtime_error {
    InputEnded() : std::runtime_error("the keys ended before the edit did") {}
};

// Ctrl-C: the edit stops at once and nothing is written.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// A signal that ends the program arrived while waiting for a key.
struct Terminated : std::runtime_error {
    explicit Terminated(int sig) : std::runtime_error("terminated by a signal"), signal(sig) {}
    int signal;
};

}  // namespace tessaly
