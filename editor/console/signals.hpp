#pragma once

// The process's signals: the settings every mode of the program runs under, the signals that
// end it, holding those while the file is written, and what the terminal session was sent.

#include <signal.h>

namespace tessaly {

// Made first thing in main, for every mode: SIGPIPE and SIGXFSZ ignored, so that a write into
// a closed pipe or past the file-size limit (ulimit -f) fails with EPIPE or EFBIG and is
// reported, instead of ending the program in the middle of what it writes.
void set_process_signals();

// Every signal whose default action ends the program, but for the faults (which cannot wait),
// SIGPIPE and SIGXFSZ (ignored) and SIGKILL.
sigset_t ending_signals();

// Ends the program by `sig`'s default action (a core dump where that is the action).
[[noreturn]] void end_by_signal(int sig);

// Holds every signal whose default action ends the program while it lasts, so that none
// tears what is done meanwhile (the save); release() then tells the first that arrived, for
// the program to act on once that work has ended one way or the other. Blocks of its own, so
// it holds with or without a session.
class SignalHold {
  public:
    SignalHold();
    ~SignalHold() { release(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    // Ends the hold: the first signal that arrived meanwhile, taken (0: none). Those that
    // came after it are dropped: the program ends by the first.
    int release();

  private:
    bool held_ = false;
    sigset_t old_mask_{};
};

// What the signals a session has taken ask it to do, acted on where it next looks: the first
// signal that ends the program, a new window size, a stop, a continue.
struct PendingSignals {
    int end_signal = 0;
    bool resized = false;        // SIGWINCH
    bool suspend_asked = false;  // SIGTSTP, or Ctrl-Z
    bool continued = false;      // SIGCONT

    // Records one signal taken. SIGTTIN and SIGTTOU ask for nothing; of the signals that end
    // the program the first is kept, since the program ends by it.
    void note(int sig);
    // Something waits to be acted on.
    bool any() const { return end_signal != 0 || resized || suspend_asked || continued; }
    // The signal that ends the program, taken (0: none came).
    int take_end();
};

}  // namespace tessaly
