// The terminal session on a real pseudo-terminal: a forked child opens a TerminalSession and
// reports the keys it gets; the test plays the terminal on the master side, stops the child in
// each way there is, and looks at the terminal afterwards.

#include "console/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/key_source.hpp"
#include "console/keys.hpp"
#include "console/mouse_report.hpp"
#include "console/render.hpp"
#include "console/screen.hpp"
#include "console/signals.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

constexpr int kExitInterrupted = 130;
constexpr int kExitInputEnded = 1;
constexpr int kExitSaved = 0;

// The environment, as the session reads it, and what it makes of it.
TEST(TerminalOptions, FromTheEnvironment) {
    struct Case {
        const char* name;
        TerminalEnvironment env;
        bool full_screen, truecolour, bright_by_bold, erase_in_background, may_resize;
        const char* described;
    };
    const Case cases[] = {
        {"xterm",
         {"xterm-256color", "", "", ""},
         true,
         false,
         false,
         true,
         true,
         "TERM=xterm-256color"},
        {"xterm, 24-bit",
         {"xterm", "truecolor", "", ""},
         true,
         true,
         false,
         true,
         true,
         "TERM=xterm"},
        {"24bit", {"xterm", "24bit", "", ""}, true, true, false, true, true, "TERM=xterm"},
        {"other COLORTERM", {"xterm", "yes", "", ""}, true, false, false, true, true, "TERM=xterm"},
        {"Linux console", {"linux", "", "", ""}, true, false, true, true, false, "TERM=linux"},
        {"Linux console, 16 colours",
         {"linux-16color", "", "", ""},
         true,
         false,
         true,
         true,
         false,
         "TERM=linux-16color"},
        {"inside tmux",
         {"xterm", "", "/tmp/tmux-0/default,1,0", ""},
         true,
         false,
         false,
         true,
         false,
         "TERM=xterm"},
        {"tmux's own TERM",
         {"tmux-256color", "", "", ""},
         true,
         false,
         false,
         true,
         false,
         "TERM=tmux-256color"},
        {"inside screen",
         {"xterm", "", "", "1234.pts-0.host"},
         true,
         false,
         false,
         false,
         false,
         "TERM=xterm"},
        {"screen's TERM", {"screen", "", "", ""}, true, false, false, true, false, "TERM=screen"},
        {"screen inside tmux",
         {"screen", "", "/tmp/tmux", "1.x"},
         true,
         false,
         false,
         true,
         false,
         "TERM=screen"},
        {"dumb", {"dumb", "", "", ""}, false, false, false, true, false, "TERM=dumb"},
        {"empty", {"", "", "", ""}, false, false, false, true, false, "TERM="},
        {"not set", {std::nullopt, "", "", ""}, false, false, false, true, false, "TERM not set"},
    };
    for (const Case& c : cases) {
        const TerminalOptions o = terminal_options(c.env);
        EXPECT_EQ(o.full_screen, c.full_screen) << c.name;
        EXPECT_EQ(o.render.colours == ColourForm::truecolour, c.truecolour) << c.name;
        EXPECT_EQ(o.render.colours == ColourForm::ansi_bright_by_bold, c.bright_by_bold) << c.name;
        EXPECT_EQ(o.render.erase_in_background, c.erase_in_background) << c.name;
        EXPECT_EQ(o.may_resize, c.may_resize) << c.name;
        EXPECT_EQ(describe_term(c.env), c.described) << c.name;
    }
    // Rows that move are scrolled on the terminals that can (tmux among them), never on a
    // dumb one.
    EXPECT_TRUE(terminal_options({"xterm-256color", "", "", ""}).render.scroll_region);
    EXPECT_TRUE(terminal_options({"screen", "", "/tmp/tmux", "1.x"}).render.scroll_region);
    EXPECT_FALSE(terminal_options({"dumb", "", "", ""}).render.scroll_region);
}

// The 50-row request over a run of frames: (frame rows, terminal size) -> the size asked.
TEST(TerminalOptions, WindowSizeAskedAndGivenBack) {
    struct Step {
        int frame_rows;  // 0: the terminal is given back
        TerminalSize now;
        std::optional<TerminalSize> asked;
    };
    struct Case {
        const char* name;
        bool may_resize;
        std::vector<Step> steps;
    };
    const TerminalSize small{80, 24}, tall{80, 50}, wide{120, 24};
    const Case cases[] = {
        {"followed, then given back",
         true,
         {{25, small, {}}, {50, small, tall}, {50, tall, {}}, {25, tall, small}, {25, small, {}}}},
        {"a wide window keeps its width", true, {{50, wide, TerminalSize{120, 50}}}},
        {"already 50 rows", true, {{50, tall, {}}, {25, tall, {}}}},
        {"never followed: not asked again",
         true,
         {{50, small, tall}, {25, small, {}}, {50, small, {}}, {25, small, {}}}},
        {"size not known", true, {{50, {}, {}}}},
        {"may not resize", false, {{50, small, {}}, {25, small, {}}}},
        {"given back on the way out", true, {{50, small, tall}, {0, tall, small}}},
        {"on the way out, asked again after",
         true,
         {{50, small, tall}, {0, tall, small}, {50, small, tall}}},
        {"on the way out before it followed", true, {{50, small, tall}, {0, small, {}}}},
    };
    for (const Case& c : cases) {
        WindowSizer sizer(c.may_resize);
        int i = 0;
        for (const Step& step : c.steps) {
            const std::optional<TerminalSize> asked =
                step.frame_rows == 0 ? sizer.on_leave(step.now)
                                     : sizer.before_frame(step.frame_rows, step.now);
            EXPECT_EQ(asked, step.asked) << c.name << ", step " << i;
            ++i;
        }
    }
    EXPECT_EQ(window_size_request({80, 50}), "\x1b[8;50;80t");
    EXPECT_EQ(window_size_request({132, 24}), "\x1b[8;24;132t");
}

// What a session's pending signals ask for, in words: "" when nothing.
std::string asked_of(const PendingSignals& p) {
    std::string out;
    if (p.end_signal != 0) out += std::string(" end by ") + sigabbrev_np(p.end_signal);
    if (p.resized) out += " resize";
    if (p.suspend_asked) out += " stop";
    if (p.continued) out += " continue";
    return out.empty() ? out : out.substr(1);
}

// The signals a session takes, in the order they came -> what it then acts on.
TEST(PendingSignals, KeepWhatEachAsksAndTheFirstThatEnds) {
    struct Case {
        std::vector<int> taken;
        const char* asked;
    };
    const Case cases[] = {
        {{}, ""},
        {{SIGWINCH, SIGWINCH}, "resize"},
        {{SIGTSTP, SIGCONT}, "stop continue"},
        {{SIGTTIN, SIGTTOU}, ""},  // only sent to a job in the background
        {{SIGHUP, SIGTERM, SIGRTMIN}, "end by HUP"},
        {{SIGWINCH, SIGUSR1, SIGTSTP, SIGINT}, "end by USR1 resize stop"},
    };
    for (const Case& c : cases) {
        PendingSignals pending;
        for (int sig : c.taken) pending.note(sig);
        const std::string asked = asked_of(pending);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(pending.any(), !asked.empty()) << c.asked;
        const int ending = pending.end_signal;
        EXPECT_EQ(pending.take_end(), ending) << c.asked;
        EXPECT_EQ(pending.take_end(), 0) << c.asked;
        // Once taken, a later signal that ends the program is the one kept.
        pending.note(SIGQUIT);
        EXPECT_EQ(pending.end_signal, SIGQUIT) << c.asked;
    }
}

// Which fault signals a save may hold: only those another process sent.
TEST(FaultSignals, HeldOnlyWhenAnotherProcessSentThem) {
    const pid_t self = 1234;
    const struct {
        const char* how;
        int code;
        pid_t sender;
        bool held;
    } cases[] = {
        {"kill from another process", SI_USER, 99, true},
        {"sigqueue from another process", SI_QUEUE, 99, true},
        {"tgkill from another process", SI_TKILL, 99, true},
        {"kill from another pid namespace", SI_USER, 0, true},
        {"its own abort()", SI_TKILL, self, false},
        {"its own kill()", SI_USER, self, false},
        {"a bad address", SEGV_MAPERR, 0, false},
        {"a write to read-only memory", SEGV_ACCERR, 0, false},
        {"a misaligned access", BUS_ADRALN, 0, false},
        {"a division by zero", FPE_INTDIV, 0, false},
        {"an illegal opcode", ILL_ILLOPC, 0, false},
        {"the kernel itself", SI_KERNEL, 0, false},
        {"a timer", SI_TIMER, 99, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent_by_another_process(c.code, c.sender, self), c.held) << c.how;
    }
}

// A child holds its signals as a save does; the test sends it one meanwhile, then lets it go
// on, and sees how it ended and what its release() said.
struct HoldCase {
    const char* name;
    int sent;            // by the test while the child holds (0: none)
    char during;         // what the child does while holding: 'w' waits, 'a' aborts,
                         // 's' faults (a write through a null pointer)
    int ended_by;        // the signal that ends the child; 0: it exits with release()'s
    int released;        // what release() said, for a child that exits
    bool stops = false;  // the child stops after release(), not before
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class HoldDuringSave : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldDuringSave, HoldsWhatMayWait) {
    const HoldCase& c = GetParam();
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own whose parent is in another (so that a stop is not discarded),
        // with no terminal on its standard descriptors: in the background of none.
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        set_process_signals();
        char byte = 0;
        SignalHold hold;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(90);
        if (c.during == 'a') std::abort();
        if (c.during == 's') *static_cast<volatile int*>(nullptr) = 1;
        // The child read the byte, so it was not stopped before the end of its hold.
        if (::write(ready[1], &byte, 1) != 1) ::_exit(91);
        const int released = hold.release();
        ::_exit(released);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    if (c.sent != 0) {
        ASSERT_EQ(::kill(child, c.sent), 0);
    }
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    if (c.stops) {
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "stopped before the end of the hold";
        ASSERT_TRUE(WIFSTOPPED(status)) << status;
        ASSERT_EQ(::kill(child, SIGCONT), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    if (c.ended_by != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ended_by) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.released) << status;
    }
    ::close(ready[0]);
    ::close(go[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, HoldDuringSave,
                         ::testing::Values(HoldCase{"nothing", 0, 'w', 0, 0},
                                           HoldCase{"sigterm", SIGTERM, 'w', 0, SIGTERM},
                                           HoldCase{"sigsegv_sent", SIGSEGV, 'w', 0, SIGSEGV},
                                           HoldCase{"sigabrt_sent", SIGABRT, 'w', 0, SIGABRT},
                                           HoldCase{"sigbus_sent", SIGBUS, 'w', 0, SIGBUS},
                                           HoldCase{"own_abort", 0, 'a', SIGABRT, 0},
                                           HoldCase{"own_fault", 0, 's', SIGSEGV, 0},
                                           HoldCase{"sigtstp", SIGTSTP, 'w', 0, 0, true},
                                           HoldCase{"sigttou_in_no_background", SIGTTOU, 'w', 0, 0},
                                           HoldCase{"sigttin_in_no_background", SIGTTIN, 'w', 0,
                                                    0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output's texts: written in pieces, and after a failure never again.
TEST(HeldOutput, WritesInPiecesAndStopsAfterAFailure) {
    std::vector<std::string> writes;
    int error = 0;
    const auto write = [&](std::string_view data) {
        writes.emplace_back(data);
        return error;
    };
    HeldOutput held;
    held.flush(write);
    EXPECT_TRUE(writes.empty()) << "nothing held, nothing written";
    const std::string line(1000, 'x');
    for (std::size_t i = 0; i < HeldOutput::kPiece / line.size(); ++i) held.add(line, write);
    EXPECT_TRUE(writes.empty()) << "less than a piece is held";
    held.add(line, write);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size(), (HeldOutput::kPiece / line.size() + 1) * line.size());
    held.add("tail", write);
    held.flush(write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], "tail");
    EXPECT_EQ(held.untold_failure(), std::nullopt);

    error = EPIPE;
    held.add("lost", write);
    held.flush(write);
    ASSERT_EQ(writes.size(), 3u);
    error = 0;
    held.add("never written", write);
    held.flush(write);
    EXPECT_EQ(writes.size(), 3u);
    EXPECT_EQ(held.untold_failure(), std::string(std::strerror(EPIPE)));
    EXPECT_EQ(held.untold_failure(), std::nullopt) << "told once";
}

// The child: a session over a small screen. It writes every key code it gets to `report`;
// "m" and "n" switch to 50 rows (drawn to the last) and back to 25, "o" writes through standard
// output, "s" holds the signals as a save does (it reports -1, then waits for the go byte)
// and ends the run after the hold, as F10 does. It ends as the editor does: restore, then the exit
// status or the signal again.
[[noreturn]] void session_child(int go, int report) {
    set_process_signals();  // as the program does first
    char byte = 0;
    if (go >= 0 && ::read(go, &byte, 1) != 1) ::_exit(90);
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    try {
        TerminalSession session(find_terminal(), terminal_options(current_environment()));
        VirtualScreen screen;
        VirtualConsole con(screen, session.keys(), session.stdout_sink());
        const auto paint = [&](const char* text) {
            con.textbackground(1);
            con.clrscr();
            con.cprintf(text);
            con.setcursortype(0);
        };
        paint("READY");
        try {
            for (;;) {
                const int key = session.keys().next_key(screen);
                if (::write(report, &key, sizeof key) != sizeof key) ::_exit(91);
                if (key == 'm') {
                    con.textmode(kMode80x50);
                    paint("MAP");
                    // Something on the last row: a shorter terminal cannot show it all.
                    con.gotoxy(1, 50);
                    con.cprintf("END");
                } else if (key == 'n') {
                    con.textmode(kMode80x25);
                    paint("LIST");
                } else if (key == 'o') {
                    con.cout("hello");
                } else if (key == 's') {
                    SignalHold hold;
                    const int holding = -1;
                    if (::write(report, &holding, sizeof holding) != sizeof holding) ::_exit(91);
                    if (::read(go, &byte, 1) != 1) ::_exit(90);
                    const int ending = hold.release();
                    session.restore();
                    ::_exit(ending == 0 ? kExitSaved : 92);
                }
            }
        } catch (const Interrupted&) {
            session.restore();
            session.flush_stdout();
            ::_exit(kExitInterrupted);
        } catch (const InputEnded&) {
            session.restore();
            session.flush_stdout();
            ::_exit(kExitInputEnded);
        } catch (const Terminated& t) {
            session.restore();
            session.flush_stdout(true);
            end_by_signal(t.signal);
        }
    } catch (...) {
        ::_exit(93);
    }
}

struct ChildSetup {
    const char* term = "xterm-256color";
    bool pty = true;
    int stdin_fd = -1;   // else the pty
    int stdout_fd = -1;  // else the pty
    // The child runs as a job of job_shell, in a process group of its own, in the foreground
    // or the background, so that it can be stopped and continued as a shell's job is.
    bool job = false;
    bool in_background = false;
};

// Commands to job_shell.
constexpr char kForeground = 'f';    // fg: the job gets the terminal and SIGCONT
constexpr char kBackground = 'b';    // bg: SIGCONT only
constexpr char kTakeTerminal = 't';  // the shell takes the terminal back, as after a stop

// The session leader on the pty when the child runs as a job: a small shell that starts it,
// reports its pid and then every change of its state (stopped, continued, ended) as wait
// statuses on `events`, and acts on the test's commands until they end.
[[noreturn]] void job_shell(pid_t job, bool in_background, int commands, int events) {
    ::signal(SIGTTOU, SIG_IGN);  // it sets the terminal's group while not in front
    ::setpgid(job, job);
    if (!in_background) ::tcsetpgrp(0, job);
    if (::write(events, &job, sizeof job) != sizeof job) ::_exit(94);
    for (;;) {
        pollfd p{commands, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1) {
            char command = 0;
            if (::read(commands, &command, 1) != 1) {
                ::kill(job, SIGKILL);
                ::_exit(0);
            }
            if (command == kForeground) ::tcsetpgrp(0, job);
            if (command == kTakeTerminal) ::tcsetpgrp(0, ::getpgrp());
            if (command == kForeground || command == kBackground) ::kill(-job, SIGCONT);
        }
        int status = 0;
        while (::waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED) > 0) {
            if (::write(events, &status, sizeof status) != sizeof status) ::_exit(95);
        }
    }
}

class Child {
  public:
    explicit Child(const ChildSetup& setup) {
        int go_pipe[2], report_pipe[2], command_pipe[2], event_pipe[2];
        if (::pipe(go_pipe) != 0 || ::pipe(report_pipe) != 0 || ::pipe(command_pipe) != 0 ||
            ::pipe(event_pipe) != 0) {
            return;
        }
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = setup.pty ? ::forkpty(&master_, nullptr, nullptr, &size) : ::fork();
        if (pid_ == 0) {
            ::close(go_pipe[1]);
            ::close(report_pipe[0]);
            ::close(command_pipe[1]);
            ::close(event_pipe[0]);
            if (setup.stdin_fd >= 0) ::dup2(setup.stdin_fd, 0);
            if (setup.stdout_fd >= 0) ::dup2(setup.stdout_fd, 1);
            // The test's other pipe ends must not stay open here, or input never ends.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != go_pipe[0] && fd != report_pipe[1] && fd != command_pipe[0] &&
                    fd != event_pipe[1]) {
                    ::close(fd);
                }
            }
            ::setenv("TERM", setup.term, 1);
            ::unsetenv("TMUX");
            ::unsetenv("STY");
            ::unsetenv("COLORTERM");
            if (setup.job) {
                const pid_t job = ::fork();
                if (job > 0) {
                    ::close(go_pipe[0]);
                    ::close(report_pipe[1]);
                    job_shell(job, setup.in_background, command_pipe[0], event_pipe[1]);
                }
                ::setpgid(0, 0);
            }
            ::close(command_pipe[0]);
            ::close(event_pipe[1]);
            session_child(go_pipe[0], report_pipe[1]);
        }
        ::close(go_pipe[0]);
        ::close(report_pipe[1]);
        ::close(command_pipe[0]);
        ::close(event_pipe[1]);
        go_ = go_pipe[1];
        report_ = report_pipe[0];
        commands_ = command_pipe[1];
        events_ = event_pipe[0];
        if (setup.job) {
            pid_t job = -1;
            pollfd p{events_, POLLIN, 0};
            if (::poll(&p, 1, 5000) == 1 && ::read(events_, &job, sizeof job) == sizeof job) {
                job_ = job;
            }
        }
        if (master_ >= 0) {
            // Held open by the test, so that the terminal's mode outlives the child.
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
            ::tcgetattr(slave_, &original_);
        }
    }

    ~Child() {
        if (job_ > 0 && !status_) ::kill(job_, SIGKILL);
        if (commands_ >= 0) ::close(commands_);  // ends the shell
        if (pid_ > 0 && (job_ > 0 || !status_)) {
            if (job_ < 0) ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, go_, report_, events_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    bool started() const { return pid_ > 0 && (master_ >= 0 || slave_ < 0); }
    bool job_started() const { return started() && job_ > 0; }
    void command(char c) { EXPECT_EQ(::write(commands_, &c, 1), 1); }
    // The job's next change of state, read while the terminal's output is read on.
    std::optional<int> next_event() {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{events_, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) {
                int status = 0;
                if (::read(events_, &status, sizeof status) != sizeof status) return std::nullopt;
                return status;
            }
            read_some(0);
        }
        return std::nullopt;
    }
    void go() {
        const char byte = 1;
        EXPECT_EQ(::write(go_, &byte, 1), 1);
    }
    void type(std::string_view bytes) {
        EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    }

    // Reads the terminal's output until `marker` has come after `from`; true if it did.
    bool read_until(std::string_view marker, std::size_t from = 0) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (output_.find(marker, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (!read_some(100)) continue;
        }
        return true;
    }
    // Everything the terminal still gets within a short while.
    void drain() {
        while (read_some(200)) {
        }
    }

    std::optional<int> next_report(int timeout_ms = 5000) {
        pollfd p{report_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        int key = 0;
        if (::read(report_, &key, sizeof key) != sizeof key) return std::nullopt;
        return key;
    }

    // The child's end, within 5 s (else it is killed); the terminal's output is read
    // meanwhile unless `reading` is off (a terminal nobody reads).
    int wait(bool reading = true) {
        if (!status_ && job_ > 0) {
            for (;;) {
                const std::optional<int> event = next_event();
                if (!event) {
                    ::kill(job_, SIGKILL);
                    status_ = -1;
                    break;
                }
                if (WIFEXITED(*event) || WIFSIGNALED(*event)) {
                    status_ = *event;
                    break;
                }
            }
        }
        if (!status_) {
            const auto until = std::chrono::steady_clock::now() + 5s;
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                if (master_ >= 0 && reading) {
                    read_some(10);
                } else {
                    ::usleep(10'000);
                }
            }
            status_ = status;
        }
        if (master_ >= 0) drain();
        return *status_;
    }

    int suspend_output() const { return ::tcflow(slave_, TCOOFF); }

    termios mode() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }
    const termios& original_mode() const { return original_; }
    pid_t pid() const { return job_ > 0 ? job_ : pid_; }
    const std::string& output() const { return output_; }

  private:
    bool read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    pid_t job_ = -1;  // the child as a job of pid_, the shell
    int master_ = -1, slave_ = -1, go_ = -1, report_ = -1, commands_ = -1, events_ = -1;
    termios original_{};
    std::string output_;
    std::optional<int> status_;
};

bool cooked(const termios& t) {
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0 && (t.c_lflag & ISIG) != 0 &&
           (t.c_iflag & ICRNL) != 0 && (t.c_oflag & OPOST) != 0;
}

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Starts a child on a pty and waits for its first frame.
void start(Child& child) {
    ASSERT_TRUE(child.started());
    child.go();
    ASSERT_TRUE(child.read_until("READY")) << child.output();
    const termios raw = child.mode();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(child.output().find(kEnterAlternateScreen), std::string::npos);
    // Mouse reports with the alternate screen.
    EXPECT_NE(child.output().find(std::string(kEnterAlternateScreen) + std::string(kMouseReportsOn)),
              std::string::npos);
}

// Mouse reports were turned off after they were last turned on, before the leave sequence.
bool mouse_off_before_leaving(const std::string& out) {
    const std::size_t off = out.rfind(kMouseReportsOff);
    const std::size_t on = out.rfind(kMouseReportsOn);
    return off != std::string::npos && (on == std::string::npos || on < off) &&
           out.find(kLeaveTerminal, off) != std::string::npos;
}

// The terminal as it was before, and the output ending in the leave sequence.
void expect_restored(const Child& child) {
    const termios now = child.mode();
    EXPECT_TRUE(cooked(now));
    EXPECT_EQ(now.c_lflag, child.original_mode().c_lflag);
    EXPECT_EQ(now.c_iflag, child.original_mode().c_iflag);
    EXPECT_EQ(now.c_oflag, child.original_mode().c_oflag);
    EXPECT_TRUE(ends_with(child.output(), kLeaveTerminal)) << child.output();
    EXPECT_TRUE(mouse_off_before_leaving(child.output())) << child.output();
}

// Ctrl-C ends the child with the terminal as it was.
void end_by_ctrl_c(Child& child) {
    child.type("\x03");
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitInterrupted) << status;
    expect_restored(child);
}

struct StopCase {
    std::string name;
    int signal;                      // sent with kill, or 0 for the Ctrl-C byte
    bool in_map;                     // while the map shows, the window grown to 50 rows
    bool keyboard_protocol = false;  // the terminal answered that it has the protocol
};

// Answers the keyboard query as a terminal with the protocol does (its flags, then its device
// attributes), and waits for the protocol's keys to be pushed.
void answer_keyboard_query(Child& child) {
    ASSERT_TRUE(child.read_until(kQueryKeyboard)) << child.output();
    const std::size_t from = child.output().size();
    child.type("\x1b[?0u\x1b[?62;22c");
    ASSERT_TRUE(child.read_until(kPushKeyboard, from)) << child.output().substr(from);
}

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// Shows the map, with the window grown to 50 rows as an xterm would. The rows that fit are
// drawn before the window grows; its last row shows once the resize was taken.
void show_map(Child& child) {
    child.type("m");
    ASSERT_TRUE(child.read_until("\x1b[8;50;80t")) << child.output();
    child.resize(80, 50);
    ASSERT_TRUE(child.read_until("END", child.output().find("\x1b[8;50;80t")));
}

class TerminalStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(TerminalStop, TerminalComesBackCooked) {
    const StopCase& c = GetParam();
    Child child(ChildSetup{});
    start(child);
    if (c.keyboard_protocol) answer_keyboard_query(child);
    if (c.in_map) show_map(child);
    if (c.signal == 0) {
        child.type("\x03");
    } else {
        ASSERT_EQ(::kill(child.pid(), c.signal), 0);
    }
    const int status = child.wait();
    if (c.signal == 0) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kExitInterrupted);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    expect_restored(child);
    if (c.in_map) {
        // The window gets its old size back first, from the crash handler too.
        const std::string tail = std::string("\x1b[8;24;80t") + std::string(kLeaveTerminal);
        EXPECT_TRUE(ends_with(child.output(), tail)) << child.output();
    }
    // The protocol's keys are popped before the alternate screen is left, on every way out,
    // and only where they were pushed.
    const std::string tail =
        std::string(kPopKeyboard) + (c.in_map ? "\x1b[8;24;80t" : "") + std::string(kLeaveTerminal);
    EXPECT_EQ(ends_with(child.output(), tail), c.keyboard_protocol) << child.output();
}

// Every signal whose default action ends the program, on the civ screen and on the map.
std::vector<StopCase> stop_cases() {
    std::vector<StopCase> cases = {{"ctrl_c", 0, false}};
    const std::pair<const char*, int> signals[] = {
        {"crash_segv", SIGSEGV},  {"crash_abrt", SIGABRT}, {"crash_bus", SIGBUS},
        {"crash_fpe", SIGFPE},    {"crash_ill", SIGILL},   {"sigterm", SIGTERM},
        {"sighup", SIGHUP},       {"sigint", SIGINT},      {"sigquit", SIGQUIT},
        {"sigusr1", SIGUSR1},     {"sigusr2", SIGUSR2},    {"sigalrm", SIGALRM},
        {"sigvtalrm", SIGVTALRM}, {"sigprof", SIGPROF},    {"sigxcpu", SIGXCPU},
        {"sigtrap", SIGTRAP},     {"sigsys", SIGSYS},      {"sigpwr", SIGPWR},
        {"sigstkflt", SIGSTKFLT}, {"sigio", SIGIO},        {"sigrtmin", SIGRTMIN},
        {"sigrtmax", SIGRTMAX},
    };
    for (const auto& [name, sig] : signals) {
        cases.push_back({name, sig, false});
        cases.push_back({std::string(name) + "_in_map", sig, true});
    }
    // With the keyboard protocol: the exit, a crash of each kind the handler sees, and the
    // signals a user sends most.
    for (const auto& [name, sig] : {std::pair<const char*, int>{"ctrl_c", 0},
                                    {"crash_segv", SIGSEGV},
                                    {"crash_abrt", SIGABRT},
                                    {"sigterm", SIGTERM},
                                    {"sighup", SIGHUP}}) {
        cases.push_back({std::string(name) + "_keyboard_protocol", sig, false, true});
        cases.push_back({std::string(name) + "_in_map_keyboard_protocol", sig, true, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalStop, ::testing::ValuesIn(stop_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Terminal, KeysTypedBeforeTheStartAreKept) {
    Child child(ChildSetup{});
    ASSERT_TRUE(child.started());
    child.type("ab");  // into the terminal's line buffer, still in cooked mode
    ::usleep(50'000);
    start(child);
    EXPECT_EQ(child.next_report(), 'a');
    EXPECT_EQ(child.next_report(), 'b');
    child.type("\x1b[B\r");
    EXPECT_EQ(child.next_report(), kDown);
    EXPECT_EQ(child.next_report(), kEnter);
    end_by_ctrl_c(child);
}

// A terminal with the keyboard protocol: its keys pushed once it answered, its Escape a key at
// once, and Ctrl-C in the protocol's form still ends the edit.
TEST(Terminal, KeyboardProtocolWhereTheTerminalHasIt) {
    Child child(ChildSetup{});
    start(child);
    answer_keyboard_query(child);
    // Pushed after the alternate screen was entered, once.
    const std::string& out = child.output();
    EXPECT_LT(out.find(kEnterAlternateScreen), out.find(kPushKeyboard));
    EXPECT_EQ(out.find(kPushKeyboard), out.rfind(kPushKeyboard));
    child.type("\x1b[27u\x1b[97;3u\x1b[57414u");
    EXPECT_EQ(child.next_report(), kEscape);
    EXPECT_EQ(child.next_report(), kAltA);
    EXPECT_EQ(child.next_report(), kEnter);
    child.type("\x1b[99;5u");
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitInterrupted) << status;
    expect_restored(child);
    EXPECT_TRUE(ends_with(child.output(), std::string(kPopKeyboard) + std::string(kLeaveTerminal)));
}

// A terminal without it answers only the device attributes: nothing is pushed, and an answer of
// flags that comes after them is not taken for one.
TEST(Terminal, NoKeyboardProtocolWhereOnlyTheAttributesAreAnswered) {
    Child child(ChildSetup{});
    start(child);
    ASSERT_TRUE(child.read_until(kQueryKeyboard));
    child.type("\x1b[?62;22cx\x1b[?0uy");
    EXPECT_EQ(child.next_report(), 'x');
    EXPECT_EQ(child.next_report(), 'y');
    end_by_ctrl_c(child);
    EXPECT_EQ(child.output().find(kPushKeyboard), std::string::npos);
    EXPECT_EQ(child.output().find(kPopKeyboard), std::string::npos);
}

// The terminals that answer for themselves (tmux, screen) or have no protocol (the Linux
// console) are not asked.
TEST(Terminal, KeyboardQueryOnlyWhereAnAnswerCanCome) {
    for (const char* term : {"linux", "screen-256color", "tmux-256color"}) {
        Child child(ChildSetup{.term = term});
        start(child);
        end_by_ctrl_c(child);
        EXPECT_EQ(child.output().find(kQueryKeyboard), std::string::npos) << term;
    }
}

TEST(Terminal, ResizeRepaintsEverything) {
    Child child(ChildSetup{});
    start(child);
    const std::size_t before = child.output().size();
    child.resize(100, 30);
    // A larger terminal is erased in its own colours, then the frame is drawn again.
    ASSERT_TRUE(child.read_until("\x1b[0m\x1b[2J", before)) << child.output().substr(before);
    ASSERT_TRUE(child.read_until("READY", before));
    child.type("\x03");
    child.wait();
    expect_restored(child);
}

TEST(Terminal, MapAsksForFiftyRowsAndGivesTheSizeBack) {
    Child child(ChildSetup{});
    start(child);
    child.type("m");
    ASSERT_TRUE(child.read_until("\x1b[8;50;80t")) << child.output();
    child.resize(80, 50);  // as the terminal would
    std::size_t from = child.output().find("\x1b[8;50;80t");
    ASSERT_TRUE(child.read_until("END", from));
    child.drain();
    // The last full repaint is of the whole map, without the notice (a slow resize may have
    // shown it for a moment before).
    const std::size_t last_repaint = child.output().rfind("\x1b[2J");
    ASSERT_NE(last_repaint, std::string::npos);
    EXPECT_EQ(child.output().find("too small", last_repaint), std::string::npos);
    EXPECT_NE(child.output().find("MAP", last_repaint), std::string::npos);

    child.type("n");
    ASSERT_TRUE(child.read_until("\x1b[8;24;80t", from)) << child.output().substr(from);
    child.resize(80, 24);
    from = child.output().find("\x1b[8;24;80t", from);
    ASSERT_TRUE(child.read_until("LIST", from));

    // Stopped while the map shows: the old size is asked for on the way out.
    child.type("m");
    ASSERT_TRUE(child.read_until("\x1b[8;50;80t", from));
    from = child.output().find("\x1b[8;50;80t", from);
    child.resize(80, 50);
    ASSERT_TRUE(child.read_until("END", from));
    ::kill(child.pid(), SIGTERM);
    child.wait();
    expect_restored(child);
    const std::string tail = std::string("\x1b[8;24;80t") + std::string(kLeaveTerminal);
    EXPECT_TRUE(ends_with(child.output(), tail)) << child.output();
}

TEST(Terminal, TerminalThatIgnoresTheRequestIsNotAskedAgain) {
    Child child(ChildSetup{});
    start(child);
    child.resize(120, 24);
    ASSERT_TRUE(child.read_until("\x1b[0m\x1b[2J"));  // repainted at the new size
    child.type("m");
    ASSERT_EQ(child.next_report(), 'm');
    // A wider window keeps its width.
    ASSERT_TRUE(child.read_until("\x1b[8;50;120t")) << child.output();
    ASSERT_TRUE(child.read_until("Terminal too small"));
    child.type("n");
    ASSERT_EQ(child.next_report(), 'n');
    // Drawn only once no key waits: a key typed at once would skip the frame.
    ASSERT_TRUE(child.read_until("LIST"));
    child.type("m");
    ASSERT_EQ(child.next_report(), 'm');
    ASSERT_TRUE(child.read_until("MAP", child.output().rfind("LIST"))) << child.output();
    child.drain();
    const std::string& out = child.output();
    EXPECT_EQ(out.find("\x1b[8;"), out.rfind("\x1b[8;")) << "asked more than once";
    child.type("\x03");
    child.wait();
    expect_restored(child);
}

TEST(Terminal, LinuxConsoleGetsTheNoticeInsteadOfAResize) {
    Child child(ChildSetup{.term = "linux"});
    start(child);
    child.type("m");
    ASSERT_TRUE(child.read_until("Terminal too small")) << child.output();
    EXPECT_EQ(child.output().find("\x1b[8;"), std::string::npos);
    child.type("\x03");
    child.wait();
    expect_restored(child);
}

TEST(Terminal, RedirectedStandardOutputGetsTheTextsAndTheScreenStaysOnTheTerminal) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    Child child(ChildSetup{.stdout_fd = out[1]});
    ::close(out[1]);
    start(child);
    child.type("o");
    ASSERT_EQ(child.next_report(), 'o');
    char text[16] = {};
    pollfd p{out[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(::read(out[0], text, sizeof text), 5);
    EXPECT_STREQ(text, "hello");
    child.type("\x03");
    child.wait();
    ::close(out[0]);
    EXPECT_EQ(child.output().find("hello"), std::string::npos);
    expect_restored(child);
}

// Standard input not a terminal: keys from it, nothing drawn, the terminal left alone.
TEST(Terminal, KeyScriptDrawsNothingAndEndsWithTheInput) {
    struct Case {
        std::string script;
        std::vector<int> keys;
        int status;
    };
    const Case cases[] = {
        {"ab\x1b[B\r\n\x1b", {'a', 'b', kDown, kEnter, kEscape}, kExitInputEnded},
        {"a\x03z", {'a'}, kExitInterrupted},
        {std::string("\0\x44o", 3), {kF10, 'o'}, kExitInputEnded},
        // Ctrl-Z is a key like any other in a script; Ctrl-L reaches no screen there either.
        {"a\x1a\x0c"
         "b",
         {'a', 26, 'b'},
         kExitInputEnded},
    };
    for (const Case& c : cases) {
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        Child child(ChildSetup{.stdin_fd = in[0], .stdout_fd = out[1]});
        ::close(in[0]);
        ::close(out[1]);
        ASSERT_TRUE(child.started());
        child.go();
        ASSERT_EQ(::write(in[1], c.script.data(), c.script.size()),
                  static_cast<ssize_t>(c.script.size()));
        ::close(in[1]);
        for (int key : c.keys) EXPECT_EQ(child.next_report(), key) << c.script;
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.script;
        EXPECT_EQ(child.output(), "");  // nothing on the terminal
        EXPECT_TRUE(cooked(child.mode()));
        std::string texts;
        char buffer[64];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            texts.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        EXPECT_EQ(texts, c.keys.back() == 'o' ? "hello" : "") << c.script;
    }
}

TEST(Terminal, KeyScriptStopsOnASignalWhileWaiting) {
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    Child child(ChildSetup{.pty = false, .stdin_fd = in[0]});
    ::close(in[0]);
    ASSERT_TRUE(child.started());
    child.go();
    ASSERT_EQ(::write(in[1], "x", 1), 1);
    EXPECT_EQ(child.next_report(), 'x');
    ::kill(child.pid(), SIGTERM);
    const int status = child.wait();
    ::close(in[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The terminal's mouse reports arrive as mouse keys, also a byte at a time; what gives nothing
// (a release, the right button) is not reported.
TEST(Terminal, MouseReportsAreMouseKeys) {
    Child child(ChildSetup{});
    start(child);
    child.type("\x1b[<0;5;7M\x1b[<0;5;7m\x1b[<2;1;1Mx");
    EXPECT_EQ(child.next_report(), mouse_key({MouseAction::click, 5, 7}));
    EXPECT_EQ(child.next_report(), 'x');
    for (const char c : std::string_view("\x1b[<65;80;25M")) {
        child.type(std::string_view(&c, 1));
        ::usleep(5'000);
    }
    EXPECT_EQ(child.next_report(), mouse_key({MouseAction::wheel_down, 80, 25}));
    end_by_ctrl_c(child);
}

// Ctrl-L: the next frame is the whole screen from a cleared terminal, and no screen sees the key.
TEST(Terminal, CtrlLRepaintsFromAClearedScreen) {
    Child child(ChildSetup{});
    start(child);
    const std::size_t before = child.output().size();
    child.type("\x0c");
    ASSERT_TRUE(child.read_until("\x1b[2J", before)) << child.output().substr(before);
    ASSERT_TRUE(child.read_until("READY", child.output().find("\x1b[2J", before)));
    child.type("x");
    EXPECT_EQ(child.next_report(), 'x');
    end_by_ctrl_c(child);
}

// A terminal that takes no more bytes (its output suspended, as XOFF does) holds neither a
// frame nor the way out: SIGTERM ends the program, with the modes put back.
TEST(Terminal, SigtermEndsTheProgramOnATerminalThatTakesNoBytes) {
    Child child(ChildSetup{});
    start(child);
    ASSERT_EQ(child.suspend_output(), 0);
    // A repaint that cannot be sent. A key that comes with Ctrl-L is taken before the frame:
    // the key that no longer gets through shows that the child is held by the frame.
    bool held = false;
    for (int i = 0; i < 20 && !held; ++i) {
        child.type("\x0c");
        ::usleep(50'000);
        child.type("z");
        held = !child.next_report(300);
    }
    ASSERT_TRUE(held) << "the frame was never held";
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    const int status = child.wait(false);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(cooked(child.mode()));
}

bool stopped_by(const std::optional<int>& event, int sig) {
    return event && WIFSTOPPED(*event) && WSTOPSIG(*event) == sig;
}
bool continued(const std::optional<int>& event) {
    return event && WIFCONTINUED(*event);
}

// Starts the child as a job in the foreground and waits for its first frame.
void start_job(Child& child) {
    ASSERT_TRUE(child.job_started());
    start(child);
}

// Brought back with fg: raw mode, the alternate screen and the whole frame again after `from`,
// and the edit goes on.
void expect_taken_again(Child& child, std::size_t from) {
    child.command(kForeground);
    ASSERT_TRUE(continued(child.next_event()));
    ASSERT_TRUE(child.read_until("READY", from)) << child.output().substr(from);
    const std::string after = child.output().substr(from);
    EXPECT_NE(after.find(kEnterAlternateScreen), std::string::npos) << after;
    EXPECT_NE(after.find(kMouseReportsOn), std::string::npos) << after;
    EXPECT_NE(after.find("\x1b[2J"), std::string::npos) << after;
    EXPECT_EQ(child.mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
    child.type("x");
    EXPECT_EQ(child.next_report(), 'x');
}

// Ctrl-Z at the terminal and SIGTSTP from kill: the terminal as found while stopped (cooked,
// echo, cursor shown, main screen), everything taken again after fg.
TEST(TerminalJob, SuspendsAndResumes) {
    for (const bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "Ctrl-Z" : "SIGTSTP");
        Child child(ChildSetup{.job = true});
        start_job(child);
        if (by_key) {
            child.type("\x1a");
        } else {
            ASSERT_EQ(::kill(child.pid(), SIGTSTP), 0);
        }
        ASSERT_TRUE(stopped_by(child.next_event(), SIGTSTP));
        child.drain();
        expect_restored(child);
        child.command(kTakeTerminal);
        expect_taken_again(child, child.output().size());
        // Ctrl-Z never reached the screen: the key after it is the next one reported.
        end_by_ctrl_c(child);
    }
}

// With the keyboard protocol its keys are popped before the stop and pushed again after fg,
// without asking the terminal again; its Ctrl-Z suspends as the byte does.
TEST(TerminalJob, SuspendPopsTheKeyboardProtocolAndResumePushesIt) {
    Child child(ChildSetup{.job = true});
    start_job(child);
    answer_keyboard_query(child);
    child.type("\x1b[122;5u");
    ASSERT_TRUE(stopped_by(child.next_event(), SIGTSTP));
    child.drain();
    expect_restored(child);
    const std::string tail = std::string(kPopKeyboard) + std::string(kLeaveTerminal);
    EXPECT_TRUE(ends_with(child.output(), tail)) << child.output();
    const std::size_t from = child.output().size();
    child.command(kTakeTerminal);
    expect_taken_again(child, from);
    const std::string after = child.output().substr(from);
    EXPECT_LT(after.find(kEnterAlternateScreen), after.find(kPushKeyboard)) << after;
    EXPECT_EQ(after.find(kQueryKeyboard), std::string::npos) << after;
    end_by_ctrl_c(child);
}

// A stop sent during a save: SIGTSTP stops the program once the save has ended and the terminal
// is given back; SIGTTOU, which the terminal would not have sent in the foreground, not at all.
TEST(TerminalJob, StopDuringASaveComesAfterIt) {
    for (const int sig : {SIGTSTP, SIGTTOU}) {
        SCOPED_TRACE(strsignal(sig));
        Child child(ChildSetup{.job = true});
        start_job(child);
        child.type("s");
        ASSERT_EQ(child.next_report(), 's');
        ASSERT_EQ(child.next_report(), -1);
        ASSERT_EQ(::kill(child.pid(), sig), 0);
        child.go();
        if (sig == SIGTSTP) {
            ASSERT_TRUE(stopped_by(child.next_event(), SIGTSTP));
            child.drain();
            expect_restored(child);
            child.command(kForeground);
            ASSERT_TRUE(continued(child.next_event()));
        }
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitSaved) << status;
        expect_restored(child);
    }
}

// The map's window is given its old size back while stopped and asked again after fg.
TEST(TerminalJob, SuspendedMapGivesTheWindowBack) {
    Child child(ChildSetup{.job = true});
    start_job(child);
    show_map(child);
    child.type("\x1a");
    ASSERT_TRUE(stopped_by(child.next_event(), SIGTSTP));
    child.drain();
    const std::string tail = std::string("\x1b[8;24;80t") + std::string(kLeaveTerminal);
    EXPECT_TRUE(ends_with(child.output(), tail)) << child.output();
    child.resize(80, 24);  // as the terminal would
    const std::size_t from = child.output().size();
    child.command(kForeground);
    ASSERT_TRUE(continued(child.next_event()));
    ASSERT_TRUE(child.read_until("\x1b[8;50;80t", from)) << child.output().substr(from);
    child.type("\x03");
    EXPECT_EQ(WEXITSTATUS(child.wait()), kExitInterrupted);
}

// A signal that ends the program while it is stopped: the terminal stays as found, nothing is
// drawn again, and the program ends by the signal once continued (as the shell's kill does).
TEST(TerminalJob, SignalWhileStoppedEndsWithTheTerminalAsFound) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Child child(ChildSetup{.job = true});
        start_job(child);
        child.type("\x1a");
        ASSERT_TRUE(stopped_by(child.next_event(), SIGTSTP));
        child.drain();
        const std::size_t stopped_at = child.output().size();
        ASSERT_EQ(::kill(child.pid(), sig), 0);
        child.command(kBackground);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(child.output().substr(stopped_at), "");
        expect_restored(child);
    }
}

// Started in the background: it stops (SIGTTOU) before it sends anything or changes a mode,
// and starts for real once brought to the foreground.
TEST(TerminalJob, StartedInTheBackgroundWaitsForTheForeground) {
    Child child(ChildSetup{.job = true, .in_background = true});
    ASSERT_TRUE(child.job_started());
    child.go();
    ASSERT_TRUE(stopped_by(child.next_event(), SIGTTOU));
    child.drain();
    EXPECT_EQ(child.output(), "");
    EXPECT_EQ(child.mode().c_lflag, child.original_mode().c_lflag);
    expect_taken_again(child, 0);
    end_by_ctrl_c(child);
}

// Continued in the background after a stop (bg): it stops again without drawing, until fg.
TEST(TerminalJob, ContinuedInTheBackgroundStopsAgain) {
    Child child(ChildSetup{.job = true});
    start_job(child);
    child.type("\x1a");
    ASSERT_TRUE(stopped_by(child.next_event(), SIGTSTP));
    child.command(kTakeTerminal);
    child.drain();
    const std::size_t from = child.output().size();
    child.command(kBackground);
    ASSERT_TRUE(continued(child.next_event()));
    ASSERT_TRUE(stopped_by(child.next_event(), SIGTTOU));
    child.drain();
    EXPECT_EQ(child.output().substr(from), "");
    EXPECT_TRUE(cooked(child.mode()));
    expect_taken_again(child, from);
    end_by_ctrl_c(child);
}

}  // namespace
}  // namespace tessaly
