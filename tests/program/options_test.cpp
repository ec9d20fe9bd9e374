/*
 * Feeds command lines to parse_options in memory, without starting the program, and checks what
 * comes back. The tests go through parsed(), which turns a list of words into the argc and argv
 * that main would get. An accepted line is read from the options member; a refused one must leave
 * that member empty and give the exact error text.
 */
#include "program/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

// Takes args by value because parse_options wants writable char pointers; the strings live until
// the call has returned. The suffix stands for the one from the environment, null when there is
// none.
ParsedOptions parsed(std::vector<std::string> args, const char* suffix = nullptr) {
    // Put in front before any pointer is taken, since the insertion moves the strings.
    args.insert(args.begin(), "tessaly");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null is not counted: {"g"} gives argc 2 and three pointers.
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(args.size()), argv.data(), suffix);
}

TEST(Options, ModesAndTheirOptions) {
    // Copied out, since the ParsedOptions is a temporary that dies with this statement.
    const Options list = *parsed({"--list", "--json", "game.sav"}).options;
    EXPECT_EQ(list.mode, Mode::list);
    EXPECT_TRUE(list.json);
    EXPECT_EQ(list.file, "game.sav");

    const Options map = *parsed({"--map", "--digits", "--color", "g"}).options;
    EXPECT_EQ(map.mode, Mode::map);
    EXPECT_TRUE(map.digits);
    EXPECT_EQ(map.colour, Colour::always);  // --color alone, as ls takes it
    EXPECT_EQ(parsed({"--map", "--color=auto", "g"}).options->colour, Colour::automatic);
    EXPECT_EQ(parsed({"--map", "--colour=never", "g"}).options->colour, Colour::never);

    const Options keys = *parsed({"-n", "--keys", "Down F10", "g"}).options;
    EXPECT_EQ(keys.mode, Mode::edit);
    EXPECT_TRUE(keys.dry_run);
    EXPECT_EQ(keys.keys, "Down F10");
    EXPECT_EQ(parsed({"--keys-file=k.txt", "g"}).options->keys_file, "k.txt");

    // Backups: -b takes the environment's suffix, --suffix implies -b, "~" by default.
    EXPECT_EQ(parsed({"-b", "g"}).options->backup_suffix, "~");
    EXPECT_EQ(parsed({"-b", "g"}, ".bak").options->backup_suffix, ".bak");
    EXPECT_EQ(parsed({"--suffix=.old", "g"}, ".bak").options->backup_suffix, ".old");
    // The environment's suffix alone asks for no backup, and the suffix stays empty.
    EXPECT_EQ(parsed({"g"}, ".bak").options->backup_suffix, "");
    // "--" ends the options: "-x" is a file.
    EXPECT_EQ(parsed({"--", "-x"}).options->file, "-x");
    // Once --help is read, the unknown option after it is no longer refused.
    EXPECT_TRUE(parsed({"--help", "--bogus"}).options->help);
}

// The first word that is no option ends the options, so in {"g", "-b"} the -b counts as a second
// file.
TEST(Options, WrongCommandLines) {
    const struct {
        std::vector<std::string> args;
        // The bare reason, without the "tessaly: " and the usage line that the program prints
        // around it.
        const char* error;
    } cases[] = {
        {{"--bogus", "g"}, "unknown option --bogus"},
        {{"--help=x", "g"}, "the option --help takes no argument"},
        {{"-x", "g"}, "unknown option -x"},
        // A cluster names the letter, also after an option of another word.
        {{"-y.sav"}, "unknown option -y in -y.sav (-- before a file whose name starts with -)"},
        {{"--backup", "-by.sav"},
         "unknown option -y in -by.sav (-- before a file whose name starts with -)"},
        {{"-b\x1b"},
         "unknown option '-'$'\\033' in '-b'$'\\033' (-- before a file whose name "
         "starts with -)"},
        {{"a", "b"}, "one saved game at a time: b is one more"},
        {{"g", "-b"}, "one saved game at a time: -b is one more"},
        {{"--keys"}, "the option --keys needs an argument"},
        {{"--list", "--map", "g"}, "--list and --map: one at a time"},
        {{"--json", "g"}, "--json goes with --list"},
        {{"--digits", "g"}, "--color and --digits go with --map"},
        {{"--list", "--color", "g"}, "--color and --digits go with --map"},
        {{"--map", "--color=sometimes", "g"}, "--color takes always, never or auto, not sometimes"},
        {{"--keys=F10", "--keys-file=k", "g"}, "--keys and --keys-file: the keys come one way"},
        {{"--list", "-n", "g"},
         "--list and --map only read the file: no keys, --dry-run or --backup"},
        {{"--map", "-b", "g"},
         "--list and --map only read the file: no keys, --dry-run or --backup"},
    };
    for (const auto& c : cases) {
        const ParsedOptions p = parsed(c.args);
        EXPECT_FALSE(p.options.has_value()) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
}  // namespace tessaly
