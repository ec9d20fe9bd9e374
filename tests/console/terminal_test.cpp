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
#include <optional>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/render.hpp"
#include "console/screen.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

constexpr int kExitInterrupted = 130;
constexpr int kExitInputEnded = 1;

// The child: a session over a small screen. It writes every key code it gets to `report`;
// "m" and "n" switch to 50 rows (drawn to the last) and back to 25, "o" writes through standard
// output. It ends as the editor does: restore, then the exit status or the signal again.
[[noreturn]] void session_child(int go, int report) {
    char byte = 0;
    if (go >= 0 && ::read(go, &byte, 1) != 1) ::_exit(90);
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    try {
        TerminalSession session;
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
                }
            }
        } catch (const Interrupted&) {
            session.restore();
            ::_exit(kExitInterrupted);
        } catch (const InputEnded&) {
            session.restore();
            ::_exit(kExitInputEnded);
        } catch (const Terminated& t) {
            session.restore();
            std::signal(t.signal, SIG_DFL);
            std::raise(t.signal);
            ::_exit(92);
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
};

class Child {
  public:
    explicit Child(const ChildSetup& setup) {
        int go_pipe[2], report_pipe[2];
        if (::pipe(go_pipe) != 0 || ::pipe(report_pipe) != 0) return;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = setup.pty ? ::forkpty(&master_, nullptr, nullptr, &size) : ::fork();
        if (pid_ == 0) {
            ::close(go_pipe[1]);
            ::close(report_pipe[0]);
            if (setup.stdin_fd >= 0) ::dup2(setup.stdin_fd, 0);
            if (setup.stdout_fd >= 0) ::dup2(setup.stdout_fd, 1);
            // The test's other pipe ends must not stay open here, or input never ends.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != go_pipe[0] && fd != report_pipe[1]) ::close(fd);
            }
            ::setenv("TERM", setup.term, 1);
            ::unsetenv("TMUX");
            ::unsetenv("STY");
            ::unsetenv("COLORTERM");
            session_child(go_pipe[0], report_pipe[1]);
        }
        ::close(go_pipe[0]);
        ::close(report_pipe[1]);
        go_ = go_pipe[1];
        report_ = report_pipe[0];
        if (master_ >= 0) {
            // Held open by the test, so that the terminal's mode outlives the child.
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
            ::tcgetattr(slave_, &original_);
        }
    }

    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, go_, report_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    bool started() const { return pid_ > 0 && (master_ >= 0 || slave_ < 0); }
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

    std::optional<int> next_report() {
        pollfd p{report_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return std::nullopt;
        int key = 0;
        if (::read(report_, &key, sizeof key) != sizeof key) return std::nullopt;
        return key;
    }

    int wait() {
        if (!status_) {
            const auto until = std::chrono::steady_clock::now() + 5s;
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                if (master_ >= 0) {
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

    termios mode() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }
    const termios& original_mode() const { return original_; }
    pid_t pid() const { return pid_; }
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
    int master_ = -1, slave_ = -1, go_ = -1, report_ = -1;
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
}

// The terminal as it was before, and the output ending in the leave sequence.
void expect_restored(const Child& child) {
    const termios now = child.mode();
    EXPECT_TRUE(cooked(now));
    EXPECT_EQ(now.c_lflag, child.original_mode().c_lflag);
    EXPECT_EQ(now.c_iflag, child.original_mode().c_iflag);
    EXPECT_EQ(now.c_oflag, child.original_mode().c_oflag);
    EXPECT_TRUE(ends_with(child.output(), kLeaveTerminal)) << child.output();
}

struct StopCase {
    const char* name;
    int signal;  // sent with kill, or 0 for the Ctrl-C byte
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(TerminalStop, TerminalComesBackCooked) {
    const StopCase& c = GetParam();
    Child child(ChildSetup{});
    start(child);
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
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalStop,
                         ::testing::Values(StopCase{"ctrl_c", 0}, StopCase{"sigterm", SIGTERM},
                                           StopCase{"sighup", SIGHUP}, StopCase{"sigint", SIGINT},
                                           StopCase{"crash", SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    child.type("\x03");
    EXPECT_EQ(WEXITSTATUS(child.wait()), kExitInterrupted);
    expect_restored(child);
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
    ASSERT_TRUE(child.read_until("MAP", from));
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
    child.resize(80, 50);
    ASSERT_TRUE(child.read_until("MAP", from));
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

}  // namespace
}  // namespace tessaly
