// tessaly as a program: the saved games it refuses, the key script that ends too early, and the
// write-back that fails, each with its message, its exit status and the file untouched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "model/layout.hpp"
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

// Runs tessaly with `args`, the key script `keys` on standard input and standard output
// thrown away.
Outcome run(const std::vector<std::string>& args, const std::string& keys) {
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
        std::vector<char*> argv{const_cast<char*>(TESSALY_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TESSALY_PATH, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    // The keys are short: they fit the pipe, so writing them all first cannot block. A
    // program that refuses its file may be gone before they are written: no SIGPIPE here.
    const auto old_pipe = signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(in[1], keys.data(), keys.size());
    EXPECT_TRUE(written == static_cast<ssize_t>(keys.size()) || (written < 0 && errno == EPIPE));
    signal(SIGPIPE, old_pipe);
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

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // the whole of standard error, or a part of it
        bool whole;
    };
    const std::vector<Case> cases = {
        {"no argument", {}, "YOU DIDN'T NAME FILE TO EDIT", true},
        {"a missing file", {(dir / "missing.sav").string()}, "YOU DIDN'T NAME FILE TO EDIT", true},
        {"a directory", {dir.path().string()}, "YOU DIDN'T NAME FILE TO EDIT", true},
        {"a short file", {shortfile.string()}, shortfile.string() + " is 1000 bytes long", false},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args, kF10);
        EXPECT_EQ(o.status, 255) << c.name;
        if (c.whole) {
            EXPECT_EQ(o.err, c.err) << c.name;  // no line end after it
        } else {
            EXPECT_NE(o.err.find(c.err), std::string::npos) << c.name << ": " << o.err;
        }
    }
    EXPECT_EQ(read_file(shortfile), bytes);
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

TEST(TessalyProgram, ReportsAWriteBackThatFails) {
    TempDir dir;
    const auto file = (dir / "game.sav").string();
    const auto before = sample_save().bytes();
    write_file(file, before);
    if (!make_unwritable(file)) GTEST_SKIP() << "this file system cannot make a file unwritable";
    const Outcome o = run({file}, kMoveFirstUnitOfCiv2 + kF10);
    make_writable(file);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("changes NOT saved to " + file), std::string::npos) << o.err;
    EXPECT_EQ(read_file(file), before);
}

}  // namespace
}  // namespace tessaly
