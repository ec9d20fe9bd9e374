// tessaly: the unit editor. Loads the saved game named on the command line, runs the civ
// selection screen until F10, saves the counters and the unit blocks, and ends. A save that
// fails or is refused keeps the edit going at the terminal; a key script ends with it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_source.hpp"
#include "console/keyin.hpp"
#include "console/screen.hpp"
#include "console/signals.hpp"
#include "console/terminal.hpp"
#include "mapview/map.hpp"
#include "model/journal.hpp"
#include "model/save.hpp"
#include "model/savegame.hpp"
#include "program/messages.hpp"
#include "program/named_keys.hpp"
#include "program/options.hpp"
#include "program/quote.hpp"
#include "program/report.hpp"
#include "screens/changes.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"
#include "version.hpp"

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitNotSaved = 1;
constexpr int kExitMixed = 2;
constexpr int kExitInterrupted = 130;
constexpr int kExitNoFile = 255;

// The civ screen's message and notice: white on red.
constexpr int kRed = 4;

// --help and --version: the text on standard output, and a failed write is not a success.
int print_info(std::string_view text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        std::cerr << "tessaly: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

// The text of --keys-file: read to one byte past the longest text of keys taken, so that a
// longer file (or one that never ends, /dev/zero) is refused without being read whole; or the
// errno of the call that failed (EISDIR for a folder).
std::optional<std::string> read_keys_file(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat st {};
    error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    std::string text;
    char buffer[64 * 1024];
    while (error == 0 && text.size() <= tessaly::kMaxNamedKeysText) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0) return std::nullopt;
    return text;
}

// The keys of --keys or --keys-file; nothing, with a message, when there are none to run.
std::optional<std::vector<int>> named_keys_of(const tessaly::Options& o) {
    using namespace tessaly;
    std::string text;
    std::string origin = "--keys";
    if (o.keys_file) {
        origin = quote(*o.keys_file);
        int error = 0;
        std::optional<std::string> read = read_keys_file(*o.keys_file, error);
        if (!read) {
            std::cerr << "tessaly: cannot read the keys in " << origin << ": "
                      << std::strerror(error) << "\n";
            return std::nullopt;
        }
        text = std::move(*read);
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
    // In the colours the screens would use on this terminal.
    const ColourForm form = terminal_options(current_environment()).render.colours;
    return print_info(map_text(tables, o.digits, colour, form));
}

// ---------------------------------------------------------------------------------------------
// Opening the input and the output

// Where the keys come from, chosen before the file is read: named keys, or a terminal session
// on these descriptors (keys from the terminal, or a key script on standard input).
struct Input {
    std::optional<std::vector<int>> named;
    std::optional<tessaly::TerminalFds> fds;
    tessaly::TerminalOptions terminal;

    // Keys typed at the terminal: only these draw.
    bool at_terminal() const { return fds && fds->keys_from_terminal; }
};

// The input of `request`; nothing, with a message said and `status` set, when it cannot be
// used: named keys that are wrong, or a terminal that cannot show a full screen, which is
// refused before the file is read.
std::optional<Input> open_input(const tessaly::Options& request, int& status) {
    using namespace tessaly;
    Input input;
    if (request.keys || request.keys_file) {
        input.named = named_keys_of(request);
        if (!input.named) {
            status = kExitNoFile;
            return std::nullopt;
        }
        return input;
    }
    const TerminalEnvironment environment = current_environment();
    input.terminal = terminal_options(environment);
    input.fds = find_terminal();
    if (input.fds->keys_from_terminal && !input.terminal.full_screen) {
        std::cerr << no_full_screen_message(describe_term(environment));
        status = kExitNotSaved;
        return std::nullopt;
    }
    return input;
}

// The keys, the screens' texts for standard output and the messages of one edit, opened on
// an Input: a terminal session, or named keys.
class Channels {
  public:
    Channels(Input& input, bool dry_run) {
        using namespace tessaly;
        if (input.named) {
            named_.emplace(std::move(*input.named));
            // Named keys are for scripts that want the file, not the screens' texts: these
            // never reach a redirected standard output (a key script's bytes keep them).
            if (isatty(STDOUT_FILENO) != 1) sink_ = [](std::string_view) {};
        } else {
            session_.emplace(*input.fds, input.terminal);
            sink_ = session_->stdout_sink();
        }
        // A dry run's standard output is its report: the screens' texts do not go there.
        if (dry_run && sink_) sink_ = [](std::string_view) {};
    }

    tessaly::KeySource& keys() {
        return named_ ? static_cast<tessaly::KeySource&>(*named_) : session_->keys();
    }
    const tessaly::VirtualConsole::StdoutSink& sink() const { return sink_; }

    // Ctrl-C typed at the terminal comes to the program as a key from now on.
    void pass_ctrl_c() {
        if (session_) session_->pass_ctrl_c();
    }

    // A message on standard error; through the session where there is one, so that a
    // terminal that takes no bytes cannot hold the end.
    void say(const std::string& message) {
        if (session_) {
            session_->report(message);
        } else {
            std::cerr << message << std::flush;
        }
    }

    // Every way out: the terminal back as it was, then what is held for standard output,
    // before any message, so that the two streams keep their order. A failed write of
    // standard output is said once and changes neither the save nor the exit status.
    void leave(bool by_signal) {
        if (!session_) return;
        session_->restore();
        if (const auto reason = session_->flush_stdout(by_signal)) {
            say(tessaly::stdout_failed_message(*reason));
        }
    }

  private:
    std::optional<tessaly::TerminalSession> session_;
    std::optional<tessaly::NamedKeySource> named_;
    tessaly::VirtualConsole::StdoutSink sink_;
};

// ---------------------------------------------------------------------------------------------
// Editing until saved

// A save that ran out of memory: a failed save like any other, worded as such.
tessaly::SaveResult out_of_memory_save() {
    tessaly::SaveResult r;
    r.status = tessaly::SaveStatus::not_saved;
    r.error = ENOMEM;
    return r;
}

// How the edit ended, when it ended with a save that ends the run (at the terminal a save
// that fails or is refused does not).
struct LastSave {
    tessaly::SaveResult saved;
    int signal_during_save = 0;  // held during the save: the program ends by it now
    // At the terminal, what the save changed, for the last line.
    std::optional<tessaly::UnitChanges> changes;
};

// Runs the edit until a save ends it, or a key, the end of the keys, a signal or a dry run
// does first: the way out is then taken here, and `status` set.
std::optional<LastSave> edit_until_saved(Channels& io, tessaly::Tables& tables,
                                         const tessaly::LoadResult& loaded,
                                         const tessaly::Options& request, bool at_terminal,
                                         bool journal_kept, int& status) {
    using namespace tessaly;
    const std::string& file = request.file;
    // A dry run compares the units with these at the end, and so does a save at the terminal.
    const auto before = request.dry_run || at_terminal ? std::make_unique<Tables>(tables) : nullptr;
    VirtualScreen screen;
    // At the terminal a Ctrl-C that would lose changes asks first.
    const Editor* edited = nullptr;
    QuitQuestion asking(
        io.keys(), [&edited] { return edited->s.history.unsaved; }, kNoteRow);
    if (at_terminal) io.pass_ctrl_c();
    VirtualConsole con(screen, at_terminal ? asking : io.keys(), io.sink());
    Editor editor{tables, con};
    edited = &editor;
    if (loaded.write_error != 0) {
        editor.s.notice = {read_only_notice(std::strerror(loaded.write_error)), kWhite, kRed};
    }
    if (journal_kept) editor.s.notice = {journal_notice(), kWhite, kRed};
    FileIdentity identity = loaded.identity;
    SaveOptions options;
    options.backup_suffix = request.backup_suffix;
    PosixFileOps ops;
    LeftAs left = LeftAs::unchanged;

    for (;;) {
        try {
            run_edit(editor);
        } catch (const Interrupted&) {
            io.leave(false);
            io.say(interrupted_message(file, left));
            status = kExitInterrupted;
            return std::nullopt;
        } catch (const InputEnded&) {
            io.leave(false);
            io.say(keys_ended_message(file, left));
            status = kExitNotSaved;
            return std::nullopt;
        } catch (const Terminated& t) {
            io.leave(true);
            io.say(stopped_by_signal_message(file, left));
            end_by_signal(t.signal);
        } catch (const std::exception& e) {
            // Out of memory, or worse: the terminal back, then the words, and no save.
            io.leave(false);
            io.say(failed_edit_message(e, file, left));
            status = kExitNotSaved;
            return std::nullopt;
        }

        if (request.dry_run) {
            io.leave(false);
            status = print_info(changes_text(*before, tables));
            return std::nullopt;
        }
        std::optional<UnitChanges> changes;
        if (at_terminal) changes = unit_changes(*before, tables);
        // No signal tears the save: one that comes meanwhile is acted on once it has ended.
        SaveResult saved;
        int signal_during_save = 0;
        {
            SignalHold hold;
            try {
                saved = save(ops, tables, file, identity, options);
            } catch (const std::bad_alloc&) {
                // The copy's content is taken before the copy is made: the file is as it was.
                saved = out_of_memory_save();
            }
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
            editor.s.message = {not_saved_note(saved), kWhite, kRed};
            continue;
        }
        return LastSave{saved, signal_during_save, changes};
    }
}

// ---------------------------------------------------------------------------------------------
// The exit status

// Says how the last save went and gives the exit status; a signal held during the save ends
// the program by it instead.
int exit_status(Channels& io, const LastSave& last, const std::string& file) {
    using namespace tessaly;
    const SaveResult& saved = last.saved;
    // The program's last picture: leaving the alternate screen gives the terminal back its
    // own screen as it was before the editor started, which stands in for the PC's empty
    // white-on-black screen.
    io.leave(last.signal_during_save != 0);
    int status = kExitNotSaved;
    // Once the screen is restored, the terminal's user is told what the save changed.
    const bool written =
        saved.status == SaveStatus::saved || saved.status == SaveStatus::unconfirmed;
    if (written && last.changes && last.signal_during_save == 0) {
        io.say(saved_message(file, *last.changes));
    }
    switch (saved.status) {
        case SaveStatus::saved:
            status = kExitSaved;
            break;
        case SaveStatus::unconfirmed:
            io.say(unconfirmed_message(file, saved));
            status = kExitSaved;
            break;
        case SaveStatus::changed_on_disk:
            io.say(changed_on_disk_message(file));
            break;
        case SaveStatus::not_saved:
            io.say(not_saved_message(file, saved));
            break;
        case SaveStatus::damaged:
            io.say(not_saved_message(file, saved));
            status = kExitMixed;
            break;
    }
    if (last.signal_during_save != 0) {
        if (status == kExitSaved) io.say(saved_then_stopped_message(file));
        end_by_signal(last.signal_during_save);
    }
    return status;
}

int run(const tessaly::Options& request) {
    using namespace tessaly;
    const std::string& file = request.file;
    int status = kExitNotSaved;
    std::optional<Input> input = open_input(request, status);
    if (!input) return status;
    if (request.dry_run && journal_refused(file)) return kExitNotSaved;
    // A save interrupted between its writes into the file is undone before the load.
    PosixFileOps ops;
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
    const bool at_terminal = input->at_terminal();
    if (loaded.write_error != 0 && !at_terminal && !request.dry_run) {
        std::cerr << read_only_warning(file, std::strerror(loaded.write_error)) << std::flush;
    }
    Channels io(*input, request.dry_run);
    const std::optional<LastSave> last =
        edit_until_saved(io, tables, loaded, request, at_terminal, journal.kept(), status);
    if (!last) return status;
    return exit_status(io, *last, file);
}

// ---------------------------------------------------------------------------------------------
// The last handlers

// For an exception that no handler takes (one thrown through a function that may not throw):
// the terminal back first, then the words, without taking memory, then the end by SIGABRT.
[[noreturn]] void on_terminate() {
    tessaly::crash_restore_now();
    const char* what = "an unknown exception";
    try {
        if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    for (const std::string_view part : {std::string_view(tessaly::kInternalErrorText),
                                        std::string_view(what), std::string_view("\n")}) {
        if (tessaly::write_fully(STDERR_FILENO, part) != 0) break;
    }
    std::abort();
}

int run_program(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
    using namespace tessaly;
    // First, for every mode: what a write into a closed pipe or past the file-size limit does,
    // and what a fault does.
    set_process_signals();
    std::set_terminate(on_terminate);
    try {
        return run_program(argc, argv);
    } catch (const std::exception& e) {
        // Nothing was written (a save's own failures are caught where it is made), and the
        // terminal is back: its session ended as the exception left it.
        std::cerr << internal_failure_message(e) << std::flush;
        return kExitNotSaved;
    }
}
