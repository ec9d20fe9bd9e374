#pragma once

// The run of brimlow, from the prompt to the end, over a console it is given.

#include <string>
#include <string_view>

#include "patcher/config_file.hpp"

namespace brimlow {

// A reply line, or why there is none.
struct LineRead {
    enum class Kind { kLine, kEnd, kBreak };
    Kind kind = Kind::kLine;
    std::string text;
};

class Console {
  public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
    // Standard output is a terminal: the screen may be cleared.
    virtual bool output_is_terminal() const = 0;
    // Standard input or standard output is redirected away from the terminal.
    virtual bool redirected() const = 0;
    // Reads one reply; afterwards the cursor stands at the start of a new line.
    virtual LineRead read_line() = 0;
    // Pauses briefly, drops the keys already typed and waits for one key, unechoed.
    virtual void wait_for_key() = 0;
};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // after an error report or a break

// A signal that ends the program arrived while a key was awaited or the file was
// patched. Thrown once the terminal and the file are as they should be left;
// main ends the program by it.
struct EndedBySignal {
    int signal;
};

// Asks for the ball count until a reply is accepted and writes it into the file
// at `path`, with `signals` held while it does. Returns the exit status.
int run(Console& console, FileSystem& fs, SignalHold& signals, const std::string& path);

}  // namespace brimlow
