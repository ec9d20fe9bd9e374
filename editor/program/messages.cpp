/*
 * Builds the texts that tell the user how a load, an edit or a save ended; the functions return
 * strings and print nothing. Texts for the terminal begin with the program's name or the old
 * no-file line and end with a newline, while the notes for the civ screen are one row without a
 * newline, cut to kNoteWidth. What went wrong in a save goes through save_reason, which joins the
 * words of failed_step to the system's reason, and both the long message and the short note are
 * made from its two parts.
 */
#include "program/messages.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "program/options.hpp"
#include "program/quote.hpp"

namespace tessaly {

namespace {

// The civ screen's notes start in column 8: 73 columns are left on the row.
constexpr std::size_t kNoteWidth = 73;

// Shared by the messages for an edit that ended without its save. `how` is the cause without
// punctuation: "interrupted" gives "tessaly: interrupted; ", then the quoted file name and what
// became of it.
std::string ended(const std::string& how, const std::string& file, LeftAs left) {
    const std::string what = left == LeftAs::unchanged
                                 ? " was left unchanged"
                                 : " may hold part of the changes (a save failed halfway)";
    return "tessaly: " + how + "; " + quote(file) + what + "\n";
}

// What the step of a save that failed was doing, in the editor's words.
std::string failed_step(SaveStep step) {
    // The words follow a file name or "NOT SAVED: ", so they start in lower case, have no full
    // stop and call the file "it". There is no default case, which lets a compiler warn when a new
    // step has no words.
    switch (step) {
        case SaveStep::none:
            return {};
        case SaveStep::resolve:
            return "cannot find it";
        case SaveStep::open:
            return "cannot open it for writing";
        case SaveStep::examine:
            return "cannot examine it";
        case SaveStep::check:
            return "it is no longer a saved game of at least " + std::to_string(kMinFileSize) +
                   " bytes";
        case SaveStep::read:
            return "cannot read it";
        case SaveStep::compare:
            return "it changed on disk since it was loaded";
        case SaveStep::create_copy:
            return "cannot create a new copy in its folder";
        case SaveStep::own_copy:
            return "cannot give the new copy the file's owner";
        case SaveStep::write_copy:
            return "writing the new copy failed";
        case SaveStep::mode_copy:
            return "cannot give the new copy the file's mode";
        case SaveStep::sync_copy:
            return "flushing the new copy to disk failed";
        case SaveStep::examine_copy:
            return "cannot examine the new copy";
        case SaveStep::close_copy:
            return "closing the new copy failed";
        case SaveStep::recheck:
            return "it changed while being saved";
        case SaveStep::backup:
            return "cannot make the backup";
        case SaveStep::rename:
            return "cannot put the new copy in its place";
        case SaveStep::sync_folder:
            return "its folder could not be flushed to disk";
        case SaveStep::reserve:
            return "cannot reserve room for the changes";
        case SaveStep::write_in_place:
            return "writing failed";
        case SaveStep::sync_in_place:
            return "flushing it to disk failed";
        case SaveStep::close_in_place:
            return "closing it failed";
        case SaveStep::journal_present:
            return "an interrupted save's journal lies beside it";
        case SaveStep::write_journal:
            return "cannot write the save's journal beside it";
        case SaveStep::remove_journal:
            return "cannot remove the save's journal";
        case SaveStep::lock:
            return "cannot lock it";
        case SaveStep::recheck_name:
            return "cannot look it up by its name again";
        case SaveStep::flags_copy:
            return "cannot give the new copy the file's attribute flags";
        case SaveStep::acl_copy:
            return "cannot take from the new copy the ACL its folder gave it";
    }
    return {};
}

// Why a save did not do all it should: the editor's words for what failed and, where a call
// failed, the system's reason with what became of the file. The short form on the civ screen
// keeps the second part alone when the whole does not fit.
struct SaveReason {
    std::string what;
    std::string system;  // empty where no call failed
    // With no system part there is no colon either, so the text never ends in a bare ": ".
    std::string whole() const { return system.empty() ? what : what + ": " + system; }
};

// The special cases come first, because the step's general words would mislead or be empty there.
// After them a result without an errno gives the words alone, and one with an errno gets a system
// part whose ending depends on the status.
SaveReason save_reason(const SaveResult& r) {
    // A read that found the file changed means that it got shorter, not that reading failed, so
    // "cannot read it" would be wrong.
    if (r.status == SaveStatus::changed_on_disk && r.step == SaveStep::read) {
        return {"it was shortened while being saved", {}};
    }
    // failed_step has no words for the step none, so running out of memory before any step is
    // named here.
    if (r.step == SaveStep::none && r.error == ENOMEM) return {"out of memory", {}};
    // A lock step without an errno is a wait that ran out, not a call that failed. The division
    // gives whole seconds: 2500 ms would read as 2.
    if (r.step == SaveStep::lock && r.error == 0) {
        return {"another program kept it locked for " + std::to_string(kLockWaitMs / 1000) +
                    " seconds",
                {}};
    }
    const std::string what = failed_step(r.step);
    if (r.error == 0) return {what, {}};
    // Copied into a string at once: strerror may reuse its buffer, and the damaged case calls it
    // again for the rollback's error.
    const std::string system = std::strerror(r.error);
    // The steps at which the file itself may already hold new bytes. A failure at another step
    // gets no word about old bytes written back.
    const bool in_place = r.step == SaveStep::write_in_place || r.step == SaveStep::sync_in_place ||
                          r.step == SaveStep::remove_journal;
    switch (r.status) {
        case SaveStatus::damaged:
            // Two errors are told here. The first joins the editor's words, and the system part
            // carries the rollback's error with the state of the file, so the short note still
            // warns of a partly changed file.
            return {
                what + ": " + system + ", and writing its old bytes back failed too",
                std::strerror(r.rollback_error) + std::string("; it may hold part of the changes")};
        case SaveStatus::unconfirmed:
            return {what, system + "; the save may not survive a crash"};
        case SaveStatus::not_saved:
            // A failed write into the file is undone before the save gives up.
            if (in_place) return {what, system + "; its old bytes were written back"};
            return {what, system};
        // No ending is added for these two: the step's words and the system's reason stand as they
        // are.
        case SaveStatus::saved:
        case SaveStatus::changed_on_disk:
            break;
    }
    return {what, system};
}

// An exception, in the editor's words.
std::string what_failed(const std::exception& e) {
    // The cast also catches types derived from bad_alloc. The text of its what() is left to the
    // library, so plain words replace it.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
    return "internal error: " + std::string(e.what());
}

}  // namespace

// Empty for a load that succeeded. An empty file name gets the first line alone, since there is no
// name to quote and no error to explain.
std::string load_error_message(const LoadResult& r, const std::string& file) {
    switch (r.status) {
        case LoadStatus::ok:
            return {};
        case LoadStatus::cannot_open:
            if (file.empty()) return "YOU DIDN'T NAME FILE TO EDIT\n";
            // An errno of 0 stands for a name that led to something other than a regular file;
            // strerror(0) would describe a success.
            return "YOU DIDN'T NAME FILE TO EDIT\ntessaly: " + quote(file) + ": " +
                   (r.error == 0 ? "not a regular file" : std::strerror(r.error)) + "\n";
        case LoadStatus::too_short:
            return "tessaly: " + quote(file) + " is " + std::to_string(r.size) +
                   " bytes long, too short for a saved game (at least " +
                   std::to_string(kMinFileSize) + " bytes); nothing was changed\n";
    }
    return {};
}

std::string no_full_screen_message(const std::string& term) {
    return "tessaly: this terminal (" + term +
           ") cannot show a full screen; a key script on standard input edits without one\n";
}

std::string read_only_warning(const std::string& file, const std::string& reason) {
    return "tessaly: warning: F10 cannot save " + quote(file) + ": " + reason + "\n";
}

// The fixed start takes 28 columns and the closing bracket one, so a reason of up to 44 characters
// fits whole. A longer one is cut at the end of the row and loses the bracket.
std::string read_only_notice(const std::string& reason) {
    return ("READ-ONLY: F10 CANNOT SAVE (" + reason + ")").substr(0, kNoteWidth);
}

// Nothing to say gives an empty string, and a journal that was undone gives plain news. The other
// outcomes share one warning, in which `why` completes the sentence "the journal ... of an
// interrupted save".
std::string journal_message(const std::string& file, const JournalCheck& check) {
    if (check.outcome == JournalOutcome::none) return {};
    if (check.outcome == JournalOutcome::undone) {
        return "tessaly: " + quote(file) +
               ": an interrupted save was undone; the file holds its old content\n";
    }
    std::string why;
    switch (check.outcome) {
        case JournalOutcome::damaged:
            why = "is damaged";
            break;
        case JournalOutcome::other_file:
            why = "names another file";
            break;
        case JournalOutcome::file_changed:
            why = "does not fit the file, which was written since";
            break;
        case JournalOutcome::unreadable:
            why = std::string("cannot be read: ") + std::strerror(check.error);
            break;
        case JournalOutcome::busy:
            why = "is held by another save that has not ended";
            break;
        case JournalOutcome::cannot_undo:
            why = std::string("could not be undone: ") + std::strerror(check.error);
            break;
        case JournalOutcome::not_removed:
            why = std::string("was undone, but cannot be removed: ") + std::strerror(check.error);
            break;
        // Both have returned above; they are listed so that the switch names every outcome without
        // a default.
        case JournalOutcome::none:
        case JournalOutcome::undone:
            break;
    }
    return "tessaly: warning: F10 cannot save " + quote(file) + ": the journal " +
           quote(check.path) + " of an interrupted save " + why +
           "; it was left alone: remove it to save the file\n";
}

std::string journal_notice() {
    // These words are 37 characters long, so the notice is 66 and is not cut.
    return read_only_notice("remove the interrupted save's journal");
}

std::string journal_found_message(const std::string& file, const std::string& journal) {
    return "tessaly: " + quote(file) + " may hold part of an interrupted save: its journal " +
           quote(journal) + " lies beside it; editing the file (tessaly " + quote(file) +
           ") undoes that save first\n";
}

std::string interrupted_message(const std::string& file, LeftAs left) {
    return ended("interrupted", file, left);
}

std::string keys_ended_message(const std::string& file, LeftAs left) {
    return ended("the keys ended before F10", file, left);
}

std::string stopped_by_signal_message(const std::string& file, LeftAs left) {
    return ended("stopped by a signal", file, left);
}

// The exception's words take the place of the cause, as in "out of memory; " before the file's
// state.
std::string failed_edit_message(const std::exception& e, const std::string& file, LeftAs left) {
    return ended(what_failed(e), file, left);
}

// Names no file and takes no LeftAs: the text itself says that nothing was written, so it fits
// only a failure before any write.
std::string internal_failure_message(const std::exception& e) {
    return "tessaly: " + what_failed(e) + "; nothing was written\n";
}

std::string stdout_failed_message(const std::string& reason) {
    return "tessaly: cannot write to standard output: " + reason + "\n";
}

std::string saved_message(const std::string& file, const UnitChanges& changes) {
    const std::string what = changes.units == 0 ? "no unit changed" : unit_changes_text(changes);
    return "tessaly: saved " + quote(file) + ": " + what + "\n";
}

std::string saved_then_stopped_message(const std::string& file) {
    return "tessaly: " + quote(file) +
           " was saved; a signal that came during the save ends the program\n";
}

// With EACCES at create_copy, the end reads "cannot create a new copy in its folder: Permission
// denied".
std::string not_saved_message(const std::string& file, const SaveResult& r) {
    return "tessaly: changes NOT saved to " + quote(file) + ": " + save_reason(r).whole() + "\n";
}

std::string changed_on_disk_message(const std::string& file) {
    return "tessaly: changes NOT saved: " + quote(file) +
           " changed on disk since it was loaded, and was left as it is now\n";
}

// The reason follows "was saved, but", so a failed sync_folder with an errno reads "its folder
// could not be flushed to disk: ", then the system's reason and "; the save may not survive a
// crash".
std::string unconfirmed_message(const std::string& file, const SaveResult& r) {
    return "tessaly: warning: " + quote(file) + " was saved, but " + save_reason(r).whole() + "\n";
}

// Head and tail take 22 and 3 of the 73 columns, which leaves 48 for the reason. "cannot create a
// new copy in its folder: Permission denied" has 57 characters, so the note says "Permission
// denied" alone.
std::string not_saved_note(const SaveResult& r) {
    const std::string head = "** CHANGES NOT SAVED: ";
    const std::string tail = " **";
    const SaveReason reason = save_reason(r);
    std::string why = reason.whole();
    // Too long for the row: the system's part alone says most.
    if (head.size() + why.size() + tail.size() > kNoteWidth) {
        if (!reason.system.empty()) why = reason.system;
        // The system's part can be too long as well, and a reason without one is still whole here,
        // so either is cut to the room left. The tail is added afterwards and is never lost.
        why = why.substr(0, kNoteWidth - head.size() - tail.size());
    }
    return head + why + tail;
}

std::string first_run_help() {
    std::string help(kUsageLine);
    help += "Every option: tessaly --help\n"
            "The screens, their keys, and how a save is done: man tessaly\n";
    return help;
}

// Nothing is put between kUsageLine and the text after it, here or in first_run_help, so
// kUsageLine has to end its own line.
std::string usage_error(const std::string& what) {
    return "tessaly: " + what + "\n" + kUsageLine + "Try 'tessaly --help' for more.\n";
}

}  // namespace tessaly
