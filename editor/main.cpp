// tessaly: the unit editor. Loads the saved game named on the command line, runs the civ
// selection screen until F10, saves the counters and the unit blocks, and ends. A save that
// fails or is refused keeps the edit going at the terminal; a key script ends with it.

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_source.hpp"
#include "console/keys.hpp"
#include "console/screen.hpp"
#include "console/terminal.hpp"
#include "mapview/map.hpp"
#include "model/journal.hpp"
#include "program/messages.hpp"
#include "model/save.hpp"
#include "model/savegame.hpp"
#include "program/named_keys.hpp"
#include "program/options.hpp"
#include "program/quote.hpp"
#include "program/report.hpp"
#include "screens/screens.hpp"
#include "version.hpp"

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitNotSaved = 1;
constexpr int kExitMixed = 2;
constexpr int kExitInterrupted = 130;
constexpr int kExitNoFile = 255;

// --help and --version: the text on standard output, and a failed write is not a success.
int print_info(std::string_view text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        std::cerr << "tessaly: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

// Text the screens send through a redirected standard output.
void write_standard_output(std::string_view text) {
    std::cout << text;
}

// The keys of --keys or --keys-file; nothing, with a message, when there are none to run.
std::optional<std::vector<int>> named_keys_of(const tessaly::Options& o) {
    using namespace tessaly;
    std::string text;
    std::string origin = "--keys";
    if (o.keys_file) {
        origin = quote(*o.keys_file);
        std::ifstream in(*o.keys_file, std::ios::binary);
        std::ostringstream words;
        words << in.rdbuf();
        if (!in.good() && !in.eof()) {
            std::cerr << "tessaly: cannot read the keys in " << origin << ": "
                      << std::strerror(errno) << "\n";
            return std::nullopt;
        }
        text = words.str();
    } else {
        text = *o.keys;
    }
    const NamedKeys named = parse_named_keys(text, o.keys_file.has_value());
    if (!named.error.empty()) {
        std::cerr << usage_error(origin + ": " + named.error);
        return std::nullopt;
    }
    return named.keys;
}

// The modes that only read never write: a journal of an interrupted save beside the file is
// left to an edit run, and they end. True when one is there.
bool journal_refused(const std::string& file) {
    using namespace tessaly;
    PosixFileOps ops;
    const std::optional<std::string> found = find_journal(ops, file);
    if (found) std::cerr << journal_found_message(file, *found) << std::flush;
    return found.has_value();
}

// --list and --map: the file is only read.
int print_report(const tessaly::Options& o) {
    using namespace tessaly;
    if (journal_refused(o.file)) return kExitNotSaved;
    auto held = std::make_unique<Tables>();
    Tables& tables = *held;
    const LoadResult loaded = civin(tables, o.file);
    if (loaded.status != LoadStatus::ok) {
        std::cerr << load_error_message(loaded, o.file) << std::flush;
        return kExitNoFile;
    }
    if (o.mode == Mode::list) {
        const std::vector<UnitLine> units = live_unit_lines(tables);
        return print_info(o.json ? list_json(units) : list_text(units));
    }
    maplod(tables);
    const bool colour =
        o.colour == Colour::always || (o.colour == Colour::automatic && isatty(STDOUT_FILENO));
    return print_info(map_text(tables, o.digits, colour));
}

int run(const tessaly::Options& request) {
    using namespace tessaly;
    const std::string& file = request.file;
    std::optional<std::vector<int>> named;
    if (request.keys || request.keys_file) {
        named = named_keys_of(request);
        if (!named) return kExitNoFile;
    }
    // Keys from the terminal or a key script on standard input go through a terminal session;
    // a terminal that cannot show a full screen is refused before the file is read.
    std::optional<TerminalFds> fds;
    TerminalOptions terminal;
    if (!named) {
        const TerminalEnvironment environment = current_environment();
        terminal = terminal_options(environment);
        fds = find_terminal();
        if (fds->keys_from_terminal && !terminal.full_screen) {
            std::cerr << no_full_screen_message(describe_term(environment));
            return kExitNotSaved;
        }
    }
    if (request.dry_run && journal_refused(file)) return kExitNotSaved;
    PosixFileOps ops;
    // A save interrupted between its writes into the file is undone before the load.
    const JournalCheck journal = request.dry_run ? JournalCheck{} : recover_journal(ops, file);
    std::cerr << journal_message(file, journal) << std::flush;
    auto held = std::make_unique<Tables>();  // large: kept off the stack
    Tables& tables = *held;
    const LoadResult loaded = civin(tables, file);
    if (loaded.status != LoadStatus::ok) {
        std::cerr << load_error_message(loaded, file);
        // Someone who starts tessaly with no file at a terminal is shown how to use it.
        if (file.empty() && isatty(STDERR_FILENO) == 1) std::cerr << first_run_help();
        std::cerr << std::flush;
        return kExitNoFile;
    }
    // Keys from the terminal, a key script on standard input, or named keys; only the
    // terminal draws.
    const bool at_terminal = fds && fds->keys_from_terminal;
    if (loaded.write_error != 0 && !at_terminal && !request.dry_run) {
        std::cerr << read_only_warning(file, std::strerror(loaded.write_error)) << std::flush;
    }
    // A dry run compares the units with these at the end.
    const auto before = request.dry_run ? std::make_unique<Tables>(tables) : nullptr;

    std::optional<TerminalSession> session;
    std::optional<NamedKeySource> named_source;
    VirtualConsole::StdoutSink sink;
    if (named) {
        named_source.emplace(std::move(*named));
        if (isatty(STDOUT_FILENO) != 1) sink = write_standard_output;
    } else {
        session.emplace(*fds, terminal);
        sink = session->stdout_sink();
    }
    // A dry run's standard output is its report: the screens' texts do not go there.
    if (request.dry_run && sink) sink = [](std::string_view) {};
    // A message on standard error; through the session where there is one, so that a
    // terminal that takes no bytes cannot hold the end.
    const auto say = [&session](const std::string& message) {
        if (session) {
            session->report(message);
        } else {
            std::cerr << message << std::flush;
        }
    };
    // Every way out: the terminal back as it was, then what is held for standard output,
    // before any message, so that the two streams keep their order. A failed write of
    // standard output is said once and changes neither the save nor the exit status.
    const auto leave = [&session, &say](bool by_signal) {
        if (!session) return;
        session->restore();
        if (const auto reason = session->flush_stdout(by_signal)) {
            say(stdout_failed_message(*reason));
        }
    };
    KeySource& keys = named_source ? static_cast<KeySource&>(*named_source) : session->keys();
    VirtualScreen screen;
    VirtualConsole con(screen, keys, sink);
    Editor editor{tables, con};
    constexpr int kWhite = 15, kRed = 4;
    if (loaded.write_error != 0) {
        editor.s.notice = {read_only_notice(std::strerror(loaded.write_error)), kWhite, kRed};
    }
    if (journal.kept()) editor.s.notice = {journal_notice(), kWhite, kRed};
    FileIdentity identity = loaded.identity;
    SaveOptions options;
    options.backup_suffix = request.backup_suffix;
    LeftAs left = LeftAs::unchanged;

    for (;;) {
        try {
            run_edit(editor);
        } catch (const Interrupted&) {
            leave(false);
            say(interrupted_message(file, left));
            return kExitInterrupted;
        } catch (const InputEnded&) {
            leave(false);
            say(keys_ended_message(file, left));
            return kExitNotSaved;
        } catch (const Terminated& t) {
            leave(true);
            say(stopped_by_signal_message(file, left));
            end_by_signal(t.signal);
        }

        if (before) {
            leave(false);
            return print_info(changes_text(*before, tables));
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
                say(unconfirmed_message(file, saved.reason));
                status = kExitSaved;
                break;
            case SaveStatus::changed_on_disk:
                say(changed_on_disk_message(file));
                break;
            case SaveStatus::not_saved:
                say(not_saved_message(file, saved.reason));
                break;
            case SaveStatus::damaged:
                say(not_saved_message(file, saved.reason));
                status = kExitMixed;
                break;
        }
        if (signal_during_save != 0) {
            if (status == kExitSaved) say(saved_then_stopped_message(file));
            end_by_signal(signal_during_save);
        }
        return status;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessaly;
    const ParsedOptions parsed = parse_options(argc, argv, std::getenv("SIMPLE_BACKUP_SUFFIX"));
    if (!parsed.options) {
        std::cerr << usage_error(parsed.error);
        return kExitNoFile;
    }
    const Options& o = *parsed.options;
    if (o.help) return print_info(kUsageText);
    if (o.version) return print_info("tessaly " PROJECT_VERSION_STRING "\n");
    if (o.mode != Mode::edit) return print_report(o);
    return run(o);
}
