#include "program/messages.hpp"

#include <cstring>

#include "program/options.hpp"
#include "program/quote.hpp"

namespace tessaly {

namespace {

// The civ screen's notes start in column 8: 73 columns are left on the row.
constexpr std::size_t kNoteWidth = 73;

std::string ended(const std::string& how, const std::string& file, LeftAs left) {
    const std::string what = left == LeftAs::unchanged
                                 ? " was left unchanged"
                                 : " may hold part of the changes (a save failed halfway)";
    return "tessaly: " + how + "; " + quote(file) + what + "\n";
}

}  // namespace

std::string load_error_message(const LoadResult& r, const std::string& file) {
    switch (r.status) {
        case LoadStatus::ok:
            return {};
        case LoadStatus::cannot_open:
            if (file.empty()) return "YOU DIDN'T NAME FILE TO EDIT\n";
            return "YOU DIDN'T NAME FILE TO EDIT\ntessaly: " + quote(file) + ": " + r.reason + "\n";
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

std::string read_only_notice(const std::string& reason) {
    return ("READ-ONLY: F10 CANNOT SAVE (" + reason + ")").substr(0, kNoteWidth);
}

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
        case JournalOutcome::none:
        case JournalOutcome::undone:
            break;
    }
    return "tessaly: warning: F10 cannot save " + quote(file) + ": the journal " +
           quote(check.path) + " of an interrupted save " + why +
           "; it was left alone: remove it to save the file\n";
}

std::string journal_notice() {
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

std::string stdout_failed_message(const std::string& reason) {
    return "tessaly: cannot write to standard output: " + reason + "\n";
}

std::string saved_then_stopped_message(const std::string& file) {
    return "tessaly: " + quote(file) +
           " was saved; a signal that came during the save ends the program\n";
}

std::string not_saved_message(const std::string& file, const std::string& reason) {
    return "tessaly: changes NOT saved to " + quote(file) + ": " + reason + "\n";
}

std::string changed_on_disk_message(const std::string& file) {
    return "tessaly: changes NOT saved: " + quote(file) +
           " changed on disk since it was loaded, and was left as it is now\n";
}

std::string unconfirmed_message(const std::string& file, const std::string& reason) {
    return "tessaly: warning: " + quote(file) + " was saved, but " + reason + "\n";
}

std::string not_saved_note(const std::string& reason) {
    const std::string head = "** CHANGES NOT SAVED: ";
    const std::string tail = " **";
    std::string why = reason;
    // Too long for the row: the system's reason alone, the last part, says most.
    if (head.size() + why.size() + tail.size() > kNoteWidth) {
        const std::size_t colon = why.rfind(": ");
        if (colon != std::string::npos) why = why.substr(colon + 2);
        why = why.substr(0, kNoteWidth - head.size() - tail.size());
    }
    return head + why + tail;
}

std::string first_run_help() {
    return std::string(kUsageLine) +
           "Every option: tessaly --help\n"
           "The screens, their keys, and how a save is done: man tessaly\n";
}

std::string usage_error(const std::string& what) {
    return "tessaly: " + what + "\n" + kUsageLine + "Try 'tessaly --help' for more.\n";
}

}  // namespace tessaly
