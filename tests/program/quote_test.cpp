// File names as messages show them: the same as `ls --quoting-style=shell-escape` shows them
// in a UTF-8 locale, for names with every kind of trouble in them, but for the format
// characters, which ls shows as they are.

#include "program/quote.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

using testing_support::TempDir;

// What ls prints for the file `name` in `dir`, without the line end; nothing when ls cannot
// quote that way.
std::optional<std::string> ls_quoting(const TempDir& dir, const std::string& name) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("LC_ALL", "C.UTF-8", 1);
        execlp("ls", "ls", "--quoting-style=shell-escape", "-d", "--", name.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty() || text.back() != '\n')
        return std::nullopt;
    text.pop_back();
    return text;
}

TEST(Quote, AsLsQuotesNamesForTheShell) {
    const std::vector<std::string> names = {
        "game.sav",
        "GAME_1-2,3+4%:@]x",
        "with space",
        "it's",        // a single quote alone: double quotes
        "it's $HOME",  // and something double quotes would not keep
        "a'b\"c",
        "'",
        "evil\x1b]0;PWNED\a\x1b[2J.sav",  // OSC and CSI
        "\x1b[31mred",
        "\nstarts with a line end",
        "tab\tand\rreturn\vand\fform\bback",
        "del\x7f",
        "\x01\x02\x1f",
        "quote after escape\n'",
        "back\\slash",
        "#hash",
        "mid#hash",
        "~tilde",
        "mid~tilde",
        "{",
        "}",
        "{a}",
        "=",
        "a=b",
        "?",
        "*",
        "[x]",
        "semi;colon",
        "pipe|",
        "amp&",
        "(paren)",
        "<lt>",
        "`tick`",
        "!bang",
        "^caret",
        "-x",
        "--",
        "caf\xc3\xa9",  // printable UTF-8
        "c1 \xc2\x9b"
        "31m",                  // U+009B, the one-byte CSI, encoded
        "sep\xe2\x80\xa8",      // U+2028
        "nonchar\xef\xbf\xbe",  // U+FFFE
        "bad \xff byte",
        "lone \x80",
        "overlong \xc0\x80",
        "surrogate \xed\xa0\x80",
        "cut \xe2\x82",
        "cut \xe2\x82z",
        "above \xf4\x90\x80\x80",
        "it's caf\xc3\xa9",
        "#it's",
        "x#it's",
    };
    TempDir dir;
    for (const std::string& name : names) {
        std::ofstream(dir / name).put('x');
        const auto expected = ls_quoting(dir, name);
        if (!expected) GTEST_SKIP() << "ls cannot quote for the shell here (coreutils)";
        EXPECT_EQ(quote(name), *expected) << "name: " << ::testing::PrintToString(name);
    }
}

// Invisible characters and those that turn the text around them, written as code points in
// the $'...' form bash reads back as the same name.
TEST(Quote, FormatCharactersAsCodePoints) {
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"\xe2\x80\xae"
         "gnp.exe",
         "''$'\\u202e''gnp.exe'"},  // U+202E, right to left
        {"a\xe2\x80\x8b"
         "b",
         "'a'$'\\u200b''b'"},                                        // U+200B, zero width
        {"\xe2\x81\xa6x\xe2\x81\xa9", "''$'\\u2066''x'$'\\u2069'"},  // U+2066 ... U+2069
        {"\xef\xbb\xbfgame.sav", "''$'\\ufeff''game.sav'"},          // U+FEFF, a BOM
        {"\xe2\x80\x8f\x1b", "''$'\\u200f\\033'"},                   // beside a control byte
        {"it's \xe2\x80\x8e", "'it'\\''s '$'\\u200e'"},              // after a single quote
        {"tag\xf3\xa0\x80\x81", "'tag'$'\\U000e0001'"},              // past the first plane
        {"\xe2\x80\x8a"
         "hair space",
         "'\xe2\x80\x8a"
         "hair space'"},  // U+200A is a space, not a format character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote(c.name), c.quoted) << ::testing::PrintToString(std::string(c.name));
    }
}

TEST(Quote, NoControlByteGetsThrough) {
    EXPECT_EQ(quote(""), "''");
    // Every byte value once, in order: no valid UTF-8 sequence among them, so every byte that
    // is not printable ASCII comes out escaped.
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    for (const char c : quote(every)) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 && b < 0x7F) << static_cast<int>(b);
    }
}

}  // namespace
}  // namespace tessaly
