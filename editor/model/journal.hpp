#pragma once

// The journal of a save written into the file itself. Before the first of the two regions
// changes, their old bytes are kept, flushed, beside the file; once the new bytes are flushed,
// the journal is removed, and that removal is the commit. A save killed in between, or a
// machine that stopped, leaves the journal, and the next start that edits the file writes the
// old bytes back: the file then holds its old content again, never new counters with old units.
//
// ".NAME.tessaly-journal" lies beside the file (every link resolved) and holds, in this order
// and little-endian: the magic "TSLYJNL1"; the file's device and inode (8 bytes each; not its
// size or times, which the save itself changes); the old bytes of the counters and of the
// units; a CRC-32 of each piece of the new bytes; a CRC-32 of everything before it. The magic
// is written last, once the rest is on disk: a journal whose first bytes are zero, or that has
// none, belongs to a save stopped before it wrote the file, and is only removed.
//
// A piece is a record of its region, cut again where a 512-byte block of the file ends: a
// write torn by a kill stops at the end of a page, one torn by a crash at the end of a sector,
// so every piece of a region the save was writing holds its old or its new bytes. A region in
// which any piece holds other bytes was written by someone else since, and is not undone.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/fileops.hpp"
#include "model/layout.hpp"

namespace tessaly {

// A region the save writes in place, in the order it writes them, and its records' length.
struct JournaledRegion {
    std::size_t offset;
    std::size_t size;
    std::size_t record;
};
inline constexpr std::array<JournaledRegion, 2> kJournaledRegions = {
    JournaledRegion{kCountersOffset, kCountersSize, kCounterRecordSize},
    JournaledRegion{kUnitsOffset, kUnitsSize, kUnitRecordSize}};
// The bytes of a file from its start that hold both regions.
inline constexpr std::size_t kJournaledEnd = kUnitsOffset + kUnitsSize;

// A byte range of the file, [first, second).
using Piece = std::pair<std::size_t, std::size_t>;
// The pieces of both regions, in file order.
std::vector<Piece> journal_pieces();

struct Journal {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::vector<std::uint8_t> old_bytes;  // both regions, one after the other
    std::vector<std::uint32_t> new_sums;  // one for each piece, in the order of journal_pieces()
};

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// The journal of a save that turns `old_image` into `new_image` (each holding at least
// kJournaledEnd bytes from the file's start) in the file `st` describes.
Journal make_journal(const FileStat& st, std::span<const std::uint8_t> old_image,
                     std::span<const std::uint8_t> new_image);
std::vector<std::uint8_t> encode_journal(const Journal& journal);
// Nothing for bytes that are not a whole journal: too short or long, another magic, or a
// checksum that does not match.
std::optional<Journal> decode_journal(std::span<const std::uint8_t> bytes);

enum class JournalFit {
    undo,          // the file is the journal's, each piece old or new: the old bytes may go back
    file_changed,  // the file is the journal's but holds other bytes: written since
    other_file,    // another device or inode
};
// What the file (as `st` describes it, and its first bytes in `image`) is to the journal.
JournalFit journal_fit(const Journal& journal, const FileStat& st,
                       std::span<const std::uint8_t> image);

// ".BASE.tessaly-journal" in the folder of `target`.
std::string journal_path(const std::string& target);

// A save's journal, written by begin() and removed by commit() or discard(). A journal that
// neither removed stays for the next start, which undoes the save.
class SaveJournal {
  public:
    explicit SaveJournal(FileOps& ops) : ops_(ops) {}
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Creates the journal of a save of `target` (created exclusively, and locked while the save
    // goes on), writes it and flushes it and its folder; a journal that could not be made
    // whole is removed again. In a folder that may not be written there is none: nothing is
    // made and the save goes on without.
    SysResult begin(const std::string& target, const FileStat& st,
                    std::span<const std::uint8_t> old_image,
                    std::span<const std::uint8_t> new_image);

    struct Commit {
        SysResult removed;  // failed: the journal is still there, the save not done
        SysResult synced;   // the folder flushed after the removal
    };
    // The save's new bytes are flushed: the journal goes, and with it the way back.
    Commit commit();
    // The save's old bytes are back: the journal is no longer needed. False if it stays.
    bool discard();
    // Whether this save's journal lies beside the file: begin() made it and nothing removed it.
    bool on_disk() const { return !path_.empty(); }

  private:
    SysResult remove();
    void close();

    FileOps& ops_;
    std::string path_;  // empty: no journal of this save exists
    std::string folder_;
    int fd_ = -1;
};

// What the start found beside a file it is to edit, and did about it.
enum class JournalOutcome {
    none,          // no journal
    undone,        // an interrupted save was undone, or had not written the file yet
    // A journal that stays beside the file; the file is not to be written until it is gone.
    damaged,       // not a whole journal
    other_file,    // it names another file
    file_changed,  // the file was written since
    unreadable,    // it cannot be read (error)
    busy,          // a save that holds it did not end in time
    cannot_undo,   // the file could not be opened, read or written back (error)
    not_removed,   // the old bytes are back, but the journal could not be removed (error)
};

struct JournalCheck {
    JournalOutcome outcome = JournalOutcome::none;
    int error = 0;     // the errno value, for the outcomes that have one
    std::string path;  // the journal's, where there is one
    bool kept() const { return outcome > JournalOutcome::undone; }
};

// How long the start waits for a save of another tessaly that holds the journal.
inline constexpr std::chrono::milliseconds kJournalPatience{10000};

// Looks for the journal of `file` and undoes the save it belongs to where the journal fits the
// file (the old bytes written back and flushed, the journal removed, the folder flushed).
JournalCheck recover_journal(FileOps& ops, const std::string& file,
                             std::chrono::milliseconds patience = kJournalPatience);

// The journal's path where one lies beside `file`, also one that cannot be read: for the
// modes that only read.
std::optional<std::string> find_journal(FileOps& ops, const std::string& file);
// Whether a file is at `path`, for the save, which never writes past a journal.
bool journal_exists(FileOps& ops, const std::string& path);

}  // namespace tessaly
