// brimlow run as a program with its input and output redirected to files.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kPrompt = "How many balls (1-9 or 0 for infinite)? ";
constexpr const char* kPromptLine = "How many balls (1-9 or 0 for infinite)? \r\n";
constexpr const char* kRedo = "Redo from start\r\n";

struct RunOptions {
    std::vector<std::string> args;
    bool as_unprivileged_user = false;  // run as "nobody"
    bool remove_folder_first = false;   // run in a folder that no longer exists
    rlim_t file_size_limit = RLIM_INFINITY;
    bool output_closed = false;  // standard output a pipe whose reader has gone
};

// A command the program runs under (strace), and what the test does meanwhile, given the
// pid of that command.
struct RunUnder {
    std::vector<std::string> command;
    std::function<void(pid_t)> while_running;
};

struct Outcome {
    int exit_status = -1;  // -1: did not exit normally
    int signal = 0;        // the signal that ended it
    std::string output;
    std::string errors;
};

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

// Runs brimlow in `dir` with `input` as its standard input.
Outcome run_brimlow(const fs::path& dir, const std::string& input, const RunOptions& options = {},
                    const RunUnder& under = {}) {
    const fs::path in_path = dir.parent_path() / (dir.filename().string() + ".in");
    std::ofstream(in_path, std::ios::binary) << input;
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    if (options.output_closed) close(out[0]);
    std::vector<std::string> arg_strings = under.command;
    arg_strings.push_back(BRIMLOW_PATH);
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path work = options.remove_folder_first ? dir / "gone" : dir;
    if (options.remove_folder_first) fs::create_directory(work);

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(in_path.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(120);
        if (!options.output_closed) close(out[0]);
        close(err[0]);
        const rlimit size{options.file_size_limit, options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(124);
        if (chdir(work.c_str()) != 0) _exit(121);
        if (options.remove_folder_first && rmdir(work.c_str()) != 0) _exit(122);
        if (options.as_unprivileged_user) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(123);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (under.while_running) under.while_running(pid);
    Outcome outcome;
    if (!options.output_closed) outcome.output = read_all(out[0]);
    outcome.errors = read_all(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    fs::remove(in_path);
    return outcome;
}

std::vector<std::uint8_t> sample_config() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    return bytes;
}

std::string report(const std::string& message, const std::string& address) {
    return "\r\n" + message + " in module brimlow  at address " + address + "\r\n";
}

struct ReplyCase {
    std::string input;
    int byte;            // the count written; -1: the file is left untouched
    std::string output;  // after the first prompt line
};

TEST(Program, RepliesAndTheByteWritten) {
    const std::string prompt = kPromptLine;
    const std::string pad(254, ' ');
    const ReplyCase cases[] = {
        {"5\n", 5, ""},
        {"9.99\n", 9, ""},
        {"1\n", 1, ""},
        {"0.5\n", 0, ""},
        {"-3\n", 0, ""},
        {"10\n", 0, ""},
        {"\n", 0, ""},
        {"abc\n", 0, ""},
        {" 3 abc\n", 3, ""},
        {"1 2\n", 0, ""},
        {"3,4\n5\n", 5, kRedo + prompt},
        {"\"3,4\"\n", 3, ""},
        {"\"4\" 2\n\"4\"\r\n", 4, kRedo + prompt},  // CR before LF dropped
        {"&H7\n", 7, ""},
        {"&H10\n", 0, ""},
        {"&O7\n", 7, ""},
        {"+ 8 . 5 d 0\n", 8, ""},
        {"6", 6, ""},            // no LF at the end of the input
        {pad + "79\n", 7, ""},   // the 256th character is dropped
        {pad + "3,4\n", 3, ""},  // and the comma after it
        {"1E39\n", -1, report("Overflow", "0005:0001")},
        {"1E309\n", -1, report("Overflow", "0004:0001")},
        {"2.5%\n", -1, report("Type mismatch", "0004:0001")},
        {"3,4\n", -1, std::string(kRedo) + kPrompt + report("Input past end of file", "0002:0001")},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE("input: [" + c.input + "]");
        TempDir dir;
        write_file(dir / "config.pin", sample_config());
        const Outcome outcome = run_brimlow(dir.path(), c.input);
        std::vector<std::uint8_t> expected = sample_config();
        if (c.byte >= 0) expected[11] = static_cast<std::uint8_t>(c.byte);
        EXPECT_EQ(read_file(dir / "config.pin"), expected);
        EXPECT_EQ(outcome.output, prompt + c.output);
        EXPECT_EQ(outcome.exit_status, c.byte >= 0 ? 0 : 1);
    }
}

struct FileCase {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::string input;
    RunOptions options;
    std::string report;  // empty: success
    std::function<void(const fs::path&)> check;
};

void expect_absent(const fs::path& dir) {
    EXPECT_FALSE(fs::exists(dir / "config.pin"));
}

TEST(Program, FilesAndErrors) {
    const FileCase cases[] = {
        {"missing file is created 12 bytes long",
         [](const fs::path&) {},
         "4\n",
         {},
         "",
         [](const fs::path& dir) {
             std::vector<std::uint8_t> expected(12, 0);
             expected[11] = 4;
             EXPECT_EQ(read_file(dir / "config.pin"), expected);
             EXPECT_EQ(fs::status(dir / "config.pin").permissions() & fs::perms::owner_write,
                       fs::perms::owner_write);
         }},
        {"5-byte file is extended to 12",
         [](const fs::path& dir) {
             write_file(dir / "config.pin", {1, 2, 3, 4, 5});
         },
         "9\n",
         {},
         "",
         [](const fs::path& dir) {
             EXPECT_EQ(read_file(dir / "config.pin"),
                       (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 9}));
         }},
        {"input ends before a line",
         [](const fs::path&) {},
         "",
         {},
         report("Input past end of file", "0002:0001"),
         expect_absent},
        {"directory named config.pin",
         [](const fs::path& dir) { fs::create_directory(dir / "config.pin"); },
         "5\n",
         {},
         report("Path/File access error", "0009:0001"),
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_empty(dir / "config.pin")); }},
        {"no room for the byte",
         [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "config.pin"); },
         "5\n",
         {},
         report("Disk full", "0009:0001"),
         [](const fs::path&) {}},
        {"a link to no file is neither followed nor removed",
         [](const fs::path& dir) { fs::create_symlink("elsewhere.pin", dir / "config.pin"); },
         "5\n",
         {},
         report("Path/File access error", "0007:0002"),
         [](const fs::path& dir) {
             EXPECT_TRUE(fs::is_symlink(dir / "config.pin"));
             EXPECT_FALSE(fs::exists(dir / "elsewhere.pin"));
         }},
        {"current folder removed",
         [](const fs::path&) {},
         "5\n",
         {{}, false, true},
         report("Path not found", "0007:0002"),
         [](const fs::path&) {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir.path());
        const Outcome outcome = run_brimlow(dir.path(), c.input, c.options);
        // No line read, no line break after the prompt.
        EXPECT_EQ(outcome.output, (c.input.empty() ? kPrompt : kPromptLine) + c.report);
        EXPECT_EQ(outcome.exit_status, c.report.empty() ? 0 : 1);
        c.check(dir.path());
    }
}

// As root, permission bits refuse nothing: the program then runs as "nobody".
TEST(Program, ReadOnlyFileIsRefused) {
    TempDir dir;
    write_file(dir / "config.pin", sample_config());
    fs::permissions(dir / "config.pin",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    if (geteuid() == 0) {
        options.as_unprivileged_user = true;
        fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    const Outcome outcome = run_brimlow(dir.path(), "5\n", options);
    if (outcome.exit_status == 123) GTEST_SKIP() << "running as root and cannot drop privileges";
    if (outcome.exit_status == 127)
        GTEST_SKIP() << "the program is out of an unprivileged user's reach";
    EXPECT_EQ(outcome.output, kPromptLine + report("Path/File access error", "0009:0001"));
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(read_file(dir / "config.pin"), sample_config());
}

// Only a first argument of -h, --help or --version means something; the rest are ignored.
TEST(Program, ArgumentsAreIgnored) {
    TempDir dir;
    write_file(dir / "config.pin", sample_config());
    const Outcome outcome = run_brimlow(dir.path(), "2\n", {{"-x", "--help", "--version"}});
    EXPECT_EQ(outcome.output, kPromptLine);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(read_file(dir / "config.pin")[11], 2);
}

// SIGXFSZ and SIGPIPE are ignored: past the file-size limit the byte finds no room, and a
// closed output is a failed write; neither ends the program by the signal.
TEST(Program, FileSizeLimitAndClosedOutputAreFailedWrites) {
    {
        SCOPED_TRACE("a file-size limit below the byte's offset");
        TempDir dir;
        RunOptions options;
        options.file_size_limit = 11;
        const Outcome outcome = run_brimlow(dir.path(), "5\n", options);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.output, kPromptLine + report("Disk full", "0009:0001"));
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_FALSE(fs::exists(dir / "config.pin")) << "the file it created is removed";
    }
    {
        SCOPED_TRACE("the reply with standard output a closed pipe");
        TempDir dir;
        RunOptions options;
        options.output_closed = true;
        const Outcome outcome = run_brimlow(dir.path(), "5\n", options);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(read_file(dir / "config.pin")[11], 5);
    }
    {
        SCOPED_TRACE("--help with standard output a closed pipe");
        TempDir dir;
        RunOptions options;
        options.args = {"--help"};
        options.output_closed = true;
        const Outcome outcome = run_brimlow(dir.path(), "", options);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.errors, "brimlow: cannot write to standard output\n");
    }
}

// The one child of `pid`, once it has one (the program strace started).
pid_t child_of(pid_t pid) {
    const std::string children =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    pid_t child = 0;
    std::ifstream(children) >> child;
    return child;
}

bool strace_works() {
    return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// A signal that ends the program, sent while the patch is slowed by strace at one of its
// steps: before the byte is written the patch stops and leaves no file of its own; once
// the byte is written it is finished and flushed. The program ends by the signal.
TEST(Program, SignalDuringThePatch) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    struct Case {
        std::string name;
        int signal;
        std::vector<std::string> run_under;
        std::function<bool(const fs::path&)> ready;  // the slowed step is under way
        std::function<void(const fs::path&)> check;
    };
    const std::vector<std::string> strace = {"strace", "-f", "-o", "/dev/null"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = strace;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Every open of config.pin is slowed on its way back: the file is there once the
    // create has been made, and the byte is not written yet.
    const auto slow_opens = with({"-P", "config.pin", "-e", "inject=openat:delay_exit=400000"});
    const auto created = [](const fs::path& dir) { return fs::exists(dir / "config.pin"); };
    std::vector<std::uint8_t> patched(12, 0);
    patched[11] = 5;
    const Case cases[] = {
        {"SIGTERM between the creation and the write", SIGTERM, slow_opens, created,
         expect_absent},
        {"SIGHUP between the creation and the write", SIGHUP, slow_opens, created, expect_absent},
        {"SIGTERM after the write, while it is flushed",
         SIGTERM,
         with({"-e", "inject=fsync:delay_enter=400000"}),
         [](const fs::path& dir) {
             std::error_code ec;
             return fs::file_size(dir / "config.pin", ec) == 12;
         },
         [&](const fs::path& dir) { EXPECT_EQ(read_file(dir / "config.pin"), patched); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunUnder under;
        under.command = c.run_under;
        bool sent = false;
        under.while_running = [&](pid_t strace_pid) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end) {
                const pid_t program = child_of(strace_pid);
                if (program > 0 && c.ready(dir.path())) {
                    sent = kill(program, c.signal) == 0;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        const Outcome outcome = run_brimlow(dir.path(), "5\n", {}, under);
        ASSERT_TRUE(sent) << "the slowed step was not seen";
        // strace ends as its program did.
        EXPECT_EQ(outcome.signal, c.signal) << outcome.exit_status << " " << outcome.errors;
        EXPECT_EQ(outcome.output, kPromptLine);
        c.check(dir.path());
    }
}

}  // namespace
