// The only file that touches termios and signals.
//
// Sequences written: ESC [ H ESC [ 2 J to clear the screen (by the run, only
// when standard output is a terminal); BS SP BS to erase a character; CR LF.
//
// While the reply is edited, or a key is awaited, the terminal is in raw mode
// and SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked except inside ppoll(), so
// that each one is seen as a flag at one place: SIGINT breaks off like Ctrl-C,
// the others restore the terminal and end the program by the same signal.

#include "patcher/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

namespace brimlow {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr auto kKeyPause = std::chrono::milliseconds(250);
constexpr std::array<int, 4> kWatchedSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t g_signal = 0;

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
    enum class Kind { kBytes, kEnd, kInterrupt };
    Kind kind;
    std::size_t count = 0;
};

// Raw mode on the input terminal with the watched signals caught, for the
// lifetime of the object; everything is put back however the object goes.
class RawMode {
  public:
    RawMode() {
        g_signal = 0;
        sigset_t watched;
        sigemptyset(&watched);
        for (int sig : kWatchedSignals) sigaddset(&watched, sig);
        sigprocmask(SIG_BLOCK, &watched, &saved_mask_);
        for (std::size_t i = 0; i < kWatchedSignals.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = note_signal;
            sigemptyset(&action.sa_mask);
            sigaction(kWatchedSignals[i], nullptr, &saved_actions_[i]);
            // A signal the caller chose to ignore (nohup) stays ignored.
            if (saved_actions_[i].sa_handler != SIG_IGN) {
                sigaction(kWatchedSignals[i], &action, nullptr);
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

    // Waits for input; a terminating signal ends the program here.
    KeyRead read(unsigned char* buffer, std::size_t size) {
        for (;;) {
            pollfd pfd = {kInput, POLLIN, 0};
            const int ready = ppoll(&pfd, 1, nullptr, &saved_mask_);
            if (g_signal != 0) {
                if (g_signal == SIGINT) return {KeyRead::Kind::kInterrupt};
                end_by_signal(g_signal);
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
        for (std::size_t i = 0; i < kWatchedSignals.size(); ++i) {
            sigaction(kWatchedSignals[i], &saved_actions_[i], nullptr);
        }
        sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

    [[noreturn]] void end_by_signal(int sig) {
        restore();
        signal(sig, SIG_DFL);
        raise(sig);
        _exit(128 + sig);  // only if the signal was blocked by whoever started us
    }

    termios saved_ = {};
    bool have_saved_ = false;
    sigset_t saved_mask_ = {};
    std::array<struct sigaction, kWatchedSignals.size()> saved_actions_ = {};
};

}  // namespace

TerminalConsole::TerminalConsole()
    : input_tty_(isatty(kInput) == 1), output_tty_(isatty(kOutput) == 1), plain_input_(kInput) {
    // A closed output must not kill the program while the terminal is raw.
    signal(SIGPIPE, SIG_IGN);
}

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
    raw.read(keys.data(), keys.size());
}

}  // namespace brimlow
