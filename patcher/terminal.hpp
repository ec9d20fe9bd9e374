#pragma once

// The console on the real standard input and output, and the process's signals.

#include <signal.h>

#include "patcher/line_input.hpp"
#include "patcher/patcher.hpp"

namespace brimlow {

// Made first thing in main, for the whole run: SIGPIPE and SIGXFSZ ignored, so
// that a write into a closed pipe or past the file-size limit fails and is
// reported instead of ending the program in the middle of the patch.
void set_process_signals();

// Ends the program by `sig`'s default action.
[[noreturn]] void end_by_signal(int sig);

// The process's hold of the signals that end the program (watched_signals), for
// the patch. A signal the program was started with blocked is none of its
// business and is left as it is.
class ProcessSignalHold final : public SignalHold {
  public:
    ProcessSignalHold() { sigemptyset(&old_mask_); }
    ~ProcessSignalHold() override { release(); }
    ProcessSignalHold(const ProcessSignalHold&) = delete;
    ProcessSignalHold& operator=(const ProcessSignalHold&) = delete;

    void hold() override;
    int arrived() override;
    int release() override;

  private:
    bool held_ = false;
    sigset_t old_mask_;
};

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
