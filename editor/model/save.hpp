#pragma once

// Saving the edit: the two regions the editor owns written into the saved game, all or
// nothing. After save() the file holds exactly its old bytes or exactly the new ones, and
// the result says which.
//
// A save normally writes the whole new content to a temporary file in the file's folder
// (".NAME.tessaly-XXXXXX", created exclusively, mode 0600), flushes it, gives it the file's
// mode, owner and group, renames it over the file (the target of a symbolic link) and
// flushes the folder. Where a rename would change what the user has (more than one hard link,
// extended attributes or ACLs, a folder it cannot write, an owner or group it cannot give the
// copy, or a file larger than rename_limit), it writes into the file instead: the two regions'
// blocks are reserved first, so that a full disk fails before any byte changes, and if a
// write fails the old bytes are written back.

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

struct SaveOptions {
    bool overwrite = false;     // write even when the file changed since it was loaded
    std::string backup_suffix;  // keep the old content as FILE + suffix; empty: none
    std::int64_t rename_limit = kRenameLimit;
};

struct SaveResult {
    SaveStatus status = SaveStatus::saved;
    std::string reason;     // for every status but saved; it names no file
    bool in_place = false;  // written into the file rather than renamed over it
};

// Saves the counters and the unit blocks of `t` into `file`. The bytes outside the two regions
// are taken from the file as it is at the moment of saving. `loaded` is what civin saw; after a
// save that wrote the file it describes the file as written.
SaveResult save(FileOps& ops, Tables& t, const std::string& file, FileIdentity& loaded,
                const SaveOptions& options);

}  // namespace tessaly
