// The only file that touches termios and signals.
//
// SIGPIPE and SIGXFSZ are ignored for the whole run (main sets them first): a
// closed output is a failed write, and a write past the file-size limit fails
// with EFBIG, which the patch reports as "Disk full".
//
// Sequences written: ESC [ H ESC [ 2 J to clear the screen (by the run, only
// when standard output is a terminal); BS SP BS to erase a character; CR LF.
//
// While the reply is edited, or a key is awaited, the terminal is in raw mode,
// and every signal whose default action ends the program, and the job-control
// signals, are blocked except inside ppoll(), so that each one is seen as a flag
// at one place: SIGINT breaks off like Ctrl-C; any other that ends the program
// puts the terminal back, and the program ends by it in main. SIGTSTP, SIGTTIN
// and SIGTTOU give the terminal back and stop the process group by the signal's
// default action; on SIGCONT the terminal is taken again, raw, and the edit goes
// on. The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), which cannot wait,
// have a handler that puts the terminal's modes back and ends the program by
// the fault.
//
// While the file is patched the signals that end the program are held
// (ProcessSignalHold), and the patch decides what one that came means.

#include "patcher/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace brimlow {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr auto kKeyPause = std::chrono::milliseconds(250);

// Taken as flags while the terminal is raw.
constexpr std::array kJobSignals = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
// Faults: the program ends at once, with the terminal restored.
constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the signals taken in ppoll() ask for.
volatile sig_atomic_t g_end_signal = 0;   // the first that ends the program
volatile sig_atomic_t g_stop_signal = 0;  // SIGTSTP, SIGTTIN or SIGTTOU
volatile sig_atomic_t g_continued = 0;    // SIGCONT

// What the fault handler puts back: the modes as found, while the terminal is
// raw. g_saved_modes is written before g_raw is set.
termios g_saved_modes = {};
volatile sig_atomic_t g_raw = 0;

// Every signal whose default action ends the program, but for SIGPIPE and
// SIGXFSZ (ignored) and the faults, which cannot wait: SIGINT first.
std::vector<int> watched_signals() {
    std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS,  SIGPWR,  SIGIO};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
}

sigset_t set_of(const std::vector<int>& signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    return set;
}

bool is_ignored(int sig) {
    struct sigaction action = {};
    sigaction(sig, nullptr, &action);
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

extern "C" void note_signal(int sig) {
    if (sig == SIGCONT) {
        g_continued = 1;
    } else if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) {
        g_stop_signal = sig;
    } else if (g_end_signal == 0) {
        g_end_signal = sig;
    }
}

// Async-signal-safe: tcsetattr() and raise() only.
extern "C" void on_fault(int sig) {
    if (g_raw != 0) {
        g_raw = 0;
        tcsetattr(kInput, TCSANOW, &g_saved_modes);
    }
    // Installed with SA_RESETHAND: this is the default action now.
    raise(sig);
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to write to: nothing more can be shown
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct KeyRead {
    enum class Kind { kBytes, kEnd, kInterrupt, kSignal };
    Kind kind;
    std::size_t count = 0;  // kBytes: how many
    int signal = 0;         // kSignal: which
};

// Raw mode on the input terminal with the watched and the job-control signals
// caught and the faults handled, for the lifetime of the object; everything is
// put back however the object goes.
class RawMode {
  public:
    RawMode() : caught_(watched_signals()) {
        caught_.insert(caught_.end(), kJobSignals.begin(), kJobSignals.end());
        saved_actions_.resize(caught_.size());
        g_end_signal = 0;
        g_stop_signal = 0;
        g_continued = 0;
        const sigset_t caught = set_of(caught_);
        sigprocmask(SIG_BLOCK, &caught, &saved_mask_);
        for (std::size_t i = 0; i < caught_.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = note_signal;
            sigemptyset(&action.sa_mask);
            sigaction(caught_[i], nullptr, &saved_actions_[i]);
            // A signal the caller chose to ignore (nohup) stays ignored.
            if (saved_actions_[i].sa_handler != SIG_IGN) {
                sigaction(caught_[i], &action, nullptr);
            }
        }
        for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = on_fault;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigaction(kFaultSignals[i], &action, &saved_fault_actions_[i]);
        }
        terminal_ = tcgetattr(kInput, &saved_) == 0;
        take_terminal();
    }
    ~RawMode() { restore(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // Waits for input, or a signal that breaks off or ends the program; a stop
    // and a continue are dealt with on the way.
    KeyRead read(unsigned char* buffer, std::size_t size) {
        for (;;) {
            pollfd pfd = {kInput, POLLIN, 0};
            const int ready = ppoll(&pfd, 1, nullptr, &saved_mask_);
            if (const int sig = g_end_signal; sig != 0) {
                if (sig == SIGINT) return {KeyRead::Kind::kInterrupt};
                return {KeyRead::Kind::kSignal, 0, sig};
            }
            if (g_stop_signal != 0) {
                suspend();
                continue;
            }
            if (g_continued != 0) {
                resume();
                continue;
            }
            if (ready < 0) {
                if (errno == EINTR) continue;
                return {KeyRead::Kind::kEnd};
            }
            const ssize_t n = ::read(kInput, buffer, size);
            if (n > 0) return {KeyRead::Kind::kBytes, static_cast<std::size_t>(n)};
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return {KeyRead::Kind::kEnd};
        }
    }

  private:
    void take_terminal() {
        if (!terminal_) return;
        termios raw = saved_;
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Marked raw before the change: a fault in between puts back modes that
        // were never changed, which does no harm.
        g_saved_modes = saved_;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_raw = 1;
        if (tcsetattr(kInput, TCSADRAIN, &raw) != 0) g_raw = 0;
    }

    void give_back_terminal() {
        if (g_raw == 0) return;
        g_raw = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tcsetattr(kInput, TCSADRAIN, &saved_);
    }

    // The terminal as it was found, the process group stopped by the signal that
    // asked for it, as the terminal's own stop would; the terminal is taken again
    // once continued. An orphaned group is not stopped: the edit goes on.
    void suspend() {
        const int sig = g_stop_signal;
        g_stop_signal = 0;
        give_back_terminal();
        stop_group(sig);
        resume();
    }

    // After a stop, or a SIGCONT from outside (after SIGSTOP, say): continued in
    // the background, the terminal is not the program's until it is in front
    // again. Its modes as they are now (stty while stopped) are the ones to give
    // back.
    void resume() {
        g_continued = 0;
        while (!in_foreground()) {
            // Nobody can bring an orphaned group to the foreground.
            if (!stop_group(SIGTTOU)) {
                if (g_end_signal == 0) g_end_signal = SIGHUP;
                return;
            }
        }
        if (g_raw == 0 && terminal_) terminal_ = tcgetattr(kInput, &saved_) == 0;
        take_terminal();
    }

    static bool in_foreground() {
        const pid_t group = tcgetpgrp(kInput);
        return group < 0 || group == getpgrp();  // not the controlling terminal: nobody to wait for
    }

    // Stops the process group by `sig`'s default action until SIGCONT; false when
    // it was not stopped (its group is orphaned).
    static bool stop_group(int sig) {
        sigset_t cont;
        sigemptyset(&cont);
        sigaddset(&cont, SIGCONT);
        const timespec now = {0, 0};
        while (sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
            // An older SIGCONT would tell of a stop that did not happen.
        }
        struct sigaction default_action = {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        struct sigaction caught = {};
        sigaction(sig, &default_action, &caught);
        kill(0, sig);  // the program's own stays pending, blocked
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigset_t before;
        // The default action takes it as soon as it is unblocked: the process stops here.
        sigprocmask(SIG_UNBLOCK, &only, &before);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        sigaction(sig, &caught, nullptr);
        // Continued: SIGCONT waits, blocked.
        return sigtimedwait(&cont, nullptr, &now) == SIGCONT;
    }

    void restore() {
        give_back_terminal();
        for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
            sigaction(kFaultSignals[i], &saved_fault_actions_[i], nullptr);
        }
        for (std::size_t i = 0; i < caught_.size(); ++i) {
            sigaction(caught_[i], &saved_actions_[i], nullptr);
        }
        sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

    std::vector<int> caught_;
    std::vector<struct sigaction> saved_actions_;
    std::array<struct sigaction, kFaultSignals.size()> saved_fault_actions_ = {};
    sigset_t saved_mask_ = {};
    bool terminal_ = false;  // the input is a terminal whose modes are known
    termios saved_ = {};
};

}  // namespace

void set_process_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

TerminalConsole::TerminalConsole()
    : input_tty_(isatty(kInput) == 1), output_tty_(isatty(kOutput) == 1), plain_input_(kInput) {}

void TerminalConsole::write(std::string_view text) {
    write_all(kOutput, text);
}

LineRead TerminalConsole::read_line() {
    if (input_tty_) return edit_line();
    std::optional<std::string> line = read_plain_line(plain_input_);
    if (!line) return {LineRead::Kind::kEnd, {}};
    write("\r\n");
    return {LineRead::Kind::kLine, std::move(*line)};
}

LineRead TerminalConsole::edit_line() {
    // The echo goes to the terminal the keys come from, even when the output
    // is redirected; the output then gets the line break alone.
    const int echo_fd = output_tty_ ? kOutput : kInput;
    LineEditor editor;
    {
        RawMode raw;
        while (editor.state() == LineEditor::State::kEditing) {
            unsigned char byte = 0;
            const KeyRead got = raw.read(&byte, 1);
            if (got.kind == KeyRead::Kind::kInterrupt) return {LineRead::Kind::kBreak, {}};
            if (got.kind == KeyRead::Kind::kEnd) return {LineRead::Kind::kEnd, {}};
            if (got.kind == KeyRead::Kind::kSignal) throw EndedBySignal{got.signal};
            write_all(echo_fd, editor.key(byte));
        }
    }
    if (editor.state() == LineEditor::State::kBreak) return {LineRead::Kind::kBreak, {}};
    if (!output_tty_) write("\r\n");
    return {LineRead::Kind::kLine, editor.line()};
}

void ProcessSignalHold::hold() {
    if (held_) return;
    const sigset_t watched = set_of(watched_signals());
    held_ = sigprocmask(SIG_BLOCK, &watched, &old_mask_) == 0;
}

int ProcessSignalHold::arrived() {
    if (!held_) return 0;
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int sig : watched_signals()) {
        if (sigismember(&pending, sig) == 1 && sigismember(&old_mask_, sig) == 0 &&
            !is_ignored(sig)) {
            return sig;
        }
    }
    return 0;
}

int ProcessSignalHold::release() {
    if (!held_) return 0;
    held_ = false;
    std::vector<int> held;
    for (int sig : watched_signals()) {
        if (sigismember(&old_mask_, sig) == 0) held.push_back(sig);
    }
    const sigset_t taken = set_of(held);
    int first = 0;
    const timespec now = {0, 0};
    // Every one that came is taken, so that none acts by its default action
    // when unblocked: the program ends by the first, once the caller is ready.
    for (int sig; (sig = sigtimedwait(&taken, nullptr, &now)) > 0;) {
        if (first == 0 && !is_ignored(sig)) first = sig;
    }
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    return first;
}

void TerminalConsole::wait_for_key() {
    RawMode raw;
    std::this_thread::sleep_for(kKeyPause);
    tcflush(kInput, TCIFLUSH);
    std::array<unsigned char, 64> keys{};  // room for a whole escape sequence
    const KeyRead got = raw.read(keys.data(), keys.size());
    if (got.kind == KeyRead::Kind::kSignal) throw EndedBySignal{got.signal};
}

void end_by_signal(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default action does not end the program
}

}  // namespace brimlow
