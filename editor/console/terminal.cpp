// The terminal session: the one file that touches termios and the terminal's descriptors.
//
// Besides the renderer's frames (render.cpp lists their sequences) it sends:
//   CSI ? 1049 h             the alternate screen, with raw mode (again after a suspend)
//   CSI ? 1000 h CSI ? 1006 h   mouse reports, with the alternate screen (mouse_report.hpp);
//   CSI ? 1006 l CSI ? 1000 l   turned off first on every way out, before a suspend, and
//                            by the crash handler
//   CSI 8 ; 50 ; 80 t        asks the terminal window for the 50 rows of the map (xterm and
//                            the emulators that follow it; not the Linux console, tmux, screen),
//                            without waiting for it: the rows that fit are drawn at once, and
//                            SIGWINCH draws the map again when the window has grown
//   CSI 8 ; r ; c t          gives it back its old size
//   CSI ? u CSI c            asks once, on the same terminals, whether it has the keyboard
//                            protocol: one that has answers the first before the second, one
//                            that has not answers only the second. Nothing waits for the
//                            answers; they come with the keys, and a late one counts as well.
//   CSI > 1 u, CSI < u       the protocol's unambiguous keys, pushed after the alternate screen
//                            is entered once the terminal said it has them, and popped before
//                            it is left (each screen has its own stack of them): with them the
//                            Escape key is a sequence of its own, and no ESC waits to be it
//   CSI 0 m, CSI ? 25 h,     colours reset, cursor shown, alternate screen left: on every way
//   CSI ? 1049 l             out and before a suspend, from a crash handler too (which sends
//                            the old size first as well, from bytes made in advance)
//
// Signals. Every signal whose default action ends the program, the job-control signals
// (SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT) and SIGWINCH are blocked while the session lasts and
// read from a signalfd where the session waits (for a key, or for the terminal to take a
// frame), so that each is acted on in ordinary code, in one place. Only the faults, which
// cannot wait, have a handler (signals.cpp's); all the session gives it is the terminal's
// modes as found, the descriptor of the terminal while it is raw, and the bytes to send it.
// SIGPIPE is ignored (main sets it, signals.cpp): a closed output is a failed write.
//
// The frames go through a descriptor of the session's own, opened on the same terminal
// without blocking, so that a terminal that stops reading cannot hold the program: a frame
// gives way to a signal, and the way out to a deadline.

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
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_source.hpp"
#include "console/keydecode.hpp"
#include "console/keys.hpp"
#include "console/mouse_report.hpp"
#include "console/render.hpp"
#include "console/signals.hpp"

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

// Ctrl-L and Ctrl-Z.
constexpr int kRepaintKey = kCtrlL;
constexpr int kSuspendKey = 26;

// How long the way out waits for a terminal that does not take its bytes.
constexpr std::chrono::milliseconds kRestoreDeadline{500};
// A write of at most this much to a pipe that poll() finds writable does not block.
constexpr std::size_t kAtomicWrite = PIPE_BUF;

// Job control, taken through the signalfd while the screen is drawn.
constexpr std::array kJobSignals = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH};

// ---------------------------------------------------------------------------------------------
// Descriptors and modes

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

// Pipes, sockets and terminals may hold a write; files and the other devices do not.
bool may_block(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(fd) == 1;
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
    fds.keys_from_terminal = ::isatty(0) == 1;
    if (fds.keys_from_terminal) {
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
    e.vte_version = env("VTE_VERSION");
    e.konsole_version = env("KONSOLE_VERSION");
    e.colours = env(kColoursVariable);
    return e;
}

// ---------------------------------------------------------------------------------------------
// The session's state

struct TerminalSession::Impl : KeySource {
    Impl(const TerminalFds& fds, const TerminalOptions& options);
    ~Impl() override;

    // How a write treats a signal that ends the program: the frames give way to it, the
    // restore does not.
    enum class OnEndSignal { give_up, go_on };
    enum class Wake { input, timeout, signal, hangup };
    // A descriptor written to; one that may block is written only when poll() finds room.
    struct Sink {
        int fd = -1;
        bool may_block = true;
    };

    // Starting and ending.
    void block_signals();
    void restore();
    void drop_foreground_stops();

    // The terminal given back and taken again: job control.
    bool in_foreground() const;
    void wait_for_foreground();
    bool stop_group(int sig);
    void take_terminal();
    void give_back_terminal();
    void suspend();
    void resume();

    // The signals taken.
    void take_signals();
    void act_on_signals();
    void throw_if_ending();

    // Keys.
    int next_key(const VirtualScreen& frame) override {
        return read_key(frame, LoneEscape::kWaits);
    }
    int next_key_escape_acts(const VirtualScreen& frame) override {
        return read_key(frame, LoneEscape::kActs);
    }
    int read_key(const VirtualScreen& frame, LoneEscape escape);
    Wake wait(int timeout_ms);
    bool read_input();
    void take_keyboard_answer();

    // The frames and the window's size.
    // The rows the terminal has for the frame, once asked for them (0: not known, or no
    // terminal).
    int rows_shown(const VirtualScreen& frame) override {
        if (!drawing) return 0;
        fit_window(frame);
        return size.rows;
    }
    void draw(const VirtualScreen& frame);
    void fit_window(const VirtualScreen& frame);
    void read_size();
    // What the way out sends, with the window's old size where one is to be asked for.
    std::string leave_bytes(const std::optional<TerminalSize>& old_size) const;
    void arm_crash_leave();

    // Writing: the frames, standard output's texts, the messages.
    bool write_all(const Sink& sink, std::string_view data, OnEndSignal on_end,
                   std::optional<Clock::time_point> deadline = std::nullopt);
    void add_text(std::string_view text);
    void flush_texts(OnEndSignal on_end, std::optional<Clock::time_point> deadline = std::nullopt);
    void report(std::string_view message);

    // The descriptors, as the program chose them.
    TerminalFds fds;
    bool drawing;
    // The terminal drawn on, through a description of the session's own where it could open
    // one (it then does not block); standard output, for the texts; standard error.
    Sink screen, texts, errors;
    bool own_screen = false;

    // The terminal: its modes as found, whether it is raw (and on the alternate screen), its
    // size, and the window's size asked for.
    termios saved{};
    bool raw = false;
    bool restored = false;
    TerminalSize size;
    WindowSizer sizer;

    // The keyboard protocol: asked about (until the first answer), and on once the terminal
    // said it has it.
    bool asking_keyboard = false;
    bool keyboard_protocol = false;

    // Keys and frames.
    KeyDecoder decoder;
    bool input_ended = false;
    bool pass_ctrl_c = false;  // Ctrl-C typed at the terminal reaches the screens as a key
    Renderer renderer;
    std::string frame_bytes;  // a frame's bytes, the room kept from frame to frame

    // Signals: the signalfd, the mask it reads and the one to put back, and what was taken.
    int signals = -1;
    sigset_t blocked{}, old_mask{};
    PendingSignals pending;

    // Writing.
    std::optional<Clock::time_point> leave_by;  // the deadline of the way out, once it began
    int write_error = 0;                        // errno of the last write_all that failed
    HeldOutput held_texts;                      // for standard output, not written yet
};

// ---------------------------------------------------------------------------------------------
// Starting and ending

TerminalSession::Impl::Impl(const TerminalFds& fds_in, const TerminalOptions& options)
    : fds(fds_in), drawing(fds_in.drawing()), sizer(options.may_resize), renderer(options.render) {
    if (drawing && ::tcgetattr(fds.in, &saved) != 0) drawing = false;
    if (drawing) decoder = KeyDecoder(KeyDecoder::Source::kTerminal);
    if (drawing) {
        const int own = open_own_description(fds.out);
        own_screen = own >= 0;
        screen = {own_screen ? own : fds.out, !own_screen};
    }
    texts = {fds.text, may_block(fds.text)};
    errors = {2, may_block(2)};
    block_signals();
    if (drawing) {
        // The terminal is put back on a crash too.
        catch_faults();
        // Started in the background: the terminal is the shell's until the job is brought to
        // the foreground.
        wait_for_foreground();
        if (pending.end_signal == 0) {
            take_terminal();
            read_size();
        }
        if (raw && options.query_keyboard) {
            asking_keyboard = write_all(screen, kQueryKeyboard, OnEndSignal::go_on,
                                        Clock::now() + kRestoreDeadline);
        }
    }
}

TerminalSession::Impl::~Impl() {
    restore();
    // Kept open until now for the messages of the way out.
    if (own_screen) ::close(screen.fd);
    if (fds.close_out) ::close(fds.out);
}

void TerminalSession::Impl::block_signals() {
    blocked = ending_signals();
    if (drawing) {
        for (int sig : kJobSignals) sigaddset(&blocked, sig);
    }
    ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);
    signals = ::signalfd(-1, &blocked, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without one the signals keep their default actions, as before the session.
    if (signals < 0) ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void TerminalSession::Impl::restore() {
    if (restored) return;
    restored = true;
    leave_by = Clock::now() + kRestoreDeadline;
    if (drawing) give_back_terminal();
    if (signals >= 0) {
        ::close(signals);
        signals = -1;
        if (drawing) drop_foreground_stops();
        // A signal that came after the last wait (during a save) now takes its default action,
        // with the terminal given back: SIGTSTP stops the program here.
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    }
}

// SIGTTIN and SIGTTOU that came after the last wait stop the program only where the terminal
// would have: in the background.
void TerminalSession::Impl::drop_foreground_stops() {
    if (in_foreground()) {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTTIN);
        sigaddset(&stops, SIGTTOU);
        const timespec now{0, 0};
        while (::sigtimedwait(&stops, nullptr, &now) > 0) {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Job control: the terminal given back and taken again

bool TerminalSession::Impl::in_foreground() const {
    const pid_t group = ::tcgetpgrp(fds.in);
    return group < 0 || group == ::getpgrp();  // not the controlling terminal: nobody to wait for
}

void TerminalSession::Impl::wait_for_foreground() {
    if (signals < 0) return;  // no way to tell a stop from a signal that was not taken
    while (pending.end_signal == 0 && !in_foreground()) {
        // An orphaned group cannot be stopped, and nobody can bring it to the foreground.
        if (!stop_group(SIGTTOU)) pending.end_signal = SIGHUP;
    }
}

// Stops the process group, as the terminal's own stop would, until SIGCONT; false when it
// could not be stopped (the signal is ignored, or the group is orphaned).
bool TerminalSession::Impl::stop_group(int sig) {
    pending.continued = false;
    ::kill(0, sig);  // ours stays pending, blocked
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, sig);
    // The default action takes it as soon as it is unblocked: the process stops here.
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    take_signals();
    const bool stopped = pending.continued;
    pending.continued = false;
    return stopped;
}

void TerminalSession::Impl::take_terminal() {
    const termios mode = raw_mode(saved);
    // TCSANOW, not TCSAFLUSH: keys typed while the program started are kept.
    if (::tcsetattr(fds.in, TCSANOW, &mode) != 0) return;
    raw = true;
    arm_crash_leave();
    arm_crash_restore(screen.fd, saved);
    std::string out(kEnterAlternateScreen);
    out += kMouseReportsOn;
    if (keyboard_protocol) out += kPushKeyboard;
    write_all(screen, out, OnEndSignal::go_on, Clock::now() + kRestoreDeadline);
}

void TerminalSession::Impl::give_back_terminal() {
    if (!raw) return;
    disarm_crash_restore();
    raw = false;
    const std::string out = leave_bytes(sizer.on_leave(size));
    // A terminal that takes no bytes gets its modes back all the same.
    write_all(screen, out, OnEndSignal::go_on, leave_by.value_or(Clock::now() + kRestoreDeadline));
    ::tcsetattr(fds.in, TCSANOW, &saved);
}

// The terminal as it was found, the process stopped; on SIGCONT the terminal is taken again
// and repainted, and the edit goes on where it was.
void TerminalSession::Impl::suspend() {
    give_back_terminal();
    // An orphaned group is not stopped, since nobody could continue it: the edit goes on.
    stop_group(SIGTSTP);
    resume();
}

void TerminalSession::Impl::resume() {
    // Continued in the background (bg): the terminal is not ours to draw on yet.
    wait_for_foreground();
    // A signal that came while stopped ends the program, with the terminal as it is now.
    if (pending.end_signal != 0) return;
    // The modes as they are now are the ones to give back (stty while stopped is kept).
    if (!raw) ::tcgetattr(fds.in, &saved);
    take_terminal();
    read_size();
    renderer.invalidate();
}

// ---------------------------------------------------------------------------------------------
// The signals taken

void TerminalSession::Impl::take_signals() {
    signalfd_siginfo info{};
    while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        pending.note(static_cast<int>(info.ssi_signo));
    }
}

// Everything the signals and Ctrl-Z asked for since the last look.
void TerminalSession::Impl::act_on_signals() {
    throw_if_ending();
    if (pending.suspend_asked) {
        pending.suspend_asked = false;
        pending.continued = false;
        suspend();
    } else if (pending.continued) {
        // After a stop the session did not ask for (SIGSTOP), or a SIGCONT from outside: the
        // terminal may have been changed meanwhile.
        pending.continued = false;
        resume();
    }
    throw_if_ending();
    if (pending.resized) {
        pending.resized = false;
        read_size();
        renderer.invalidate();
    }
}

void TerminalSession::Impl::throw_if_ending() {
    if (const int sig = pending.take_end(); sig != 0) throw Terminated(sig);
}

// ---------------------------------------------------------------------------------------------
// Keys

int TerminalSession::Impl::read_key(const VirtualScreen& frame, LoneEscape escape) {
    // With the keyboard protocol the Escape key is a sequence of its own: a lone ESC can only
    // be the start of one, split in transit.
    if (keyboard_protocol) escape = LoneEscape::kWaits;
    for (;;) {
        act_on_signals();
        if (const std::optional<int> key = decoder.next()) {
            if (*key == kCtrlC && !(pass_ctrl_c && drawing)) throw Interrupted();
            // Ctrl-L reaches no screen, at the terminal or in a key script: the next frame is
            // drawn whole, from a cleared screen.
            if (*key == kRepaintKey) {
                renderer.invalidate();
                continue;
            }
            // In a key script byte 26 is a key like any other.
            if (*key == kSuspendKey && drawing) {
                pending.suspend_asked = true;
                continue;
            }
            return *key;
        }
        if (input_ended) throw InputEnded();
        // Keys already typed are taken before drawing: a frame they would change at once is
        // never sent.
        Wake wake = wait(0);
        if (wake == Wake::timeout) {
            // About to wait: what the screens wrote through standard output goes out now.
            flush_texts(OnEndSignal::give_up);
            if (raw) draw(frame);
            const auto timeout =
                decoder.waiting() ? static_cast<int>(decoder.wait_time(escape).count()) : -1;
            wake = wait(timeout);
        }
        switch (wake) {
            case Wake::input:
                if (!read_input()) throw Terminated(SIGHUP);
                take_keyboard_answer();
                break;
            case Wake::timeout:
                decoder.expire(escape);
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

TerminalSession::Impl::Wake TerminalSession::Impl::wait(int timeout_ms) {
    // A signal taken while a frame was written is acted on before the wait.
    if (pending.any()) return Wake::signal;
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
    if (n < 0 && errno == EIO && drawing && !in_foreground()) {
        // Put in the background: the terminal is taken again once the job is in front.
        pending.continued = true;
        return true;
    }
    if (drawing) return false;  // the terminal hung up
    // The key script ended (or cannot be read any further): what is held is still delivered.
    decoder.finish();
    input_ended = true;
    return true;
}

// The first answer to the keyboard query: the protocol's flags turn its keys on, the device
// attributes alone say the terminal has none.
void TerminalSession::Impl::take_keyboard_answer() {
    if (!asking_keyboard || decoder.first_answer() == QueryAnswer::kNone) return;
    asking_keyboard = false;
    if (decoder.first_answer() != QueryAnswer::kKeyboardFlags) return;
    keyboard_protocol = true;
    arm_crash_leave();
    if (raw) write_all(screen, kPushKeyboard, OnEndSignal::give_up);
}

// ---------------------------------------------------------------------------------------------
// Frames and the window's size

void TerminalSession::Impl::draw(const VirtualScreen& frame) {
    fit_window(frame);
    std::string& out = frame_bytes;
    out.clear();
    renderer.render(frame, size, out);
    if (out.empty()) return;
    if (!write_all(screen, out, OnEndSignal::give_up)) {
        // Part of the frame may be missing: the next one repaints everything.
        renderer.invalidate();
        throw_if_ending();
        throw Terminated(SIGHUP);
    }
}

void TerminalSession::Impl::fit_window(const VirtualScreen& frame) {
    const std::optional<TerminalSize> request = sizer.before_frame(frame.height(), size);
    arm_crash_leave();
    if (!request) return;
    // Nothing waits for the terminal to follow: a terminal that refuses window operations
    // never answers. The frame is drawn for the size it has now, and the resize, when it
    // comes, is taken as every SIGWINCH is (the whole frame is drawn again).
    write_all(screen, window_size_request(*request), OnEndSignal::give_up);
}

void TerminalSession::Impl::read_size() {
    winsize ws{};
    if (::ioctl(screen.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size = {ws.ws_col, ws.ws_row};
    } else {
        size = {};  // not known: the renderer takes the frame to fit
    }
    arm_crash_leave();
}

// What the crash handler sends follows what the way out would send now: mouse reports off, and
// the window's old size too, once the map's request was followed.
void TerminalSession::Impl::arm_crash_leave() {
    WindowSizer leaving = sizer;  // a copy: asking it changes nothing here
    set_crash_bytes(leave_bytes(leaving.on_leave(size)));
}

std::string TerminalSession::Impl::leave_bytes(const std::optional<TerminalSize>& old_size) const {
    // Mouse reports off; the keyboard protocol's keys are popped while the alternate screen, whose stack they
    // are on, still shows.
    std::string out(kMouseReportsOff);
    if (keyboard_protocol) out += kPopKeyboard;
    if (old_size) out += window_size_request(*old_size);
    out += kLeaveTerminal;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool TerminalSession::Impl::write_all(const Sink& sink, std::string_view data, OnEndSignal on_end,
                                      std::optional<Clock::time_point> deadline) {
    // The session's own terminal descriptor does not block: it says EAGAIN when full. Any
    // other may, so it is written only when poll() finds room, a pipe's atomic size at a time.
    const int fd = sink.fd;
    write_error = 0;
    bool room = !sink.may_block;
    while (!data.empty()) {
        if (room) {
            const std::size_t chunk =
                sink.may_block ? std::min(data.size(), kAtomicWrite) : data.size();
            const ssize_t n = ::write(fd, data.data(), chunk);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                room = !sink.may_block;
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                write_error = n == 0 ? EIO : errno;
                return false;
            }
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
        if (n < 0 && errno != EINTR) {
            write_error = errno;
            return false;
        }
        if (watch && (p[1].revents & POLLIN) != 0) {
            take_signals();
            if (pending.end_signal != 0) return false;
        }
        // On an error or a hang-up the write says which (EPIPE, EIO).
        room = (p[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return true;
}

void TerminalSession::Impl::add_text(std::string_view text) {
    held_texts.add(text, [this](std::string_view data) {
        write_all(texts, data, OnEndSignal::give_up);
        return write_error;
    });
}

void TerminalSession::Impl::flush_texts(OnEndSignal on_end,
                                        std::optional<Clock::time_point> deadline) {
    held_texts.flush([&](std::string_view data) {
        write_all(texts, data, on_end, deadline);
        return write_error;
    });
}

void TerminalSession::Impl::report(std::string_view message) {
    // On the terminal drawn on, through the session's descriptor, so that one that takes no
    // bytes cannot hold the way out past its deadline.
    const Sink& sink = drawing && same_terminal(2, screen.fd) ? screen : errors;
    write_all(sink, message, OnEndSignal::go_on,
              leave_by.value_or(Clock::now() + kRestoreDeadline));
}

// ---------------------------------------------------------------------------------------------
// The session as the program sees it

TerminalSession::TerminalSession(const TerminalFds& fds, const TerminalOptions& options)
    : impl_(std::make_unique<Impl>(fds, options)) {}

TerminalSession::~TerminalSession() = default;

KeySource& TerminalSession::keys() {
    return *impl_;
}

VirtualConsole::StdoutSink TerminalSession::stdout_sink() {
    if (impl_->fds.text_is_screen) return {};
    return [impl = impl_.get()](std::string_view text) { impl->add_text(text); };
}

std::optional<std::string> TerminalSession::flush_stdout(bool ending_by_signal) {
    if (ending_by_signal) {
        // A reader that takes nothing holds the end only until the deadline of the way out.
        impl_->flush_texts(Impl::OnEndSignal::go_on,
                           impl_->leave_by.value_or(Clock::now() + kRestoreDeadline));
    } else {
        impl_->flush_texts(Impl::OnEndSignal::give_up);
    }
    return impl_->held_texts.untold_failure();
}

void TerminalSession::restore() {
    impl_->restore();
}

void TerminalSession::pass_ctrl_c() {
    impl_->pass_ctrl_c = true;
}

void TerminalSession::report(std::string_view message) {
    impl_->report(message);
}

}  // namespace tessaly
