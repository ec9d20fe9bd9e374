// The terminal session: the one file that touches termios, descriptors and signals.
//
// Besides the renderer's frames (render.cpp lists their sequences) it sends:
//   CSI ? 1049 h             the alternate screen, with raw mode
//   CSI 8 ; 50 ; 80 t        asks the terminal window for the 50 rows of the map (xterm and
//                            the emulators that follow it; not the Linux console, tmux, screen)
//   CSI 8 ; r ; c t          gives it back its old size
//   CSI 0 m, CSI ? 25 h,     colours reset, cursor shown, alternate screen left: on every way
//   CSI ? 1049 l             out, from a crash handler too
//
// Signals. Those that end the program and SIGWINCH are blocked while the session lasts and
// read from a signalfd where the session waits (for a key, or for the terminal to take a
// frame), so that each is acted on in ordinary code, in one place. Only the crash signals,
// which cannot wait, have a handler; all it sees is the terminal's modes as found and the
// descriptor of the terminal while it is raw.
//
// The frames go through a descriptor of the session's own, opened on the same terminal
// without blocking, so that a terminal that stops reading cannot hold the program: a frame
// gives way to a signal, and the restore to a deadline.

#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/keydecode.hpp"
#include "console/keys.hpp"
#include "console/render.hpp"

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

// What the crash handler may see: the modes to put back, and the terminal while it is raw and
// on the alternate screen (-1: not). g_saved is written before g_tty is set.
termios g_saved{};
volatile std::sig_atomic_t g_tty = -1;

// Signals that end the program, taken through the signalfd.
constexpr std::array kEndSignals = {SIGTERM, SIGHUP, SIGINT};
// Faults, and signals that must end the program at once, with the terminal restored.
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGQUIT, SIGPIPE};

// How long the terminal may take to answer a window-size request with SIGWINCH.
constexpr std::chrono::milliseconds kResizeWait{300};
// How long the way out waits for a terminal that does not take its bytes.
constexpr std::chrono::milliseconds kRestoreDeadline{500};
// A write of at most this much to a pipe that poll() finds writable does not block.
constexpr std::size_t kAtomicWrite = PIPE_BUF;

// Async-signal-safe: write(), tcsetattr() and raise() only.
void on_crash(int sig) {
    const int fd = g_tty;
    if (fd >= 0) {
        g_tty = -1;
        const char* data = kLeaveTerminal.data();
        std::size_t size = kLeaveTerminal.size();
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // gone, or not taking bytes: the modes still go back
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        ::tcsetattr(fd, TCSANOW, &g_saved);
    }
    // The handler was installed with SA_RESETHAND: this is the default action now.
    ::raise(sig);
}

bool same_terminal(int a, int b) {
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

termios raw_mode(const termios& saved) {
    termios mode = saved;
    mode.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// A descriptor of the terminal behind `fd` with a file description of its own, so that it
// can write without blocking and leave `fd`'s flags (shared with the shell) alone; -1 when
// the terminal cannot be opened again.
int open_own_description(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (own >= 0 && same_terminal(own, fd)) return own;
    if (own >= 0) ::close(own);
    return -1;
}

}  // namespace

TerminalFds find_terminal() {
    TerminalFds fds;
    if (::isatty(0) == 1) {
        // Draw on standard output when it is this terminal, else on the terminal itself.
        if (::isatty(1) == 1 && same_terminal(0, 1)) {
            fds.out = 1;
        } else {
            const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0 && same_terminal(0, fd)) {
                fds.out = fd;
                fds.close_out = true;
            } else {
                if (fd >= 0) ::close(fd);
                if ((::fcntl(0, F_GETFL) & O_ACCMODE) == O_RDWR) fds.out = 0;
            }
        }
        termios mode{};
        if (fds.out >= 0 && ::tcgetattr(0, &mode) != 0) {
            if (fds.close_out) ::close(fds.out);
            fds.out = -1;
            fds.close_out = false;
        }
    }
    // While standard output is a terminal its texts show on the screen.
    fds.text_is_screen = ::isatty(1) == 1 && (fds.out < 0 || fds.out == 1);
    return fds;
}

TerminalEnvironment current_environment() {
    TerminalEnvironment e;
    if (const char* term = std::getenv("TERM")) e.term = term;
    e.colorterm = env("COLORTERM");
    e.tmux = env("TMUX");
    e.sty = env("STY");
    return e;
}

struct TerminalSession::Impl : KeySource {
    Impl(const TerminalFds& fds, const TerminalOptions& options);
    ~Impl() override { restore(); }

    int next_key(const VirtualScreen& frame) override;
    void restore();

    enum class Wake { input, timeout, signal, hangup };
    // How a write treats a signal that ends the program: the frames give way to it, the
    // restore does not.
    enum class OnEndSignal { give_up, go_on };

    void block_signals();
    void install_crash_handlers();
    void take_terminal();
    void give_back_terminal();
    void read_size();
    void take_signals();
    void throw_if_ending();
    Wake wait(int timeout_ms);
    bool read_input();
    bool write_all(int fd, std::string_view data, OnEndSignal on_end,
                   std::optional<Clock::time_point> deadline = std::nullopt);
    void draw(const VirtualScreen& frame);
    void fit_window(const VirtualScreen& frame);
    void await_resize();

    TerminalFds fds;
    bool drawing;
    int tty = -1;  // the terminal drawn on, through the session's own description
    bool own_tty = false;
    bool text_may_block = false;  // standard output is a pipe, socket or device
    int signals = -1;             // the signalfd
    sigset_t blocked{}, old_mask{};
    bool raw = false;  // raw mode and the alternate screen are on
    bool restored = false;
    bool input_ended = false;
    termios saved{};
    TerminalSize size;
    KeyDecoder decoder;
    Renderer renderer;
    WindowSizer sizer;
    int end_signal = 0;  // a signal that ends the program has arrived
    bool resized = false;

    struct OldAction {
        int sig;
        struct sigaction action;
    };
    std::array<OldAction, kCrashSignals.size()> old_actions{};
    std::size_t old_count = 0;
};

TerminalSession::Impl::Impl(const TerminalFds& fds_in, const TerminalOptions& options)
    : fds(fds_in), drawing(fds_in.drawing()), renderer(options.render), sizer(options.may_resize) {
    if (drawing && ::tcgetattr(fds.in, &saved) != 0) drawing = false;
    if (drawing) {
        tty = open_own_description(fds.out);
        own_tty = tty >= 0;
        if (!own_tty) tty = fds.out;  // writes may then block
    }
    struct stat st {};
    text_may_block = ::fstat(fds.text, &st) == 0 && !S_ISREG(st.st_mode);
    block_signals();
    if (drawing) {
        install_crash_handlers();
        take_terminal();
        read_size();
    }
}

void TerminalSession::Impl::block_signals() {
    sigemptyset(&blocked);
    for (int sig : kEndSignals) sigaddset(&blocked, sig);
    if (drawing) sigaddset(&blocked, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);
    signals = ::signalfd(-1, &blocked, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without one the signals keep their default actions, as before the session.
    if (signals < 0) ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void TerminalSession::Impl::install_crash_handlers() {
    for (int sig : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        OldAction& old = old_actions[old_count];
        if (::sigaction(sig, &action, &old.action) == 0) {
            old.sig = sig;
            ++old_count;
        }
    }
}

void TerminalSession::Impl::take_terminal() {
    const termios mode = raw_mode(saved);
    g_saved = saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // TCSANOW, not TCSAFLUSH: keys typed while the program started are kept.
    if (::tcsetattr(fds.in, TCSANOW, &mode) != 0) return;
    raw = true;
    g_tty = tty;
    write_all(tty, kEnterAlternateScreen, OnEndSignal::go_on, Clock::now() + kRestoreDeadline);
}

void TerminalSession::Impl::give_back_terminal() {
    if (!raw) return;
    g_tty = -1;
    raw = false;
    std::string out;
    if (const auto old = sizer.on_leave(size)) out += window_size_request(*old);
    out += kLeaveTerminal;
    // A terminal that takes no bytes gets its modes back all the same.
    write_all(tty, out, OnEndSignal::go_on, Clock::now() + kRestoreDeadline);
    ::tcsetattr(fds.in, TCSANOW, &saved);
}

void TerminalSession::Impl::read_size() {
    winsize ws{};
    if (::ioctl(tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size = {ws.ws_col, ws.ws_row};
    } else {
        size = {};  // not known: the renderer takes the frame to fit
    }
}

void TerminalSession::Impl::take_signals() {
    signalfd_siginfo info{};
    while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGWINCH) {
            resized = true;
        } else if (end_signal == 0) {
            end_signal = sig;
        }
    }
}

void TerminalSession::Impl::throw_if_ending() {
    const int sig = end_signal;
    if (sig != 0) {
        end_signal = 0;
        throw Terminated(sig);
    }
}

TerminalSession::Impl::Wake TerminalSession::Impl::wait(int timeout_ms) {
    // A resize taken while a frame was written is repainted before the wait.
    if (end_signal != 0 || resized) return Wake::signal;
    std::array<pollfd, 2> p{{{fds.in, POLLIN, 0}, {signals, POLLIN, 0}}};
    const int n = ::poll(p.data(), signals >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return errno == EINTR ? Wake::signal : Wake::hangup;
    if (n == 0) return Wake::timeout;
    if ((p[1].revents & POLLIN) != 0) {
        take_signals();
        return Wake::signal;
    }
    if ((p[0].revents & POLLIN) != 0) return Wake::input;
    // POLLHUP or POLLERR without data.
    return drawing ? Wake::hangup : Wake::input;
}

bool TerminalSession::Impl::read_input() {
    char buffer[4096];
    const ssize_t n = ::read(fds.in, buffer, sizeof buffer);
    if (n > 0) {
        decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (drawing) return false;  // the terminal hung up
    // The key script ended (or cannot be read any further): what is held is still delivered.
    decoder.finish();
    input_ended = true;
    return true;
}

bool TerminalSession::Impl::write_all(int fd, std::string_view data, OnEndSignal on_end,
                                      std::optional<Clock::time_point> deadline) {
    // The session's own terminal descriptor does not block: it says EAGAIN when full. Any
    // other may, so it is written only when poll() finds room, a pipe's atomic size at a time.
    const bool may_block = fd == fds.text ? text_may_block : !own_tty;
    bool room = !may_block;
    while (!data.empty()) {
        if (room) {
            const std::size_t chunk = may_block ? std::min(data.size(), kAtomicWrite) : data.size();
            const ssize_t n = ::write(fd, data.data(), chunk);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                room = !may_block;
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) return false;
            if (errno == EINTR) continue;
        }
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return false;
            timeout = static_cast<int>(left.count());
        }
        std::array<pollfd, 2> p{{{fd, POLLOUT, 0}, {signals, POLLIN, 0}}};
        const bool watch = on_end == OnEndSignal::give_up && signals >= 0;
        const int n = ::poll(p.data(), watch ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR) return false;
        if (watch && (p[1].revents & POLLIN) != 0) {
            take_signals();
            if (end_signal != 0) return false;
        }
        if ((p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
        room = (p[0].revents & POLLOUT) != 0;
    }
    return true;
}

int TerminalSession::Impl::next_key(const VirtualScreen& frame) {
    for (;;) {
        throw_if_ending();
        if (resized) {
            resized = false;
            read_size();
            renderer.invalidate();
        }
        if (const std::optional<int> key = decoder.next()) {
            if (*key == kCtrlC) throw Interrupted();
            return *key;
        }
        if (input_ended) throw InputEnded();
        // Keys already typed are taken before drawing: a frame they would change at once is
        // never sent.
        Wake wake = wait(0);
        if (wake == Wake::timeout) {
            if (drawing) draw(frame);
            const auto timeout =
                decoder.waiting() ? static_cast<int>(decoder.wait_time().count()) : -1;
            wake = wait(timeout);
        }
        switch (wake) {
            case Wake::input:
                if (!read_input()) throw Terminated(SIGHUP);
                break;
            case Wake::timeout:
                decoder.expire();
                break;
            case Wake::signal:
                break;
            case Wake::hangup:
                if (drawing) throw Terminated(SIGHUP);
                decoder.finish();
                input_ended = true;
                break;
        }
    }
}

void TerminalSession::Impl::draw(const VirtualScreen& frame) {
    fit_window(frame);
    std::string out;
    renderer.render(frame, size, out);
    if (out.empty()) return;
    if (!write_all(tty, out, OnEndSignal::give_up)) {
        // Part of the frame may be missing: the next one repaints everything.
        renderer.invalidate();
        throw_if_ending();
        throw Terminated(SIGHUP);
    }
}

void TerminalSession::Impl::fit_window(const VirtualScreen& frame) {
    const std::optional<TerminalSize> request = sizer.before_frame(frame.height(), size);
    if (!request) return;
    if (!write_all(tty, window_size_request(*request), OnEndSignal::give_up)) return;
    // A resize that comes later is still taken (SIGWINCH repaints).
    await_resize();
}

void TerminalSession::Impl::await_resize() {
    // Until SIGWINCH, a key, a signal that ends the program, or the time is up; keys are left
    // for next_key.
    const auto until = Clock::now() + kResizeWait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        const Wake wake = wait(static_cast<int>(left.count()));
        if (wake != Wake::signal || resized || end_signal != 0) break;
    }
    if (resized) {
        resized = false;
        read_size();
        renderer.invalidate();
    }
}

void TerminalSession::Impl::restore() {
    if (restored) return;
    restored = true;
    if (drawing) give_back_terminal();
    for (std::size_t i = old_count; i > 0; --i) {
        const OldAction& old = old_actions[i - 1];
        ::sigaction(old.sig, &old.action, nullptr);
    }
    old_count = 0;
    if (own_tty) ::close(tty);
    own_tty = false;
    if (fds.close_out) ::close(fds.out);
    fds.close_out = false;
    if (signals >= 0) {
        ::close(signals);
        signals = -1;
        // A signal that came after the last wait now takes its default action.
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    }
}

TerminalSession::TerminalSession(const TerminalFds& fds, const TerminalOptions& options)
    : impl_(std::make_unique<Impl>(fds, options)) {}

TerminalSession::~TerminalSession() = default;

KeySource& TerminalSession::keys() {
    return *impl_;
}

VirtualConsole::StdoutSink TerminalSession::stdout_sink() {
    if (impl_->fds.text_is_screen) return {};
    return [impl = impl_.get()](std::string_view text) {
        impl->write_all(impl->fds.text, text, Impl::OnEndSignal::give_up);
    };
}

void TerminalSession::restore() {
    impl_->restore();
}

}  // namespace tessaly
