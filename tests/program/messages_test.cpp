/*
 * Checks the texts that tell the user how a load, an edit or a save ended. The tests build the
 * results and exceptions by hand and pass them straight to the message functions, so no file is
 * opened and no save is run. Failed loads are made by failed(); failed saves come from a table of
 * Worded rows, which one loop compares with both the long message and the short screen note. The
 * errno texts are spelled out as glibc words them in English, so the expected strings depend on
 * the C library and the locale.
 */
#include "program/messages.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace tessaly {
namespace {

// Stands for what a load would have returned. An error left at 0 means that there is no errno to
// report, and load_error_message then words the reason itself.
LoadResult failed(LoadStatus status, std::size_t size, int error = 0) {
    LoadResult r;
    r.status = status;
    r.size = size;
    r.error = error;
    return r;
}

TEST(Messages, LoadFailures) {
    // An empty name with ENOENT gives the first line alone: there is no file to name, so no
    // "tessaly:" line follows.
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0, ENOENT), ""),
              "YOU DIDN'T NAME FILE TO EDIT\n");
    // With a name, a second line gives it together with the errno text. The space in this name
    // brings shell quotes, which a plain name such as saves goes without.
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0, EACCES), "a b"),
              "YOU DIDN'T NAME FILE TO EDIT\ntessaly: 'a b': Permission denied\n");
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0, EISDIR), "saves"),
              "YOU DIDN'T NAME FILE TO EDIT\ntessaly: saves: Is a directory\n");
    // There is no errno here, so the reason is the program's own and not the system's text for
    // error 0.
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0), "fifo"),
              "YOU DIDN'T NAME FILE TO EDIT\ntessaly: fifo: not a regular file\n");
    // One byte under the 30320 that a saved game needs. Only the name, the size and the final
    // newline are checked, so the rest of the wording may change without breaking this test.
    const std::string message =
        load_error_message(failed(LoadStatus::too_short, 30319), "short.sav");
    EXPECT_NE(message.find("short.sav"), std::string::npos);
    EXPECT_NE(message.find("30319"), std::string::npos);
    EXPECT_EQ(message.back(), '\n');
}

// Each step of a failed save as it is worded: at the end of a run (after "tessaly: changes NOT
// saved to FILE: " or "tessaly: warning: FILE was saved, but ") and as the civ screen's note,
// which must end on the row (73 columns): a reason too long for it gives way to the system's
// part, cut to fit.
struct Worded {
    // Filled in the order status, step, errno of the step, errno of writing the old bytes back;
    // members a row leaves out take their defaults. The damaged sync_in_place row has EIO and then
    // ENOSPC, so mixing up the two errors would show in its text.
    SaveResult result;
    // Held without the final newline, which the loop adds.
    const char* reason;  // the end of the message at the end of the run
    // Null in the changed_on_disk rows as well; the loop then checks the long message alone.
    const char* note;    // the civ screen's note; none for a save that was done
};

// Nothing here walks the enums, so a status or step without a row goes unchecked.
TEST(Messages, SaveFailuresAreWordedFromTheirStep) {
    using S = SaveStatus;
    using P = SaveStep;
    // The frame of a note, "** CHANGES NOT SAVED: " and " **", takes 22 + 3 columns, which leaves
    // 48 of the 73 for the reason. Closing the new copy with EIO comes to 47 and stays whole;
    // writing it with ENOSPC comes to 52, so only the 23 columns of the system's part remain.
    // Where that part and what follows it are still too long, as with "its old bytes were written
    // back", they are cut at 48. The check row has no system part, so its own words are cut.
    const Worded rows[] = {
        {{S::not_saved, P::resolve, ENOENT},
         "cannot find it: No such file or directory",
         "** CHANGES NOT SAVED: cannot find it: No such file or directory **"},
        {{S::not_saved, P::open, EACCES},
         "cannot open it for writing: Permission denied",
         "** CHANGES NOT SAVED: cannot open it for writing: Permission denied **"},
        {{S::not_saved, P::examine, EIO},
         "cannot examine it: Input/output error",
         "** CHANGES NOT SAVED: cannot examine it: Input/output error **"},
        {{S::not_saved, P::check, 0},
         "it is no longer a saved game of at least 30320 bytes",
         "** CHANGES NOT SAVED: it is no longer a saved game of at least 30320 b **"},
        {{S::not_saved, P::read, EIO},
         "cannot read it: Input/output error",
         "** CHANGES NOT SAVED: cannot read it: Input/output error **"},
        {{S::not_saved, P::create_copy, ENOSPC},
         "cannot create a new copy in its folder: No space left on device",
         "** CHANGES NOT SAVED: No space left on device **"},
        {{S::not_saved, P::own_copy, EIO},
         "cannot give the new copy the file's owner: Input/output error",
         "** CHANGES NOT SAVED: Input/output error **"},
        {{S::not_saved, P::write_copy, ENOSPC},
         "writing the new copy failed: No space left on device",
         "** CHANGES NOT SAVED: No space left on device **"},
        {{S::not_saved, P::mode_copy, EIO},
         "cannot give the new copy the file's mode: Input/output error",
         "** CHANGES NOT SAVED: Input/output error **"},
        {{S::not_saved, P::sync_copy, EIO},
         "flushing the new copy to disk failed: Input/output error",
         "** CHANGES NOT SAVED: Input/output error **"},
        {{S::not_saved, P::examine_copy, EIO},
         "cannot examine the new copy: Input/output error",
         "** CHANGES NOT SAVED: cannot examine the new copy: Input/output error **"},
        {{S::not_saved, P::close_copy, EIO},
         "closing the new copy failed: Input/output error",
         "** CHANGES NOT SAVED: closing the new copy failed: Input/output error **"},
        {{S::not_saved, P::backup, ENOSPC},
         "cannot make the backup: No space left on device",
         "** CHANGES NOT SAVED: cannot make the backup: No space left on device **"},
        {{S::not_saved, P::rename, EACCES},
         "cannot put the new copy in its place: Permission denied",
         "** CHANGES NOT SAVED: Permission denied **"},
        {{S::not_saved, P::reserve, ENOSPC},
         "cannot reserve room for the changes: No space left on device",
         "** CHANGES NOT SAVED: No space left on device **"},
        {{S::not_saved, P::write_in_place, ENOSPC},
         "writing failed: No space left on device; its old bytes were written back",
         "** CHANGES NOT SAVED: No space left on device; its old bytes were writ **"},
        {{S::not_saved, P::sync_in_place, EIO},
         "flushing it to disk failed: Input/output error; its old bytes were written back",
         "** CHANGES NOT SAVED: Input/output error; its old bytes were written b **"},
        {{S::damaged, P::write_in_place, EIO, EIO},
         "writing failed: Input/output error, and writing its old bytes back failed too: "
         "Input/output error; it may hold part of the changes",
         "** CHANGES NOT SAVED: Input/output error; it may hold part of the chan **"},
        {{S::damaged, P::sync_in_place, EIO, ENOSPC},
         "flushing it to disk failed: Input/output error, and writing its old bytes back failed "
         "too: No space left on device; it may hold part of the changes",
         "** CHANGES NOT SAVED: No space left on device; it may hold part of the **"},
        // A save that ran out of memory failed at no step of its own.
        {{S::not_saved, P::none, ENOMEM},
         "out of memory",
         "** CHANGES NOT SAVED: out of memory **"},
        {{S::not_saved, P::lock, 0},
         "another program kept it locked for 5 seconds",
         "** CHANGES NOT SAVED: another program kept it locked for 5 seconds **"},
        {{S::not_saved, P::lock, ENOLCK},
         "cannot lock it: No locks available",
         "** CHANGES NOT SAVED: cannot lock it: No locks available **"},
        {{S::not_saved, P::recheck_name, EIO},
         "cannot look it up by its name again: Input/output error",
         "** CHANGES NOT SAVED: Input/output error **"},
        {{S::not_saved, P::flags_copy, EIO},
         "cannot give the new copy the file's attribute flags: Input/output error",
         "** CHANGES NOT SAVED: Input/output error **"},
        {{S::not_saved, P::acl_copy, EIO},
         "cannot take from the new copy the ACL its folder gave it: Input/output error",
         "** CHANGES NOT SAVED: Input/output error **"},
        {{S::changed_on_disk, P::read}, "it was shortened while being saved", nullptr},
        {{S::changed_on_disk, P::compare}, "it changed on disk since it was loaded", nullptr},
        {{S::changed_on_disk, P::recheck}, "it changed while being saved", nullptr},
        {{S::unconfirmed, P::sync_folder, EIO},
         "its folder could not be flushed to disk: Input/output error; the save may not "
         "survive a crash",
         nullptr},
        {{S::unconfirmed, P::close_in_place, EIO},
         "closing it failed: Input/output error; the save may not survive a crash",
         nullptr},
        {{S::not_saved, P::journal_present},
         "an interrupted save's journal lies beside it",
         "** CHANGES NOT SAVED: an interrupted save's journal lies beside it **"},
        {{S::not_saved, P::write_journal, ENOSPC},
         "cannot write the save's journal beside it: No space left on device",
         "** CHANGES NOT SAVED: No space left on device **"},
        {{S::not_saved, P::remove_journal, EIO},
         "cannot remove the save's journal: Input/output error; its old bytes were written back",
         "** CHANGES NOT SAVED: Input/output error; its old bytes were written b **"},
    };
    for (const Worded& row : rows) {
        const SaveResult& r = row.result;
        // An unconfirmed save is reported as done, with a warning. The other statuses, damaged and
        // changed_on_disk included, go through the "NOT saved" message.
        if (r.status == SaveStatus::unconfirmed) {
            EXPECT_EQ(unconfirmed_message("a b", r),
                      std::string("tessaly: warning: 'a b' was saved, but ") + row.reason + "\n");
        } else {
            EXPECT_EQ(not_saved_message("a b", r),
                      std::string("tessaly: changes NOT saved to 'a b': ") + row.reason + "\n");
        }
        if (row.note) {
            // All rows share these lines, so the reason is printed to tell which row failed.
            EXPECT_EQ(not_saved_note(r), row.note) << row.reason;
            // Holds the limit apart from the expected text, so a row whose note was itself written
            // too long still fails. The cut notes come to exactly 22 + 48 + 3 = 73.
            EXPECT_LE(not_saved_note(r).size(), 73u) << row.reason;
        }
    }
    // Takes only the name: unlike the changed_on_disk rows above, this wording also says that the
    // file was left as it is now.
    EXPECT_EQ(changed_on_disk_message("a b"),
              "tessaly: changes NOT saved: 'a b' changed on disk since it was loaded, and was "
              "left as it is now\n");
}

// An exception that ended the edit, or the run before any edit.
TEST(Messages, ExceptionsSayWhatBecameOfTheFile) {
    // Without a third argument the message says that the file is unchanged, so a caller whose save
    // broke halfway has to pass maybe_mixed.
    EXPECT_EQ(failed_edit_message(std::bad_alloc(), "a b"),
              "tessaly: out of memory; 'a b' was left unchanged\n");
    // A bad_alloc is worded as "out of memory", while a logic_error shows its what() after
    // "internal error".
    EXPECT_EQ(failed_edit_message(std::logic_error("no tables"), "a b", LeftAs::maybe_mixed),
              "tessaly: internal error: no tables; 'a b' may hold part of the changes (a save "
              "failed halfway)\n");
    // Takes no file name and states that nothing was written, so it fits only a failure that comes
    // before any save.
    EXPECT_EQ(internal_failure_message(std::bad_alloc()),
              "tessaly: out of memory; nothing was written\n");
}

TEST(Messages, TheSavesLastLineCountsUnitsAndCivs) {
    // The counts are units first, then civs.
    EXPECT_EQ(saved_message("game.sav", {3, 2}),
              "tessaly: saved game.sav: 3 units changed in 2 civs\n");
    EXPECT_EQ(saved_message("game.sav", {1, 1}),
              "tessaly: saved game.sav: 1 unit changed in 1 civ\n");
    // With no unit changed the civ count is dropped. The newline in the name is written as an
    // escape between quoted parts, so the message stays on one line.
    EXPECT_EQ(saved_message("a\nb", {0, 0}), "tessaly: saved 'a'$'\\n''b': no unit changed\n");
}

TEST(Messages, ScreenNotesFitTheirRow) {
    // A fixed text that the table above does not cover, held to the same 73 columns.
    EXPECT_LE(std::string(kChangedOnDiskNote).size(), 73u);
    EXPECT_EQ(read_only_notice("Read-only file system"),
              "READ-ONLY: F10 CANNOT SAVE (Read-only file system)");
}

}  // namespace
}  // namespace tessaly
