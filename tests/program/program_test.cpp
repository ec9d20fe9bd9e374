// tessaly as a program: its command line, the saved games it refuses, the key script that ends
// too early, and the saves that fail or are refused, each with its message (the file's name
// quoted), its exit status and the file as it must be.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/layout.hpp"
#include "program/named_keys.hpp"
#include "program/options.hpp"
#include "samplegame.hpp"
#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

using testing_support::make_unwritable;
using testing_support::make_writable;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

struct Outcome {
    int status = -1;
    std::string err;
};

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

struct RunOptions {
    // Called once tessaly has taken the first keys, so after the load, before `rest`.
    std::function<void()> between;
    std::string rest;
    std::vector<std::pair<std::string, std::string>> env;
    int cwd = -1;  // a folder to run in, by descriptor (its path may be too long to name)
};

// Writes `keys` into the pipe. A program that refuses its file may be gone before they are
// written: no SIGPIPE here. The keys are short: they fit the pipe, so this cannot block.
void send(int fd, const std::string& keys) {
    const auto old_pipe = signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(fd, keys.data(), keys.size());
    EXPECT_TRUE(written == static_cast<ssize_t>(keys.size()) || (written < 0 && errno == EPIPE));
    signal(SIGPIPE, old_pipe);
}

// Runs tessaly with `args`, the key script `keys` on standard input and standard output
// thrown away.
Outcome run(const std::vector<std::string>& args, const std::string& keys,
            const RunOptions& options = {}) {
    int in[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(err[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(in[1]);
        close(err[0]);
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        if (options.cwd >= 0 && fchdir(options.cwd) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(TESSALY_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TESSALY_PATH, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    send(in[1], keys);
    if (options.between) {
        // tessaly reads no key before the load: once the pipe is empty, the file is loaded.
        int unread = 1;
        for (int i = 0; i < 60000 && unread > 0; ++i) {
            if (ioctl(in[1], FIONREAD, &unread) != 0) break;
            if (unread > 0) usleep(1000);
        }
        EXPECT_EQ(unread, 0) << "tessaly took no key";
        options.between();
        send(in[1], options.rest);
    }
    close(in[1]);
    Outcome o;
    o.err = read_all(err[0]);
    close(err[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return o;
}

const std::string kF10 = "\x1b[21~";
const std::string kMoveFirstUnitOfCiv2 = "\x1b[B\r\r\t\t42\r\t7\r\t\r\x1bOS";

TEST(TessalyProgram, RefusesWhatIsNoSavedGame) {
    TempDir dir;
    const auto shortfile = dir / "short.sav";
    const std::vector<std::uint8_t> bytes(1000, 7);
    write_file(shortfile, bytes);
    const std::string missing = (dir / "missing.sav").string();
    const std::string folder = dir.path().string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // the whole of standard error
    };
    const std::string kUsage = std::string(kUsageLine) + "Try 'tessaly --help' for more.\n";
    const std::string kNoFile = "YOU DIDN'T NAME FILE TO EDIT\n";
    const std::vector<Case> cases = {
        {"no argument", {}, kNoFile},
        {"a missing file",
         {missing},
         kNoFile + "tessaly: " + missing + ": No such file or directory\n"},
        {"a directory", {folder}, kNoFile + "tessaly: " + folder + ": Is a directory\n"},
        {"a short file",
         {shortfile.string()},
         "tessaly: " + shortfile.string() +
             " is 1000 bytes long, too short for a saved game (at least 30320 bytes); nothing "
             "was changed\n"},
        {"an unknown option", {"-x", shortfile.string()}, "tessaly: unknown option -x\n" + kUsage},
        {"an unknown long option",
         {"--bogus", shortfile.string()},
         "tessaly: unknown option --bogus\n" + kUsage},
        {"a suffix missing",
         {"--suffix"},
         "tessaly: the option --suffix needs an argument\n" + kUsage},
        {"a second file",
         {shortfile.string(), "other.sav"},
         "tessaly: one saved game at a time: other.sav is one more\n" + kUsage},
        {"an option after the file",
         {shortfile.string(), "-b"},
         "tessaly: one saved game at a time: -b is one more\n" + kUsage},
        {"-- ends the options", {"--", "-x"}, kNoFile + "tessaly: -x: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args, kF10);
        EXPECT_EQ(o.status, 255) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
    }
    EXPECT_EQ(read_file(shortfile), bytes);

    for (const std::string option : {"-h", "--help", "--version"}) {
        const Outcome o = run({option, "ignored.sav"}, "");
        EXPECT_EQ(o.status, 0) << option;
        EXPECT_EQ(o.err, "") << option;
    }
}

// Started at a terminal with no file, tessaly says how to use it; elsewhere it keeps to its
// one line (checked above).
TEST(TessalyProgram, FirstRunAtATerminalShowsTheUsage) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TESSALY_PATH, TESSALY_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 255) << wstatus;
    EXPECT_EQ(out.rfind("YOU DIDN'T NAME FILE TO EDIT\r\nUsage: tessaly ", 0), 0u) << out;
    EXPECT_NE(out.find("man tessaly"), std::string::npos) << out;
}

TEST(TessalyProgram, SavesOnF10AndOnlyThen) {
    TempDir dir;
    const auto file = dir / "game.sav";
    const auto before = sample_save().bytes();
    write_file(file, before);

    Outcome o = run({file.string()}, kMoveFirstUnitOfCiv2);  // ends before F10
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("unchanged"), std::string::npos) << o.err;
    EXPECT_EQ(read_file(file), before);

    o = run({file.string()}, kMoveFirstUnitOfCiv2 + kF10);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    const auto after = read_file(file);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t first_of_civ2 = kUnitsOffset + kCivBlockSize;
    EXPECT_EQ(after[first_of_civ2 + kUnitXByte], 42);
    EXPECT_EQ(after[first_of_civ2 + kUnitYByte], 7);

    o = run({file.string()}, "\x1b[B\r\x03");  // Ctrl-C in the unit list
    EXPECT_EQ(o.status, 130);
    EXPECT_EQ(read_file(file), after);
}

// Shift, Ctrl or Alt with a function key is another key, which no screen acts on: none of them
// deletes the unit in the form, and none saves on the civ screen.
TEST(TessalyProgram, ModifiedFunctionKeysAreOtherKeys) {
    TempDir dir;
    const auto file = dir / "game.sav";
    const auto before = sample_save().bytes();
    const auto live_units_of_civ2 = [](const std::vector<std::uint8_t>& bytes) {
        int live = 0;
        for (int slot = 0; slot < kSlotsPerCiv; ++slot) {
            const std::size_t record = kUnitsOffset + kCivBlockSize + slot * kUnitRecordSize;
            if (bytes.at(record + kUnitTypeByte) != kEmptyType) ++live;
        }
        return live;
    };
    const std::string open_first_unit_of_civ2 = "\x1b[B\r\r";
    const std::string close_form = "\x1b[A\r";  // DONE, Enter
    const std::string back_and_save = "\x1bOS" + kF10;

    struct Case {
        const char* name;
        std::string keys;
        int deleted;
    };
    const std::vector<Case> cases = {
        {"F1 itself", open_first_unit_of_civ2 + "\x1bOP" + back_and_save, 1},
        {"Shift-F1", open_first_unit_of_civ2 + "\x1b[1;2P" + close_form + back_and_save, 0},
        {"Ctrl-F1", open_first_unit_of_civ2 + "\x1b[1;5P" + close_form + back_and_save, 0},
        {"Ctrl-F3", open_first_unit_of_civ2 + "\x1b[1;5R" + close_form + back_and_save, 0},
        {"Alt-F1 as ESC F1", open_first_unit_of_civ2 + "\x1b\x1bOP" + close_form + back_and_save,
         0},
        {"rxvt Ctrl-F1", open_first_unit_of_civ2 + "\x1b[11^" + close_form + back_and_save, 0},
    };
    for (const Case& c : cases) {
        write_file(file, before);
        const Outcome o = run({file.string()}, c.keys);
        EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
        EXPECT_EQ(live_units_of_civ2(read_file(file)), live_units_of_civ2(before) - c.deleted)
            << c.name;
    }

    for (const std::string key : {"\x1b[21;2~", "\x1b[21;3~", "\x1b[21;5~", "\x1b\x1b[21~"}) {
        write_file(file, before);
        const Outcome o = run({file.string()}, key);
        EXPECT_EQ(o.status, 1) << "a modified F10 saved: " << o.err;
        EXPECT_TRUE(read_file(file) == before) << "the file was written";
    }
}

// A file tessaly may not write: a warning at the start, and the save fails with the file as it
// was.
TEST(TessalyProgram, ReportsASaveThatFails) {
    TempDir dir;
    const auto file = (dir / "game.sav").string();
    const auto before = sample_save().bytes();
    write_file(file, before);
    if (!make_unwritable(file)) GTEST_SKIP() << "this file system cannot make a file unwritable";
    const Outcome o = run({file}, kMoveFirstUnitOfCiv2 + kF10);
    make_writable(file);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.find("tessaly: warning: F10 cannot save " + file + ": "), 0u) << o.err;
    EXPECT_NE(
        o.err.find("tessaly: changes NOT saved to " + file + ": cannot open it for writing: "),
        std::string::npos)
        << o.err;
    EXPECT_EQ(read_file(file), before);
}

// The game writes the file while the editor has it open: the save is refused, and the newer
// file is left exactly as the game wrote it.
TEST(TessalyProgram, RefusesToOverwriteAFileChangedBehindItsBack) {
    TempDir dir;
    const auto file = dir / "game.sav";
    const auto before = sample_save().bytes();
    write_file(file, before);
    auto newer = before;
    newer[100] ^= 0xFF;
    newer[kUnitsOffset + kUnitXByte] ^= 0x0F;
    RunOptions options;
    options.between = [&] { write_file(file, newer); };
    options.rest = kF10;
    const Outcome o = run({file.string()}, kMoveFirstUnitOfCiv2, options);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tessaly: changes NOT saved: " + file.string() +
                         " changed on disk since it was loaded, and was left as it is now\n");
    EXPECT_EQ(read_file(file), newer);
}

// --backup keeps the old bytes as FILE~ (or FILE plus the suffix asked for), replacing an
// older backup; without it no other file is left.
TEST(TessalyProgram, KeepsABackupWhenAsked) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> env;
        std::string backup;  // empty: none
    };
    const std::vector<Case> cases = {
        {"no backup", {}, {}, ""},
        {"-b", {"-b"}, {}, "game.sav~"},
        {"--backup", {"--backup"}, {}, "game.sav~"},
        {"--suffix implies it", {"--suffix=.bak"}, {}, "game.sav.bak"},
        {"SIMPLE_BACKUP_SUFFIX", {"-b"}, {{"SIMPLE_BACKUP_SUFFIX", ".orig"}}, "game.sav.orig"},
        {"--suffix before the variable",
         {"--suffix", ".1"},
         {{"SIMPLE_BACKUP_SUFFIX", ".orig"}},
         "game.sav.1"},
        {"a suffix with a slash is ~", {"--suffix=/x"}, {}, "game.sav~"},
        {"the variable alone makes none", {}, {{"SIMPLE_BACKUP_SUFFIX", ".orig"}}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto file = dir / "game.sav";
        const auto before = sample_save().bytes();
        write_file(file, before);
        if (!c.backup.empty()) write_file(dir / c.backup, {1, 2, 3});  // an older backup
        std::vector<std::string> args = c.options;
        args.push_back(file.string());
        RunOptions options;
        options.env = c.env;
        const Outcome o = run(args, kMoveFirstUnitOfCiv2 + kF10, options);
        EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
        EXPECT_NE(read_file(file), before) << c.name;
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            names.insert(e.path().filename());
        }
        std::set<std::string> expected = {"game.sav"};
        if (!c.backup.empty()) {
            expected.insert(c.backup);
            EXPECT_EQ(read_file(dir / c.backup), before) << c.name;
        }
        EXPECT_EQ(names, expected) << c.name;
    }
}

// A name that holds ESC, OSC and CSI bytes reaches standard error quoted in every message that
// names the file, and no control byte gets through.
TEST(TessalyProgram, QuotesTheFileNameInEveryMessage) {
    TempDir dir;
    const std::string evil = "evil\x1b]0;PWNED\a\x1b[2J.sav";
    // The folder's name needs no quoting: the quotes start before it.
    const std::string quoted =
        "'" + dir.path().string() + "/evil'$'\\033'']0;PWNED'$'\\a\\033''[2J.sav'";
    const auto file = dir / evil;
    const auto before = sample_save().bytes();
    auto newer = before;
    newer[100] ^= 0xFF;
    const bool can_lock = [&] {
        write_file(file, before);
        const bool ok = make_unwritable(file);
        make_writable(file);
        return ok;
    }();

    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string keys;
        RunOptions options;
        int status;
        std::vector<std::string> messages;
    };
    RunOptions changed;
    changed.between = [&] { write_file(file, newer); };
    changed.rest = kF10;
    auto fresh = [&] { write_file(file, before); };
    std::vector<Case> cases = {
        {"missing", [] {}, kF10, {}, 255, {"tessaly: " + quoted + ": No such file or directory"}},
        {"too short",
         [&] {
             write_file(file, {1, 2});
         },
         kF10,
         {},
         255,
         {"tessaly: " + quoted + " is 2 bytes long"}},
        {"keys ended",
         fresh,
         "",
         {},
         1,
         {"tessaly: the keys ended before F10; " + quoted + " was left unchanged"}},
        {"interrupted",
         fresh,
         "\x03",
         {},
         130,
         {"tessaly: interrupted; " + quoted + " was left unchanged"}},
        {"changed on disk",
         fresh,
         "\x1b[B",
         changed,
         1,
         {"tessaly: changes NOT saved: " + quoted + " changed on disk"}},
    };
    if (can_lock) {
        cases.push_back({"read-only",
                         [&] {
                             fresh();
                             make_unwritable(file);
                         },
                         kF10,
                         {},
                         1,
                         {"tessaly: warning: F10 cannot save " + quoted + ": ",
                          "tessaly: changes NOT saved to " + quoted + ": "}});
    }
    for (const Case& c : cases) {
        make_writable(file);
        std::filesystem::remove(file);
        c.prepare();
        const Outcome o = run({file.string()}, c.keys, c.options);
        make_writable(file);
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        for (const std::string& m : c.messages) {
            EXPECT_NE(o.err.find(m), std::string::npos) << c.name << ": " << o.err;
        }
        for (const char ch : o.err) {
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << c.name << ": byte " << int{b};
        }
    }
}

// --keys-file refuses what it cannot take, with the reason: a folder, a file it cannot read, a
// file longer than 1 MiB, one that never ends; a file of exactly 1 MiB is taken.
TEST(TessalyProgram, KeysFileRefusalsSayWhy) {
    TempDir dir;
    const auto game = dir / "game.sav";
    const auto keys = dir / "keys.txt";
    const std::vector<std::uint8_t> whole = [] {
        std::string text(kMaxNamedKeysText - 4, ' ');
        text += "F10\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    std::vector<std::uint8_t> longer = whole;
    longer.push_back(' ');
    const std::string usage = "\nUsage: tessaly";
    const struct {
        const char* name;
        std::string keys_file;
        std::vector<std::uint8_t> content;  // written to keys.txt when keys_file is it
        int status;
        std::string message;
    } cases[] = {
        {"a folder",
         dir.path().string(),
         {},
         255,
         "tessaly: cannot read the keys in " + dir.path().string() + ": Is a directory\n"},
        {"missing",
         (dir / "none").string(),
         {},
         255,
         "tessaly: cannot read the keys in " + (dir / "none").string() +
             ": No such file or directory\n"},
        {"a read that fails",
         "/proc/self/mem",
         {},
         255,
         "tessaly: cannot read the keys in /proc/self/mem: Input/output error\n"},
        {"past 1 MiB", keys.string(), longer, 255,
         "tessaly: " + keys.string() + ": more than 1 MiB of keys (1048576 bytes): refused" +
             usage},
        {"never ending",
         "/dev/zero",
         {},
         255,
         "tessaly: /dev/zero: more than 1 MiB of keys (1048576 bytes): refused" + usage},
        {"exactly 1 MiB", keys.string(), whole, 0, ""},
    };
    for (const auto& c : cases) {
        write_file(game, sample_save().bytes());
        if (c.keys_file == keys.string()) write_file(keys, c.content);
        const Outcome o = run({"--keys-file=" + c.keys_file, game.string()}, "");
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        EXPECT_EQ(o.err.substr(0, c.message.size()), c.message) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(read_file(game), sample_save().bytes()) << c.name;
        }
    }
}

// A saved game whose path is longer than PATH_MAX, reached from a working folder that deep:
// it loads, but no save can name it, so the run says so from the start and F10 fails.
TEST(TessalyProgram, PathPastPathMaxIsReadOnlyFromTheStart) {
    TempDir dir;
    const std::string level(255, 'd');
    std::vector<int> folders{open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(folders.back(), 0);
    for (std::size_t depth = 0; depth * (level.size() + 1) <= PATH_MAX; ++depth) {
        ASSERT_EQ(mkdirat(folders.back(), level.c_str(), 0755), 0) << std::strerror(errno);
        folders.push_back(
            openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(folders.back(), 0);
    }
    const std::vector<std::uint8_t> bytes = sample_save().bytes();
    const int fd = openat(folders.back(), "game.sav", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);

    RunOptions deep;
    deep.cwd = folders.back();
    const Outcome o = run({"game.sav"}, kMoveFirstUnitOfCiv2 + kF10, deep);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err,
              "tessaly: warning: F10 cannot save game.sav: File name too long\n"
              "tessaly: changes NOT saved to game.sav: cannot find it: File name too long\n");

    // Taken down from the inside, by descriptor: the whole path cannot be named.
    unlinkat(folders.back(), "game.sav", 0);
    for (std::size_t i = folders.size() - 1; i > 0; --i) {
        close(folders[i]);
        unlinkat(folders[i - 1], level.c_str(), AT_REMOVEDIR);
    }
    close(folders[0]);
}

}  // namespace
}  // namespace tessaly
