// brimlow on a pseudo-terminal: line editing, Ctrl-C, the wait for a key, and
// the terminal's modes put back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_file;
using testing_support::TempDir;

constexpr std::string_view kClear = "\x1b[H\x1b[2J";
constexpr std::string_view kScreenPrompt = "How many balls (1-9 or 0 for infinite)? ";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// A directory named config.pin takes no byte.
constexpr std::string_view kDirectoryReport =
    "\r\nPath/File access error in module brimlow  at address 0009:0001\r\n";
constexpr auto kDeadline = 10s;

enum class Redirect { kNone, kInput, kOutput };

// The session leader on the pty when brimlow runs as a job: like a shell, it
// keeps the job's process group from being orphaned, so that a stop stops it.
// It reports the job's pid and then every change of its state (stopped,
// continued) as wait statuses on `events`, and ends as the job did.
[[noreturn]] void job_shell(pid_t job, int events) {
    setpgid(job, job);
    if (write(events, &job, sizeof job) != sizeof job) _exit(94);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED | WCONTINUED) == job) {
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
            _exit(95);
        }
        if (write(events, &status, sizeof status) != sizeof status) _exit(96);
    }
    _exit(97);
}

// brimlow started in `dir` on the slave side of a pseudo-terminal, with
// standard input or output optionally redirected to a file; `as_job` runs it
// in a process group of its own in the terminal's foreground, below job_shell.
class PtyProgram {
  public:
    PtyProgram(const fs::path& dir, Redirect redirect, const std::string& input = "",
               bool as_job = false)
        : in_file_(dir.parent_path() / (dir.filename().string() + ".in")),
          out_file_(dir.parent_path() / (dir.filename().string() + ".out")) {
        std::ofstream(in_file_, std::ios::binary) << input;
        int events[2] = {-1, -1};
        if (as_job && pipe(events) != 0) return;
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (as_job) {
                close(events[0]);
                const pid_t job = fork();
                if (job > 0) job_shell(job, events[1]);
                close(events[1]);
                setpgid(0, 0);
                // Taken while still in the background: SIGTTOU would stop it.
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
            }
            if (chdir(dir.c_str()) != 0) _exit(121);
            rlimit no_core{0, 0};  // the signals that dump core are sent on purpose
            setrlimit(RLIMIT_CORE, &no_core);
            // The program's own CR LF, not the terminal's LF to CR LF, is what is checked.
            termios t{};
            if (tcgetattr(0, &t) == 0) {
                t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
                tcsetattr(0, TCSANOW, &t);
            }
            if (redirect == Redirect::kInput) {
                const int fd = open(in_file_.c_str(), O_RDONLY);
                if (fd < 0 || dup2(fd, 0) < 0) _exit(120);
            } else if (redirect == Redirect::kOutput) {
                const int fd = open(out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || dup2(fd, 1) < 0) _exit(120);
            }
            execl(BRIMLOW_PATH, BRIMLOW_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        target_ = pid_;
        if (as_job) {
            close(events[1]);
            events_ = events[0];
            pid_t job = -1;
            pollfd pfd{events_, POLLIN, 0};
            if (poll(&pfd, 1, 5000) == 1 && read(events_, &job, sizeof job) == sizeof job) {
                target_ = job;
            }
        }
    }
    ~PtyProgram() {
        if (target_ != pid_ && target_ > 0 && !exited_) kill(target_, SIGKILL);
        if (events_ >= 0) close(events_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        std::error_code ec;
        fs::remove(in_file_, ec);
        fs::remove(out_file_, ec);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0 && target_ > 0; }
    // The program's own pid, to send signals to.
    pid_t pid() const { return target_; }
    const std::string& screen() const { return screen_; }
    std::string redirected_output() const {
        const auto bytes = read_file(out_file_);
        return {bytes.begin(), bytes.end()};
    }

    void send(std::string_view keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the terminal until `text` has appeared on it.
    bool wait_for(std::string_view text) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !read_some(100ms)) return false;
        }
        return true;
    }

    // Waits until the program has put the terminal into raw mode.
    bool wait_for_raw_mode() {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            if ((modes().c_lflag & ICANON) == 0) return true;
            read_some(20ms);
        }
        return false;
    }

    // Waits for the end, pressing a key now and then when `press_keys`; the
    // wait status, with the rest of the output read.
    int finish(bool press_keys) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "brimlow did not end";
                return -1;
            }
            if (press_keys) send("k");
            read_some(100ms);
        }
        exited_ = true;
        while (read_some(50ms)) {
        }
        return status;
    }

    // The job's next change of state (as_job): a wait status.
    std::optional<int> next_event() {
        pollfd pfd{events_, POLLIN, 0};
        int status = 0;
        if (poll(&pfd, 1, static_cast<int>(kDeadline / 1ms)) != 1 ||
            read(events_, &status, sizeof status) != sizeof status) {
            return std::nullopt;
        }
        return status;
    }

    // The slave's modes, as seen through the master.
    termios modes() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }

  private:
    bool read_some(std::chrono::milliseconds timeout) {
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char buffer[512];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the slave side is closed
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    fs::path in_file_;
    fs::path out_file_;
    int master_ = -1;
    pid_t pid_ = -1;
    pid_t target_ = -1;
    int events_ = -1;
    bool exited_ = false;
    std::string screen_;
};

void expect_cooked(const termios& t) {
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    EXPECT_NE(t.c_lflag & ISIG, 0u);
}

// The screen is `expected` and then only the keys pressed to end the wait,
// which the terminal echoes itself once the program has given it back.
void expect_screen_then_keys(const std::string& screen, const std::string& expected) {
    EXPECT_EQ(screen.substr(0, expected.size()), expected);
    EXPECT_EQ(screen.find_first_not_of('k', expected.size()), std::string::npos) << screen;
}

int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

TEST(Pty, EditedReplyIsWrittenWithoutWaitingForAKey) {
    TempDir dir;
    PtyProgram program(dir.path(), Redirect::kNone);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for(kScreenPrompt));
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send(
        "8\x7f"
        "7\r");
    EXPECT_EQ(exit_status(program.finish(false)), 0);
    EXPECT_EQ(program.screen(), std::string(kClear) + std::string(kScreenPrompt) + "8\b \b7\r\n");
    std::vector<std::uint8_t> expected(12, 0);
    expected[11] = 7;
    EXPECT_EQ(read_file(dir / "config.pin"), expected);
    expect_cooked(program.modes());
}

TEST(Pty, ErrorAtTheTerminalWaitsForAKey) {
    TempDir dir;
    fs::create_directory(dir / "config.pin");
    PtyProgram program(dir.path(), Redirect::kNone);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for(kScreenPrompt));
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("5\r");
    ASSERT_TRUE(program.wait_for(kHitAnyKey));
    ASSERT_TRUE(program.wait_for_raw_mode());
    EXPECT_EQ(exit_status(program.finish(true)), 1);
    expect_screen_then_keys(program.screen(), std::string(kClear) + std::string(kScreenPrompt) +
                                                  "5\r\n" + std::string(kDirectoryReport) +
                                                  "\r\nHit any key to return to system\r\n");
    expect_cooked(program.modes());
}

TEST(Pty, CtrlCBreaksOffWithoutOpeningTheFile) {
    TempDir dir;
    PtyProgram program(dir.path(), Redirect::kNone);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("3\x03");
    ASSERT_TRUE(program.wait_for(kHitAnyKey));
    ASSERT_TRUE(program.wait_for_raw_mode());
    EXPECT_EQ(exit_status(program.finish(true)), 1);
    expect_screen_then_keys(program.screen(),
                            std::string(kClear) + std::string(kScreenPrompt) +
                                "3\r\n*Break*\r\n\r\nHit any key to return to system\r\n");
    EXPECT_FALSE(fs::exists(dir / "config.pin"));
    expect_cooked(program.modes());
}

TEST(Pty, RedirectedInputReportsWithoutWaiting) {
    TempDir dir;
    fs::create_directory(dir / "config.pin");
    PtyProgram program(dir.path(), Redirect::kInput, "5\n");
    ASSERT_TRUE(program.started());
    EXPECT_EQ(exit_status(program.finish(false)), 1);
    EXPECT_EQ(program.screen(), std::string(kClear) + std::string(kScreenPrompt) + "\r\n" +
                                    std::string(kDirectoryReport));
}

TEST(Pty, RedirectedOutputReportsWithoutWaiting) {
    TempDir dir;
    fs::create_directory(dir / "config.pin");
    PtyProgram program(dir.path(), Redirect::kOutput);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("5\r");
    EXPECT_EQ(exit_status(program.finish(false)), 1);
    EXPECT_EQ(program.screen(), "5\r\n");  // the echo stays on the terminal
    EXPECT_EQ(program.redirected_output(),
              std::string(kScreenPrompt) + "\r\n" + std::string(kDirectoryReport));
    expect_cooked(program.modes());
}

TEST(Pty, TerminationSignalWhileEditingRestoresTheTerminal) {
    TempDir dir;
    PtyProgram program(dir.path(), Redirect::kNone);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("4");
    ASSERT_TRUE(program.wait_for("4"));
    kill(program.pid(), SIGTERM);
    const int status = program.finish(false);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    expect_cooked(program.modes());
    EXPECT_FALSE(fs::exists(dir / "config.pin"));
}

// Every signal whose default action ends the program puts the terminal back
// first, while the reply is edited and while a key is awaited, and the program
// still ends by that signal: the faults too, sent from outside.
TEST(Pty, EverySignalThatEndsTheProgramRestoresTheTerminal) {
    struct Case {
        int signal;
        bool at_key_wait;
    };
    std::vector<Case> cases;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU, SIGTRAP, SIGSYS, SIGPWR, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMAX,
                    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        cases.push_back({sig, false});
    }
    for (int sig : {SIGUSR1, SIGALRM, SIGSEGV, SIGABRT}) cases.push_back({sig, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.at_key_wait ? " at the key wait" : ""));
        TempDir dir;
        if (c.at_key_wait) fs::create_directory(dir / "config.pin");
        PtyProgram program(dir.path(), Redirect::kNone);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.wait_for_raw_mode());
        if (c.at_key_wait) {
            program.send("5\r");
            ASSERT_TRUE(program.wait_for(kHitAnyKey));
            ASSERT_TRUE(program.wait_for_raw_mode());
        } else {
            program.send("4");
            ASSERT_TRUE(program.wait_for("4"));
        }
        kill(program.pid(), c.signal);
        const int status = program.finish(false);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        expect_cooked(program.modes());
        if (!c.at_key_wait) {
            EXPECT_FALSE(fs::exists(dir / "config.pin"));
        }
    }
}

// The program has taken the terminal and echoed the first key of the reply.
bool started_editing(PtyProgram& program, std::string_view key) {
    if (!program.started() || !program.wait_for_raw_mode()) return false;
    program.send(key);
    return program.wait_for(key);
}

// A stop from outside gives the terminal back and stops the job by that
// signal; SIGCONT takes the terminal again, raw, and the reply typed so far is
// still there.
TEST(Pty, StopFromOutsideGivesTheTerminalBackUntilContinued) {
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        PtyProgram program(dir.path(), Redirect::kNone, "", true);
        ASSERT_TRUE(started_editing(program, "4"));
        kill(program.pid(), sig);
        const std::optional<int> stopped = program.next_event();
        ASSERT_TRUE(stopped && WIFSTOPPED(*stopped));
        EXPECT_EQ(WSTOPSIG(*stopped), sig);
        expect_cooked(program.modes());
        kill(program.pid(), SIGCONT);
        const std::optional<int> continued = program.next_event();
        ASSERT_TRUE(continued && WIFCONTINUED(*continued));
        ASSERT_TRUE(program.wait_for_raw_mode());
        program.send("\r");
        EXPECT_EQ(exit_status(program.finish(false)), 0);
        std::vector<std::uint8_t> expected(12, 0);
        expected[11] = 4;
        EXPECT_EQ(read_file(dir / "config.pin"), expected);
        expect_cooked(program.modes());
    }
    {
        SCOPED_TRACE("an orphaned process group, which nothing can stop: the edit goes on");
        TempDir dir;
        PtyProgram program(dir.path(), Redirect::kNone);
        ASSERT_TRUE(started_editing(program, "6"));
        kill(program.pid(), SIGTSTP);
        program.send("\r");
        EXPECT_EQ(exit_status(program.finish(false)), 0);
        EXPECT_EQ(read_file(dir / "config.pin").at(11), 6);
        expect_cooked(program.modes());
    }
}

}  // namespace
