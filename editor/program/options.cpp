/*
 * Turns the command line into an Options value, or into a one-line error when the words do not
 * make a usable request. The scan loop takes the options one at a time, each setting a field or a
 * local flag, and stops at the file name. The rules about which options go together are checked
 * only after the loop, so the order they were typed in does not matter. The first error found ends
 * the parse, and words quoted from the command line pass through quote() on their way into it. The
 * usage texts for the help and for errors are also defined here.
 */
#include "program/options.hpp"

#include <getopt.h>

#include <cstring>
#include <string>
#include <string_view>

#include "program/quote.hpp"

namespace tessaly {

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to this and to kUsageText.
const char* const kUsageLine =
    "Usage: tessaly [-b] [--suffix=SUFFIX] [-n] [--keys=KEYS | --keys-file=FILE] [--] SAVEDGAME\n"
    "       tessaly --list [--json] SAVEDGAME\n"
    "       tessaly --map [--digits] [--color[=WHEN]] SAVEDGAME\n";

// Built at run time during static initialisation, so another file's static initialiser must not
// read it. kUsageLine is a constant pointer and is ready before.
const std::string kUsageText =
    std::string(kUsageLine) +
    "Edit the military units of a saved game on a full screen; F10 on the civ\n"
    "selection screen saves the changes into SAVEDGAME and ends.\n"
    "When standard input is not a terminal, the keys are read from it (a key\n"
    "script) and nothing is drawn.\n"
    "\n"
    "  -b, --backup         keep the old content as SAVEDGAME~ when a save succeeds\n"
    "      --suffix=SUFFIX  the backup's suffix instead of ~ (implies --backup);\n"
    "                       also taken from SIMPLE_BACKUP_SUFFIX\n"
    "      --keys=KEYS      run the edit with these keys, named as tmux names them\n"
    "                       (Down Enter Tab F10 M-a C-c ...; other words are typed)\n"
    "      --keys-file=FILE the same, the words read from FILE ('#' starts a comment)\n"
    "  -n, --dry-run        run the edit to F10 but write nothing: print the units\n"
    "                       the save would remove (-) and add (+), and a count\n"
    "      --list           print every live unit, one line each, and end\n"
    "      --json           with --list: one JSON array of objects instead\n"
    "      --map            print the occupancy map: 50 lines of 80 characters,\n"
    "                       '*' a unit, 'X' a city\n"
    "      --digits         with --map: the coordinate digits on empty squares\n"
    "      --color[=WHEN]   with --map: the civs' colours; WHEN is always (the\n"
    "                       default), never, or auto (only on a terminal)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "  --                   end of the options: the next argument is the file\n"
    "\n"
    "A save is all or nothing: the file holds its old bytes or the new ones. It\n"
    "is written as a new copy renamed over the file, or, where that would lose\n"
    "hard links, attributes or the owner, into the file after reserving room.\n"
    "A save is refused when the file changed on disk since it was loaded; at the\n"
    "terminal F10 again then overwrites it. A failed save keeps the edit going.\n"
    "\n"
    "Exit status: 0 saved (or listed, or a dry run done), 1 not saved (the file\n"
    "holds its old bytes), 2 a save failed and the file may hold part of the\n"
    "changes, 130 interrupted, 255 no usable saved game or a wrong command line.\n"
    "The keys of every screen are in tessaly(1).\n";

namespace {

// A backup suffix as cp, mv and install take one: an empty one, or one with a slash, which
// would put the backup in another folder, is "~".
std::string suffix_or_default(const char* suffix) {
    // Null stands for an unset SIMPLE_BACKUP_SUFFIX. ".bak" is kept, while "" and "old/x" both
    // give "~", so the result is never empty.
    if (suffix == nullptr || *suffix == '\0' || std::strchr(suffix, '/') != nullptr) return "~";
    return suffix;
}

ParsedOptions wrong(std::string what) {
    // Exactly one side of ParsedOptions is filled: an error leaves the options empty, and a
    // success leaves the error text empty.
    return {std::nullopt, std::move(what)};
}

// What getopt_long refused in `word`: a long option it does not know (or one given an
// argument it does not take), or a letter of a cluster of short ones.
std::string unknown_option(std::string_view word) {
    if (word.substr(0, 2) == "--") {
        const std::size_t equals = word.find('=');
        // getopt_long sets optopt to the option's code when a known option got an unwanted
        // argument, and to 0 when the name is unknown. So "--help=now" is reported as --help
        // taking no argument, and "--nope=1" as unknown.
        if (equals != std::string_view::npos && optopt != 0) {
            return "the option " + quote(word.substr(0, equals)) + " takes no argument";
        }
        return "unknown option " + quote(word);
    }
    // For a short option optopt holds the refused letter: in "-bx" it is x, and the message names
    // both -x and the whole word.
    const std::string letter = quote(std::string{'-', static_cast<char>(optopt)});
    if (word.size() == 2) return "unknown option " + letter;
    return "unknown option " + letter + " in " + quote(word) +
           " (-- before a file whose name starts with -)";
}

}  // namespace

ParsedOptions parse_options(int argc, char** argv, const char* simple_backup_suffix) {
    // The codes start at 256, above any character, so an option with only a long name cannot be
    // mistaken for a short letter in the switch.
    enum {
        kVersion = 256,
        kSuffix,
        kList,
        kJson,
        kMap,
        kColour,
        kDigits,
        kKeys,
        kKeysFile,
    };
    // A null flag pointer makes getopt_long return the last field. It also accepts unambiguous
    // abbreviations, but an exact name wins, so --keys is not confused with --keys-file. The row
    // of zeros ends the table.
    static const option kLong[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"backup", no_argument, nullptr, 'b'},
        {"suffix", required_argument, nullptr, kSuffix},
        {"dry-run", no_argument, nullptr, 'n'},
        {"keys", required_argument, nullptr, kKeys},
        {"keys-file", required_argument, nullptr, kKeysFile},
        {"list", no_argument, nullptr, kList},
        {"json", no_argument, nullptr, kJson},
        {"map", no_argument, nullptr, kMap},
        {"digits", no_argument, nullptr, kDigits},
        {"color", optional_argument, nullptr, kColour},
        {"colour", optional_argument, nullptr, kColour},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    bool backup = false;
    bool colour_given = false;
    const char* suffix = simple_backup_suffix;
    optind = 0;  // a fresh scan, also when parsed a second time
    opterr = 0;  // the messages are ours, with the option quoted
    // '+': the options come before the file; ':': a missing argument is told apart.
    for (int c;;) {
        // The word being read: getopt_long moves on from a cluster only after its last
        // letter, so argv[optind - 1] afterwards may be an earlier word.
        const int word = optind > 0 ? optind : 1;
        // With "-bx" the call that returns b leaves optind at 1, so the failure on x still finds
        // the whole word in argv[word].
        if ((c = getopt_long(argc, argv, "+:hbn", kLong, nullptr)) == -1) break;
        switch (c) {
            case 'h':
                // Returns at once, so nothing after --help is examined; a wrong option before it
                // has already ended the parse.
                o.help = true;
                return {o, {}};
            case kVersion:
                o.version = true;
                return {o, {}};
            case 'b':
                backup = true;
                break;
            case kSuffix:
                backup = true;
                // Replaces the environment's suffix, and the last --suffix wins. The environment
                // alone sets no backup flag.
                suffix = optarg;
                break;
            case 'n':
                o.dry_run = true;
                break;
            case kKeys:
                o.keys = optarg;
                break;
            case kKeysFile:
                o.keys_file = optarg;
                break;
            case kList:
            case kMap:
                // The mode must still be the default, so giving --list twice is refused too.
                if (o.mode != Mode::edit) return wrong("--list and --map: one at a time");
                o.mode = c == kList ? Mode::list : Mode::map;
                break;
            case kJson:
                o.json = true;
                break;
            case kDigits:
                o.digits = true;
                break;
            case kColour: {
                // Recorded apart from the value, since --color=never equals the default and would
                // otherwise pass unnoticed without --map.
                colour_given = true;
                // An optional argument is taken only after "=". In "--color never" the scan stops
                // at "never", which becomes the file name.
                const std::string_view when = optarg != nullptr ? optarg : "always";
                if (when == "always" || when == "yes" || when == "force") {
                    o.colour = Colour::always;
                } else if (when == "never" || when == "no" || when == "none") {
                    o.colour = Colour::never;
                } else if (when == "auto" || when == "tty" || when == "if-tty") {
                    o.colour = Colour::automatic;
                } else {
                    return wrong("--color takes always, never or auto, not " + quote(when));
                }
                break;
            }
            case ':':
                return wrong("the option " + quote(argv[word]) + " needs an argument");
            default:
                return wrong(unknown_option(argv[word]));
        }
    }
    // A missing file is no error here: the name stays empty in the returned options.
    if (optind < argc) o.file = argv[optind];
    // Options after the file land here as well: "game.sav -n" is refused with -n as the second
    // file.
    if (optind + 1 < argc) {
        return wrong("one saved game at a time: " + quote(argv[optind + 1]) + " is one more");
    }
    if (o.json && o.mode != Mode::list) return wrong("--json goes with --list");
    if ((colour_given || o.digits) && o.mode != Mode::map) {
        return wrong("--color and --digits go with --map");
    }
    if (o.keys && o.keys_file) return wrong("--keys and --keys-file: the keys come one way");
    if (o.mode != Mode::edit && (o.keys || o.keys_file || o.dry_run || backup)) {
        return wrong("--list and --map only read the file: no keys, --dry-run or --backup");
    }
    // Left empty without a backup option, which is how the caller sees that no backup is wanted.
    if (backup) o.backup_suffix = suffix_or_default(suffix);
    return {o, {}};
}

}  // namespace tessaly
