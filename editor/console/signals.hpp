#pragma once

// The process's signals: the settings every mode of the program runs under, the signals that
// end it, the one handler (for the faults, which cannot wait), holding signals while the file
// is written, and what the terminal session was sent.

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

namespace tessaly {

// Made first thing in main, for every mode: SIGPIPE and SIGXFSZ ignored, so that a write into
// a closed pipe or past the file-size limit (ulimit -f) fails with EPIPE or EFBIG and is
// reported, instead of ending the program in the middle of what it writes; and the fault
// handler installed (catch_faults).
void set_process_signals();

// Installs the handler of the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): it puts the
// terminal back where a session armed it (arm_crash_restore), then the program ends by the
// fault's default action; during a SignalHold it holds the faults another process sent
// instead. Making it again changes nothing.
void catch_faults();

// Whether a fault signal with this si_code and si_pid was sent by another process (kill,
// sigqueue, tgkill: SI_USER, SI_QUEUE, SI_TKILL from a pid not `self`), and so may wait for
// the end of a save. The kernel's faults cannot wait, nor the program's own abort() and
// std::terminate, which come as SI_TKILL from its own pid.
bool sent_by_another_process(int code, pid_t sender, pid_t self);

// What the fault handler puts back: the terminal `fd` with `modes`, after the bytes of
// set_crash_bytes (at most kCrashBytes of them: more, and the handler sends kLeaveTerminal
// alone, after the keyboard protocol's pop). The terminal session arms it once the terminal is
// raw and disarms it as it gives the terminal back.
inline constexpr std::size_t kCrashBytes = 64;
void arm_crash_restore(int fd, const termios& modes);
void set_crash_bytes(std::string_view bytes);
void disarm_crash_restore();
// Puts the terminal back now, as the fault handler would (for the last handler of an uncaught
// exception, before it says what happened).
void crash_restore_now();

// Every signal whose default action ends the program, but for the faults (which cannot wait
// as these do), SIGPIPE and SIGXFSZ (ignored) and SIGKILL.
sigset_t ending_signals();

// Ends the program by `sig`'s default action (a core dump where that is the action).
[[noreturn]] void end_by_signal(int sig);

// Holds, while it lasts, every signal whose default action ends the program, the faults that
// another process sends (sent_by_another_process) and the stops (SIGTSTP, SIGTTIN, SIGTTOU), so
// that none tears or pauses what is done meanwhile (the save). release() then tells the first
// signal that ends the program, for the program to act on once that work has ended one way or
// the other. Blocks of its own, so it holds with or without a session.
//
// A stop held is acted on at release(): SIGTSTP stops the program, SIGTTIN and SIGTTOU only
// in the background, where the terminal would have stopped it. Where a terminal session takes
// the stops itself (they were blocked before the hold), they are left to it: it stops the
// program once it has given the terminal back.
class SignalHold {
  public:
    SignalHold();
    ~SignalHold() { release(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    // Ends the hold: the first signal that ends the program that arrived meanwhile, taken
    // (0: none). Those that came after it are dropped: the program ends by the first.
    int release();

  private:
    bool held_ = false;
    sigset_t old_mask_{};
};

// Whether the process is in the background of its controlling terminal (on standard input,
// output or error): there a stop it was sent is one the terminal would have made too.
bool in_background();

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
