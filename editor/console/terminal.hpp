#pragma once

// The real terminal: the one place that touches termios and the terminal's descriptors, and
// takes the signals the terminal's user sends (the process's own settings are signals.hpp's).
//
// With a terminal to draw on, the session draws there: raw mode, the alternate screen, the
// virtual screen rendered before every wait for a key. Otherwise it takes its keys from its
// input (a key script, through the same decoder) and draws nothing. Either way the terminal is
// restored on every way out: the destructor, restore(), Ctrl-C, every signal whose default
// action ends the program, and the faults; and before the program stops (Ctrl-Z, SIGTSTP),
// to be taken again and repainted when it goes on. Ctrl-L repaints the whole screen.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "console/terminal_options.hpp"

namespace tessaly {

// The keyboard protocol's query (its flags, then the device attributes that every terminal
// answers) and its unambiguous keys, pushed on the alternate screen and popped before leaving it.
inline constexpr std::string_view kQueryKeyboard = "\x1b[?u\x1b[c";
inline constexpr std::string_view kPushKeyboard = "\x1b[>1u";
inline constexpr std::string_view kPopKeyboard = "\x1b[<u";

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

// The variables TerminalEnvironment holds, as this process has them.
TerminalEnvironment current_environment();

// Text for standard output, held and written in large pieces: a key script makes a few large
// writes instead of one for every number a screen shows. Once a write has failed nothing more
// is held or written, which changes nothing else, and the system's reason is told once. The
// writes go through a function the holder gives, `int write(std::string_view data)`, which
// writes all of `data` and returns 0, or the errno of the write that failed; one cut short
// by a signal that ends the program, or by a deadline, returns 0.
class HeldOutput {
  public:
    // Held before it is written.
    static constexpr std::size_t kPiece = 64 * 1024;

    // Holds `text`, and writes what is held once that is kPiece or more.
    template <typename Write>
    void add(std::string_view text, Write write) {
        if (error_ != 0) return;
        held_ += text;
        if (held_.size() >= kPiece) flush(write);
    }
    // Writes what is held, and drops it: what a signal cut off is not kept, the program ends.
    template <typename Write>
    void flush(Write write) {
        if (held_.empty() || error_ != 0) return;
        error_ = write(std::string_view(held_));
        held_.clear();
    }
    // The system's reason for the write that failed, the first time it is asked for.
    std::optional<std::string> untold_failure();

  private:
    std::string held_;
    int error_ = 0;  // errno of the write that failed
    bool told_ = false;
};

// Writes all of `data` to `fd`, waiting where it blocks: 0, or the errno of the write that
// failed.
int write_fully(int fd, std::string_view data);

class TerminalSession {
  public:
    TerminalSession(const TerminalFds& fds, const TerminalOptions& options);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Where the console's keys come from.
    KeySource& keys();
    // The sink for text written through standard output, empty while standard output is the
    // screen itself. The texts are held (HeldOutput) and written before the session waits
    // for a key that has not come yet, when a piece is full, and by flush_stdout().
    VirtualConsole::StdoutSink stdout_sink();
    // Writes what is held for standard output, and returns the system's reason the first time
    // after a write of standard output failed (a full disk, a closed pipe). When the program
    // ends by a signal, a reader that takes nothing holds it only until the deadline of the
    // way out.
    std::optional<std::string> flush_stdout(bool ending_by_signal = false);
    // Puts the terminal back as it was, now; later calls do nothing.
    void restore();
    // From now on Ctrl-C typed at the terminal comes as a key (kCtrlC) instead of ending the
    // edit, for the program to ask first; in a key script it still ends the edit.
    void pass_ctrl_c();
    // Writes a message (with its line end) on standard error. Where that is the terminal
    // drawn on, a terminal that takes no bytes holds it only until the deadline of the way
    // out.
    void report(std::string_view message);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
