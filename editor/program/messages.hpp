#pragma once

// What tessaly says on standard error and on the civ screen, in one place: the model reports
// what happened, the program words it. Every message names the file quoted (quote.hpp), so no
// byte of a name reaches the terminal as a control code.

#include <exception>
#include <string>

#include "model/journal.hpp"
#include "model/savegame.hpp"
#include "program/report.hpp"

namespace tessaly {

// The message for a failed load: for a file that cannot be opened, the editor's own line and
// then the file and the system's reason.
std::string load_error_message(const LoadResult& r, const std::string& file);

// The message for a terminal that cannot show a full screen, given as "TERM=..." or
// "TERM not set".
std::string no_full_screen_message(const std::string& term);

// A key script's warning at start that the file cannot be opened for writing.
std::string read_only_warning(const std::string& file, const std::string& reason);
// The civ screen's lasting notice for the same.
std::string read_only_notice(const std::string& reason);

// What the start did about the journal of an interrupted save beside the file: one line for
// standard error, nothing where there was no journal.
std::string journal_message(const std::string& file, const JournalCheck& check);
// The civ screen's lasting notice for a file that a journal beside it keeps from being saved.
std::string journal_notice();
// --list, --map and a dry run, which only read, with a journal beside the file.
std::string journal_found_message(const std::string& file, const std::string& journal);

// What became of the file when the edit ends without a save.
enum class LeftAs {
    unchanged,    // its old bytes, as loaded, or as another program wrote them meanwhile
    maybe_mixed,  // a save failed and could not put the old bytes back
};

// The messages for an edit that ended without F10.
std::string interrupted_message(const std::string& file, LeftAs left = LeftAs::unchanged);
std::string keys_ended_message(const std::string& file, LeftAs left = LeftAs::unchanged);
std::string stopped_by_signal_message(const std::string& file, LeftAs left = LeftAs::unchanged);

// The message for an edit that an exception ended (out of memory, or an internal error).
std::string failed_edit_message(const std::exception& e, const std::string& file,
                                LeftAs left = LeftAs::unchanged);
// The message for an exception outside an edit, which ends the program before anything is
// written; and the start of the one said when none was caught, which takes no memory.
std::string internal_failure_message(const std::exception& e);
inline constexpr const char* kInternalErrorText = "tessaly: internal error: ";

// The message for a failed write of standard output (the texts of a key script).
std::string stdout_failed_message(const std::string& reason);

// The last line of an edit at the terminal that saved: "tessaly: saved game.sav: 3 units
// changed in 2 civs", or "no unit changed".
std::string saved_message(const std::string& file, const UnitChanges& changes);

// The message for a signal that came during a save that succeeded; it ends the program now.
std::string saved_then_stopped_message(const std::string& file);

// The messages for a save, worded from the step that failed and the system's reasons: it
// failed (not saved or damaged), it was refused since the file changed on disk, or it was done
// but may not survive a crash. A save that failed at no step, with ENOMEM, ran out of memory.
std::string not_saved_message(const std::string& file, const SaveResult& r);
std::string changed_on_disk_message(const std::string& file);
std::string unconfirmed_message(const std::string& file, const SaveResult& r);
// The civ screen's short form of not_saved_message, cut to the row, and its note for a save
// refused.
std::string not_saved_note(const SaveResult& r);
inline constexpr const char* kChangedOnDiskNote =
    "** FILE CHANGED ON DISK SINCE IT WAS LOADED: F10 AGAIN OVERWRITES IT **";

// What follows "YOU DIDN'T NAME FILE TO EDIT" when tessaly is started at a terminal with no
// file: the usage, and where the rest is told.
std::string first_run_help();

// A command line that names no usable saved game: what is wrong, then the usage line.
std::string usage_error(const std::string& what);

}  // namespace tessaly
