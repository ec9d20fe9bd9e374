// The terminal session: the one file that touches termios, descriptors and signals.
//
// Besides the renderer's frames (render.cpp lists their sequences) it sends:
//   CSI ? 1049 h             the alternate screen, before the first frame
//   CSI 8 ; 50 ; 80 t        asks the terminal window for the 50 rows of the map (xterm and
//                            the emulators that follow it; not the Linux console, tmux, screen)
//   CSI 8 ; r ; c t          gives it back its old size
//   CSI 0 m, CSI ? 25 h,     colours reset, cursor shown, alternate screen left: on every way
//   CSI ? 1049 l             out, from a crash handler too

#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/keydecode.hpp"
#include "console/keys.hpp"
#include "console/render.hpp"

namespace tessaly {

namespace {

// State shared with the signal handlers. A handler may touch nothing else.
volatile std::sig_atomic_t g_stop_signal = 0;  // SIGTERM, SIGHUP or SIGINT has arrived
volatile std::sig_atomic_t g_resized = 0;      // SIGWINCH has arrived
// For the crash handler: the terminal in raw mode, and where its screen is drawn once the
// alternate screen is on (-1: none), the mode flags to put back, and the window size to ask
// back (0: none).
volatile std::sig_atomic_t g_tty = -1;
volatile std::sig_atomic_t g_tty_out = -1;
volatile std::sig_atomic_t g_iflag = 0;
volatile std::sig_atomic_t g_oflag = 0;
volatile std::sig_atomic_t g_cflag = 0;
volatile std::sig_atomic_t g_lflag = 0;
volatile std::sig_atomic_t g_vmin = 1;
volatile std::sig_atomic_t g_vtime = 0;
volatile std::sig_atomic_t g_old_rows = 0;
volatile std::sig_atomic_t g_old_columns = 0;

constexpr std::array kStopSignals = {SIGTERM, SIGHUP, SIGINT};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGQUIT, SIGPIPE};

// How long the terminal may take to answer a window-size request with SIGWINCH.
constexpr std::chrono::milliseconds kResizeWait{300};

void on_stop_signal(int sig) {
    g_stop_signal = sig;
}
void on_resize(int) {
    g_resized = 1;
}

// Async-signal-safe: write(), tcgetattr() and tcsetattr() only.
void write_in_handler(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::size_t put_decimal(char* out, int value) {
    char digits[12];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < sizeof digits);
    for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

// CSI 8 ; rows ; columns t into `out` (at least 32 bytes); returns its length.
std::size_t size_request(char* out, int rows, int columns) {
    std::size_t n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    out[n++] = '8';
    out[n++] = ';';
    n += put_decimal(out + n, rows);
    out[n++] = ';';
    n += put_decimal(out + n, columns);
    out[n++] = 't';
    return n;
}

void on_crash(int sig) {
    const int fd = g_tty;
    const int out = g_tty_out;
    if (fd >= 0) {
        g_tty = -1;
        if (out >= 0) {
            if (g_old_rows > 0) {
                char request[32];
                write_in_handler(out, request, size_request(request, g_old_rows, g_old_columns));
            }
            write_in_handler(out, kLeaveTerminal.data(), kLeaveTerminal.size());
        }
        termios mode{};
        if (::tcgetattr(fd, &mode) == 0) {
            mode.c_iflag = static_cast<tcflag_t>(g_iflag);
            mode.c_oflag = static_cast<tcflag_t>(g_oflag);
            mode.c_cflag = static_cast<tcflag_t>(g_cflag);
            mode.c_lflag = static_cast<tcflag_t>(g_lflag);
            mode.c_cc[VMIN] = static_cast<cc_t>(g_vmin);
            mode.c_cc[VTIME] = static_cast<cc_t>(g_vtime);
            ::tcsetattr(fd, TCSANOW, &mode);
        }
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

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Writes everything, retrying after a signal; a frame (not the restore) is given up when a
// stop signal asks to end. False when the terminal is gone or the write was given up.
enum class OnStop { give_up, go_on };

bool write_all(int fd, std::string_view data, OnStop on_stop = OnStop::give_up) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            if (g_stop_signal != 0 && on_stop == OnStop::give_up) return false;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

struct TerminalSession::Impl : KeySource {
    Impl();
    ~Impl() override { restore(); }

    int next_key(const VirtualScreen& frame) override;
    // The rows the terminal has for the frame, once asked for them (0: not known, or no
    // terminal).
    int rows_shown(const VirtualScreen& frame) override {
        if (!drawing) return 0;
        fit_window(frame);
        return size.rows;
    }
    void restore();

    enum class Wake { input, timeout, signal, hangup };

    void install_handlers(bool with_terminal);
    void enter_raw_mode();
    void read_size();
    Wake wait(int timeout_ms, bool for_resize = false);
    bool read_input();
    void draw(const VirtualScreen& frame);
    void fit_window(const VirtualScreen& frame);
    void await_resize();
    void throw_if_stopped();

    bool drawing = false;  // standard input is a terminal and the screen is drawn on it
    int in_fd = 0;
    int out_fd = -1;
    bool own_out_fd = false;
    bool stdout_is_screen = false;
    bool raw = false;
    bool restored = false;
    bool input_ended = false;
    bool entered = false;  // the alternate screen is on
    termios saved{};
    TerminalSize size;
    KeyDecoder decoder;
    Renderer renderer;
    // The window-size request of the 50-row mode.
    bool may_resize = false;
    bool asked = false;    // sent; the old size is in `old_size`
    bool refused = false;  // the terminal never followed it: not asked again
    TerminalSize old_size;

    struct OldAction {
        int sig;
        struct sigaction action;
    };
    std::array<OldAction, kStopSignals.size() + kCrashSignals.size() + 1> old_actions{};
    std::size_t old_count = 0;
};

TerminalSession::Impl::Impl() {
    if (::isatty(0) == 1) {
        // Draw on standard output when it is this terminal, else on the terminal itself.
        if (::isatty(1) == 1 && same_terminal(0, 1)) {
            out_fd = 1;
        } else {
            const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0 && same_terminal(0, fd)) {
                out_fd = fd;
                own_out_fd = true;
            } else {
                if (fd >= 0) ::close(fd);
                if ((::fcntl(0, F_GETFL) & O_ACCMODE) == O_RDWR) out_fd = 0;
            }
        }
        drawing = out_fd >= 0 && ::tcgetattr(in_fd, &saved) == 0;
        if (!drawing && own_out_fd) {
            ::close(out_fd);
            own_out_fd = false;
        }
        if (!drawing) out_fd = -1;
    }
    // While standard output is a terminal its texts show on the screen.
    stdout_is_screen = ::isatty(1) == 1 && (!drawing || out_fd == 1);

    if (drawing) {
        const std::string_view term = env("TERM");
        const bool in_tmux = !env("TMUX").empty();
        const bool in_screen = !env("STY").empty() && !in_tmux;
        RenderOptions options;
        options.truecolour = env("COLORTERM") == "truecolor" || env("COLORTERM") == "24bit";
        options.bright_by_bold = starts_with(term, "linux");
        options.erase_in_background = !in_screen;  // screen erases in its own colours by default
        options.scroll_region = has_scroll_region(term);
        renderer = Renderer(options);
        may_resize = !in_tmux && !in_screen && !term.empty() && term != "dumb" &&
                     !starts_with(term, "linux") && !starts_with(term, "screen") &&
                     !starts_with(term, "tmux");
    }
    install_handlers(drawing);
    if (drawing) {
        enter_raw_mode();
        read_size();
    }
}

void TerminalSession::Impl::install_handlers(bool with_terminal) {
    const auto install = [this](int sig, void (*handler)(int), int flags) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = flags;  // no SA_RESTART: a signal must end the wait for a key
        OldAction& old = old_actions[old_count];
        if (::sigaction(sig, &action, &old.action) == 0) {
            old.sig = sig;
            ++old_count;
        }
    };
    g_stop_signal = 0;
    g_resized = 0;
    for (int sig : kStopSignals) install(sig, on_stop_signal, 0);
    if (!with_terminal) return;
    install(SIGWINCH, on_resize, 0);
    for (int sig : kCrashSignals) install(sig, on_crash, SA_RESETHAND | SA_NODEFER);
}

void TerminalSession::Impl::enter_raw_mode() {
    termios mode = saved;
    mode.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    g_iflag = static_cast<std::sig_atomic_t>(saved.c_iflag);
    g_oflag = static_cast<std::sig_atomic_t>(saved.c_oflag);
    g_cflag = static_cast<std::sig_atomic_t>(saved.c_cflag);
    g_lflag = static_cast<std::sig_atomic_t>(saved.c_lflag);
    g_vmin = saved.c_cc[VMIN];
    g_vtime = saved.c_cc[VTIME];
    g_old_rows = 0;
    g_tty_out = -1;
    g_tty = in_fd;
    // TCSANOW, not TCSAFLUSH: keys typed while the program started are kept.
    if (::tcsetattr(in_fd, TCSANOW, &mode) == 0) {
        raw = true;
    } else {
        g_tty = -1;
    }
}

void TerminalSession::Impl::read_size() {
    winsize ws{};
    if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size = {ws.ws_col, ws.ws_row};
    } else {
        size = {};  // not known: the renderer takes the frame to fit
    }
}

void TerminalSession::Impl::throw_if_stopped() {
    const int sig = g_stop_signal;
    if (sig != 0) {
        g_stop_signal = 0;
        throw Terminated(sig);
    }
}

TerminalSession::Impl::Wake TerminalSession::Impl::wait(int timeout_ms, bool for_resize) {
    // The signals stay blocked from the flag test until ppoll waits, so that one arriving in
    // between still ends the wait.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kStopSignals) sigaddset(&block, sig);
    sigaddset(&block, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    if (g_stop_signal != 0 || (g_resized != 0 && (drawing || for_resize))) {
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        return Wake::signal;
    }
    pollfd p{in_fd, POLLIN, 0};
    timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
    const int n = ::ppoll(&p, 1, timeout_ms < 0 ? nullptr : &ts, &old);
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (n < 0) return error == EINTR ? Wake::signal : Wake::hangup;
    if (n == 0) return Wake::timeout;
    if ((p.revents & POLLIN) != 0) return Wake::input;
    // POLLHUP or POLLERR without data.
    return drawing ? Wake::hangup : Wake::input;
}

bool TerminalSession::Impl::read_input() {
    char buffer[4096];
    const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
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

int TerminalSession::Impl::next_key(const VirtualScreen& frame) {
    for (;;) {
        throw_if_stopped();
        if (g_resized != 0 && drawing) {
            g_resized = 0;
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
    if (!entered) {
        out += kEnterAlternateScreen;
        entered = true;
        g_tty_out = out_fd;
    }
    renderer.render(frame, size, out);
    if (out.empty()) return;
    if (!write_all(out_fd, out)) {
        // Part of the frame may be missing: the next one repaints everything.
        renderer.invalidate();
        throw_if_stopped();
        throw Terminated(SIGHUP);
    }
}

void TerminalSession::Impl::fit_window(const VirtualScreen& frame) {
    const int rows = frame.height();
    if (frame.mode() == kMode80x50 && !asked && !refused && may_resize && size.rows > 0 &&
        size.rows < rows) {
        old_size = size;
        asked = true;
        g_old_columns = size.columns;
        g_old_rows = size.rows;
        // 50 rows, and at least 80 columns: a wider window keeps its width.
        char request[32];
        const int columns = std::max(kScreenWidth, size.columns);
        if (!write_all(out_fd, std::string_view(request, size_request(request, rows, columns))))
            return;
        // A resize that comes later is still taken (SIGWINCH repaints).
        await_resize();
    } else if (asked && rows < kMaxScreenHeight) {
        asked = false;
        g_old_rows = 0;
        if (size == old_size) {
            // The terminal never followed: the next map does not wait for it again.
            refused = true;
            return;
        }
        char request[32];
        if (!write_all(out_fd, std::string_view(request, size_request(request, old_size.rows,
                                                                      old_size.columns)))) {
            return;
        }
        await_resize();
    }
}

void TerminalSession::Impl::await_resize() {
    // Until SIGWINCH, a key, a stop signal or the time is up; keys are left for next_key.
    const auto until = std::chrono::steady_clock::now() + kResizeWait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const Wake wake = wait(static_cast<int>(left.count()), true);
        if (wake != Wake::signal || g_resized != 0 || g_stop_signal != 0) break;
    }
    if (g_resized != 0) {
        g_resized = 0;
        read_size();
        renderer.invalidate();
    }
}

void TerminalSession::Impl::restore() {
    if (restored) return;
    restored = true;
    if (drawing && raw) {
        std::string out;
        if (asked && size != old_size && old_size.rows > 0) {
            char request[32];
            out.append(request, size_request(request, old_size.rows, old_size.columns));
        }
        if (entered) out += kLeaveTerminal;
        write_all(out_fd, out, OnStop::go_on);
        ::tcsetattr(in_fd, TCSADRAIN, &saved);
        g_tty = -1;
        g_tty_out = -1;
        g_old_rows = 0;
    }
    for (std::size_t i = old_count; i > 0; --i) {
        const OldAction& old = old_actions[i - 1];
        ::sigaction(old.sig, &old.action, nullptr);
    }
    old_count = 0;
    if (own_out_fd) {
        ::close(out_fd);
        own_out_fd = false;
    }
}

TerminalSession::TerminalSession() : impl_(std::make_unique<Impl>()) {}

TerminalSession::~TerminalSession() = default;

KeySource& TerminalSession::keys() {
    return *impl_;
}

VirtualConsole::StdoutSink TerminalSession::stdout_sink() {
    if (impl_->stdout_is_screen) return {};
    return [](std::string_view text) { write_all(1, text); };
}

void TerminalSession::restore() {
    impl_->restore();
}

}  // namespace tessaly
