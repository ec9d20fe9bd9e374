#pragma once

// The console on the real standard input and output.

#include "patcher/line_input.hpp"
#include "patcher/patcher.hpp"

namespace brimlow {

// A signal that ends the program arrived while a key was awaited. Thrown by the
// console once the terminal is back as it was; main ends the program by it.
struct EndedBySignal {
    int signal;
};

// Made first thing in main, for the whole run: SIGPIPE and SIGXFSZ ignored, so
// that a write into a closed pipe or past the file-size limit fails and is
// reported instead of ending the program in the middle of the patch.
void set_process_signals();

// Ends the program by `sig`'s default action.
[[noreturn]] void end_by_signal(int sig);

class TerminalConsole final : public Console {
  public:
    TerminalConsole();

    void write(std::string_view text) override;
    bool output_is_terminal() const override { return output_tty_; }
    bool redirected() const override { return !(input_tty_ && output_tty_); }
    LineRead read_line() override;
    void wait_for_key() override;

  private:
    LineRead edit_line();

    bool input_tty_;
    bool output_tty_;
    FdByteSource plain_input_;
};

}  // namespace brimlow
