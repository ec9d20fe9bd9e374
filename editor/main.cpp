// tessaly: the unit editor. Loads the saved game named on the command line, runs the civ
// selection screen until F10, saves the counters and the unit blocks, and ends. A save that
// fails or is refused keeps the edit going at the terminal; a key script ends with it.

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_source.hpp"
#include "console/screen.hpp"
#include "console/terminal.hpp"
#include "messages.hpp"
#include "model/save.hpp"
#include "model/savegame.hpp"
#include "quote.hpp"
#include "screens/screens.hpp"
#include "version.hpp"

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitNotSaved = 1;
constexpr int kExitMixed = 2;
constexpr int kExitInterrupted = 130;
constexpr int kExitNoFile = 255;

constexpr std::string_view kUsage =
    "Usage: tessaly [-b] [--suffix=SUFFIX] [--] SAVEDGAME\n"
    "Edit the military units of a saved game on a full screen; F10 on the civ\n"
    "selection screen saves the changes into SAVEDGAME and ends.\n"
    "When standard input is not a terminal, the keys are read from it (a key\n"
    "script) and nothing is drawn.\n"
    "\n"
    "  -b, --backup       keep the old content as SAVEDGAME~ when a save succeeds\n"
    "      --suffix=SUFFIX  the backup's suffix instead of ~ (implies --backup);\n"
    "                     also taken from SIMPLE_BACKUP_SUFFIX\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "  --                 end of the options: the next argument is the file\n"
    "\n"
    "A save is all or nothing: the file holds its old bytes or the new ones. It\n"
    "is written as a new copy renamed over the file, or, where that would lose\n"
    "hard links, attributes or the owner, into the file after reserving room.\n"
    "A save is refused when the file changed on disk since it was loaded; at the\n"
    "terminal F10 again then overwrites it. A failed save keeps the edit going.\n"
    "\n"
    "Exit status: 0 saved, 1 not saved (the file holds its old bytes), 2 a save\n"
    "failed and the file may hold part of the changes, 130 interrupted, 255 no\n"
    "usable saved game or a wrong command line.\n"
    "The keys of every screen are in tessaly(1).\n";

// --help and --version: the text on standard output, and a failed write is not a success.
int print_info(std::string_view text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        std::cerr << "tessaly: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

// What the command line asks for.
struct Request {
    std::string file;
    std::string backup_suffix;  // empty: no backup
};

// A backup suffix as cp, mv and install take one: an empty one, or one with a slash, which
// would put the backup in another folder, is "~".
std::string suffix_or_default(const char* suffix) {
    if (suffix == nullptr || *suffix == '\0' || std::strchr(suffix, '/') != nullptr) return "~";
    return suffix;
}

// The options, then the one file name. Nothing when the program ends here, with `status`.
std::optional<Request> parse(int argc, char** argv, int& status) {
    enum { kVersion = 256, kSuffix };
    static const option kLong[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"backup", no_argument, nullptr, 'b'},
        {"suffix", required_argument, nullptr, kSuffix},
        {nullptr, 0, nullptr, 0},
    };
    bool backup = false;
    const char* suffix = std::getenv("SIMPLE_BACKUP_SUFFIX");
    opterr = 0;  // the messages are ours, with the option quoted
    // '+': the options come before the file; ':': a missing argument is told apart.
    for (int c; (c = getopt_long(argc, argv, "+:hb", kLong, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                status = print_info(kUsage);
                return std::nullopt;
            case kVersion:
                status = print_info("tessaly " PROJECT_VERSION_STRING "\n");
                return std::nullopt;
            case 'b':
                backup = true;
                break;
            case kSuffix:
                backup = true;
                suffix = optarg;
                break;
            case ':':
                std::cerr << tessaly::usage_error("the option " + tessaly::quote(argv[optind - 1]) +
                                                  " needs an argument");
                status = kExitNoFile;
                return std::nullopt;
            default:
                std::cerr << tessaly::usage_error("unknown option " +
                                                  tessaly::quote(argv[optind - 1]));
                status = kExitNoFile;
                return std::nullopt;
        }
    }
    Request request;
    if (optind < argc) request.file = argv[optind];
    if (optind + 1 < argc) {
        std::cerr << tessaly::usage_error(
            "one saved game at a time: " + tessaly::quote(argv[optind + 1]) + " is one more");
        status = kExitNoFile;
        return std::nullopt;
    }
    if (backup) request.backup_suffix = suffix_or_default(suffix);
    return request;
}

int run(const Request& request) {
    using namespace tessaly;
    const std::string& file = request.file;
    const TerminalEnvironment environment = current_environment();
    const TerminalOptions terminal = terminal_options(environment);
    const TerminalFds fds = find_terminal();
    // Checked before the file is read: nothing of it is touched.
    if (fds.keys_from_terminal && !terminal.full_screen) {
        std::cerr << no_full_screen_message(describe_term(environment));
        return kExitNotSaved;
    }
    auto held = std::make_unique<Tables>();  // large: kept off the stack
    Tables& tables = *held;
    const LoadResult loaded = civin(tables, file);
    if (loaded.status != LoadStatus::ok) {
        std::cerr << load_error_message(loaded, file) << std::flush;
        return kExitNoFile;
    }
    // Keys from a terminal, or a key script.
    const bool at_terminal = fds.keys_from_terminal;
    if (loaded.write_error != 0 && !at_terminal) {
        std::cerr << read_only_warning(file, std::strerror(loaded.write_error)) << std::flush;
    }

    TerminalSession session(fds, terminal);
    VirtualScreen screen;
    VirtualConsole con(screen, session.keys(), session.stdout_sink());
    Editor editor{tables, con};
    constexpr int kWhite = 15, kRed = 4;
    if (loaded.write_error != 0) {
        editor.s.notice = {read_only_notice(std::strerror(loaded.write_error)), kWhite, kRed};
    }
    FileIdentity identity = loaded.identity;
    SaveOptions options;
    options.backup_suffix = request.backup_suffix;
    PosixFileOps ops;
    LeftAs left = LeftAs::unchanged;
    // Every way out: the terminal back as it was, then what is held for standard output,
    // before any message, so that the two streams keep their order. A failed write of
    // standard output is said once and changes neither the save nor the exit status.
    const auto leave = [&session](bool by_signal) {
        session.restore();
        if (const auto reason = session.flush_stdout(by_signal)) {
            session.report(stdout_failed_message(*reason));
        }
    };

    for (;;) {
        try {
            run_edit(editor);
        } catch (const Interrupted&) {
            leave(false);
            session.report(interrupted_message(file, left));
            return kExitInterrupted;
        } catch (const InputEnded&) {
            leave(false);
            session.report(keys_ended_message(file, left));
            return kExitNotSaved;
        } catch (const Terminated& t) {
            leave(true);
            session.report(stopped_by_signal_message(file, left));
            end_by_signal(t.signal);
        }

        // No signal tears the save: one that comes meanwhile is acted on once it has ended.
        SaveResult saved;
        int signal_during_save = 0;
        {
            SignalHold hold;
            saved = save(ops, tables, file, identity, options);
            signal_during_save = hold.release();
        }
        const bool failed =
            saved.status == SaveStatus::not_saved || saved.status == SaveStatus::damaged;
        // Once mixed, a later failure leaves the mix: only a save mends it.
        if (saved.status == SaveStatus::damaged) left = LeftAs::maybe_mixed;
        if (signal_during_save == 0 && at_terminal && saved.status == SaveStatus::changed_on_disk) {
            // The user has been told: the next F10 writes over what the file holds then.
            options.overwrite = true;
            editor.s.message = {kChangedOnDiskNote, kWhite, kRed};
            continue;
        }
        if (signal_during_save == 0 && at_terminal && failed) {
            editor.s.message = {not_saved_note(saved.reason), kWhite, kRed};
            continue;
        }

        // The program's last picture: leaving the alternate screen gives the terminal back its
        // own screen as it was before the editor started, which stands in for the PC's empty
        // white-on-black screen.
        leave(signal_during_save != 0);
        int status = kExitNotSaved;
        switch (saved.status) {
            case SaveStatus::saved:
                status = kExitSaved;
                break;
            case SaveStatus::unconfirmed:
                session.report(unconfirmed_message(file, saved.reason));
                status = kExitSaved;
                break;
            case SaveStatus::changed_on_disk:
                session.report(changed_on_disk_message(file));
                break;
            case SaveStatus::not_saved:
                session.report(not_saved_message(file, saved.reason));
                break;
            case SaveStatus::damaged:
                session.report(not_saved_message(file, saved.reason));
                status = kExitMixed;
                break;
        }
        if (signal_during_save != 0) {
            if (status == kExitSaved) session.report(saved_then_stopped_message(file));
            end_by_signal(signal_during_save);
        }
        return status;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<Request> request = parse(argc, argv, status);
    if (!request) return status;
    return run(*request);
}
