#pragma once

// The real terminal, the one place that touches termios, descriptors and signals.
//
// With a terminal to draw on, the session draws there: raw mode, the alternate screen, the
// virtual screen rendered before every wait for a key. Otherwise it takes its keys from its
// input (a key script, through the same decoder) and draws nothing. Either way the terminal is
// restored on every way out: the destructor, restore(), Ctrl-C, every signal whose default
// action ends the program, and the faults; and before the program stops (Ctrl-Z, SIGTSTP),
// to be taken again and repainted when it goes on. Ctrl-L repaints the whole screen.

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "console/terminal_options.hpp"

namespace tessaly {

// The descriptors a session works on, chosen by the program.
struct TerminalFds {
    bool keys_from_terminal = false;  // standard input is a terminal
    int in = 0;                       // the keys: the terminal, or a key script
    int out = -1;                     // the terminal the screen is drawn on; -1: nothing is drawn
    int text = 1;                     // standard output, for the texts the screens write through it
    // Standard output shows on the terminal (it is the terminal drawn on, or a terminal while
    // nothing is drawn): the texts then stay on the screen.
    bool text_is_screen = false;
    // `out` was opened for the session, which closes it.
    bool close_out = false;

    bool drawing() const { return out >= 0; }
};

// Standard input, standard output and the controlling terminal as they are: the screen is
// drawn when standard input is a terminal, on standard output when it is the same terminal,
// else on /dev/tty.
TerminalFds find_terminal();

// TERM, COLORTERM, TMUX and STY of this process.
TerminalEnvironment current_environment();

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

class TerminalSession {
  public:
    TerminalSession(const TerminalFds& fds, const TerminalOptions& options);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Where the console's keys come from.
    KeySource& keys();
    // The sink for text written through standard output, empty while standard output is the
    // screen itself. The texts are held and written in large pieces: before the session
    // waits for a key that has not come yet, when 64 KiB are held, and by flush_stdout().
    VirtualConsole::StdoutSink stdout_sink();
    // Writes what is held for standard output. The first time after a write of standard
    // output failed (a full disk, a closed pipe), the system's reason; nothing more is
    // written after such a failure, which changes nothing else. When the program ends by a
    // signal, a reader that takes nothing holds it only until the deadline of the way out.
    std::optional<std::string> flush_stdout(bool ending_by_signal = false);
    // Puts the terminal back as it was, now; later calls do nothing.
    void restore();
    // Writes a message (with its line end) on standard error. Where that is the terminal
    // drawn on, a terminal that takes no bytes holds it only until the deadline of the way
    // out.
    void report(std::string_view message);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
