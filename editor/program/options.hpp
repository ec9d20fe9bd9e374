#pragma once

// tessaly's command line: the options before the one file name, parsed as getopt_long parses
// them, into what the run is asked to do.

#include <optional>
#include <string>

namespace tessaly {

enum class Mode {
    edit,  // the full screen, or a key script, or named keys
    list,  // print the live units and end
    map,   // print the occupancy map and end
};

// When --map colours its marks, as ls and grep spell it.
enum class Colour { never, always, automatic };

struct Options {
    Mode mode = Mode::edit;
    std::string file;
    bool help = false;
    bool version = false;
    std::string backup_suffix;  // keep the old content as FILE + suffix; empty: no backup
    bool json = false;          // --list as JSON
    Colour colour = Colour::never;
    bool digits = false;  // --map with the coordinate digits
    // Named keys instead of a terminal or standard input: the words, or a file of them.
    std::optional<std::string> keys;
    std::optional<std::string> keys_file;
    bool dry_run = false;  // run the edit to F10, write nothing, print what would change
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;  // what is wrong with the command line, when there are no options
};

// `simple_backup_suffix` is the environment's SIMPLE_BACKUP_SUFFIX, or null.
ParsedOptions parse_options(int argc, char** argv, const char* simple_backup_suffix);

// The usage line, for a command line that is wrong.
extern const char* const kUsageLine;
// The help text of --help: the usage line, then what each option does.
extern const std::string kUsageText;

}  // namespace tessaly
