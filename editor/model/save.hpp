#pragma once

// Saving the edit: the two regions the editor owns written into the saved game, all or
// nothing. After save() the file holds exactly its old bytes or exactly the new ones, and
// the result says which.
//
// A save normally writes the whole new content to a temporary file in the file's folder
// (".NAME.tessaly-XXXXXX", created exclusively, mode 0600), flushes it, gives it the file's
// mode, owner, group and attribute flags, renames it over the file (the target of a symbolic
// link) and flushes the folder. The copy keeps the file's holes, and takes no ACL from the
// folder's default. Where a rename would change what the user has (more than one hard link,
// extended attributes or ACLs, a folder it cannot write, an owner, group or attribute flag it
// cannot give the copy, or a file larger than rename_limit), it writes into the file instead:
// the old bytes of both regions go into a journal beside it first (model/journal.hpp), the
// regions' blocks are reserved, so that a full disk fails before any byte changes, and if a
// write fails the old bytes are written back.
//
// Whatever is made in advance (the copy, the backup's copy) is made before the last look at
// the file. From the first look under the lock to the rename, or to the end of the write into
// the file, the file is locked (an open file description's lock, waited for at most
// lock_wait_ms): a second tessaly saving the same file waits there and then finds it changed.
// A look compares the file's size, times and first bytes, and then what its name leads to,
// with the file as the save found it; the save into the file looks once more after its
// journal is on disk, right before the first write.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/fileops.hpp"
#include "model/tables.hpp"

namespace tessaly {

// What identifies the state of the file as loaded: a save refuses to write over anything else
// unless told to.
struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    std::vector<std::uint8_t> head;  // the bytes read at load, from offset 0
};

FileIdentity identity_of(const FileStat& st, std::span<const std::uint8_t> head);
// True when `st` and `head` show the file exactly as `id` remembers it.
bool same_state(const FileIdentity& id, const FileStat& st, std::span<const std::uint8_t> head);

enum class SaveStatus {
    saved,            // the file holds the new content, flushed to disk
    unconfirmed,      // the file holds the new content, but a crash may still undo the save
    not_saved,        // the file holds its old bytes
    changed_on_disk,  // nothing was written: the file is not the one loaded, or it has changed
    damaged,          // a write failed and so did putting the old bytes back: a mix is possible
};

inline constexpr std::int64_t kRenameLimit = std::int64_t{16} << 20;
inline constexpr int kLockWaitMs = 5000;

struct SaveOptions {
    bool overwrite = false;     // write even when the file changed since it was loaded
    std::string backup_suffix;  // keep the old content as FILE + suffix; empty: none
    std::int64_t rename_limit = kRenameLimit;
    int lock_wait_ms = kLockWaitMs;  // how long another's lock on the file is waited for
};

// The step of a save that failed, or that found the file not as the save needs it. The save
// says which step and the system's error number; the program words them.
enum class SaveStep {
    none,            // saved: nothing failed
    resolve,         // finding the file behind its symbolic links
    open,            // opening it for writing
    examine,         // learning its type, size and times
    check,           // it is no longer a regular file of at least kMinFileSize bytes
    read,            // reading it; changed_on_disk: it ended sooner than its size said
    compare,         // changed_on_disk: it is not the file as it was loaded
    create_copy,     // creating the new copy in the file's folder
    own_copy,        // giving the copy the file's owner and group
    write_copy,      // writing the new content into the copy
    mode_copy,       // giving the copy the file's mode
    sync_copy,       // flushing the copy to disk
    examine_copy,    // learning the copy's size and times
    close_copy,      // closing the copy
    recheck,         // changed_on_disk: it was written while the copies were made
    backup,          // keeping the old content as the backup
    rename,          // putting the copy in the file's place
    sync_folder,     // unconfirmed: flushing the folder that holds the renamed copy
    reserve,         // reserving the blocks the regions are written into
    write_in_place,  // writing the regions into the file; not_saved: the old bytes were
                     // written back, damaged: writing them back failed too
    sync_in_place,   // flushing them to disk; the old bytes as for write_in_place
    close_in_place,  // unconfirmed: closing the file after they were flushed
    journal_present,  // a journal of an interrupted save lies beside the file: the next start
                      // undoes it, and nothing is written past it
    write_journal,    // keeping the old bytes in a journal beside the file, before the first
                      // write into it
    remove_journal,   // removing the journal once the new bytes were flushed, the save's
                      // commit; the old bytes as for write_in_place
    lock,            // locking the file; with no error: another kept it locked too long
    recheck_name,    // changed_on_disk: its name leads to another file now; not_saved: the
                     // name could not be looked up again
    flags_copy,      // giving the copy the file's attribute flags
    acl_copy,        // taking from the copy the ACL its folder gave it
};

struct SaveResult {
    SaveStatus status = SaveStatus::saved;
    SaveStep step = SaveStep::none;  // for every status but saved
    int error = 0;           // the errno of the step's failed call; 0 where the step found the
                             // file wrong (check, and read, compare and recheck on disk)
    int rollback_error = 0;  // for damaged: the errno of writing the old bytes back
    bool in_place = false;   // written into the file rather than renamed over it
};

// Saves the counters and the unit blocks of `t` into `file`. The bytes outside the two regions
// are taken from the file as it is at the moment of saving. `loaded` is what civin saw; after a
// save that wrote the file it describes the file as written. The tables change only when the
// file holds the new content: they are then as putciv_image leaves them.
SaveResult save(FileOps& ops, Tables& t, const std::string& file, FileIdentity& loaded,
                const SaveOptions& options);

}  // namespace tessaly
