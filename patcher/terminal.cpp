// The only file that touches termios and signals.
//
// SIGPIPE and SIGXFSZ are ignored for the whole run (main sets them first): a
// closed output is a failed write, and a write past the file-size limit fails
// with EFBIG, which the patch reports as "Disk full".
//
// Sequences written: ESC [ H ESC [ 2 J to clear the screen (by the run, only
// when standard output is a terminal); BS SP BS to erase a character; CR LF.
//
// While the reply is edited, or a key is awaited, the terminal is in raw mode
// and every signal whose default action ends the program is blocked except
// inside ppoll(), so that each one is seen as a flag at one place: SIGINT
// breaks off like Ctrl-C; any other puts the terminal back, and the program
// ends by it in main.

#include "patcher/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace brimlow {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr auto kKeyPause = std::chrono::milliseconds(250);

volatile sig_atomic_t g_signal = 0;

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

extern "C" void note_signal(int sig) {
    g_signal = sig;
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

// Raw mode on the input terminal with the watched signals caught, for the
// lifetime of the object; everything is put back however the object goes.
class RawMode {
  public:
    RawMode() : watched_(watched_signals()), saved_actions_(watched_.size()) {
        g_signal = 0;
        sigset_t watched;
        sigemptyset(&watched);
        for (int sig : watched_) sigaddset(&watched, sig);
        sigprocmask(SIG_BLOCK, &watched, &saved_mask_);
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = note_signal;
            sigemptyset(&action.sa_mask);
            sigaction(watched_[i], nullptr, &saved_actions_[i]);
            // A signal the caller chose to ignore (nohup) stays ignored.
            if (saved_actions_[i].sa_handler != SIG_IGN) {
                sigaction(watched_[i], &action, nullptr);
            }
        }
        if (tcgetattr(kInput, &saved_) == 0) {
            termios raw = saved_;
            raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            have_saved_ = tcsetattr(kInput, TCSADRAIN, &raw) == 0;
        }
    }
    ~RawMode() { restore(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // Waits for input, or a signal that breaks off or ends the program.
    KeyRead read(unsigned char* buffer, std::size_t size) {
        for (;;) {
            pollfd pfd = {kInput, POLLIN, 0};
            const int ready = ppoll(&pfd, 1, nullptr, &saved_mask_);
            if (const int sig = g_signal; sig != 0) {
                if (sig == SIGINT) return {KeyRead::Kind::kInterrupt};
                return {KeyRead::Kind::kSignal, 0, sig};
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
    void restore() {
        if (have_saved_) tcsetattr(kInput, TCSADRAIN, &saved_);
        have_saved_ = false;
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            sigaction(watched_[i], &saved_actions_[i], nullptr);
        }
        sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

    std::vector<int> watched_;
    termios saved_ = {};
    bool have_saved_ = false;
    sigset_t saved_mask_ = {};
    std::vector<struct sigaction> saved_actions_;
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
