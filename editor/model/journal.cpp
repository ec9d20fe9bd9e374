#include "model/journal.hpp"

#include <algorithm>
#include <cerrno>

#include "model/file_calls.hpp"

namespace tessaly {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'T', 'S', 'L', 'Y', 'J', 'N', 'L', '1'};
// The unit in which a write can be torn: a sector, and so a page too.
constexpr std::size_t kTornBlock = 512;
constexpr std::size_t kOldBytes = kCountersSize + kUnitsSize;

std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

std::size_t journal_size() {
    return kMagic.size() + 2 * 8 + kOldBytes + 4 * journal_pieces().size() + 4;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_le(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{in[at + i]} << (8 * i);
    return value;
}

// A descriptor closed when it goes out of scope.
struct Opened {
    FileOps& ops;
    int fd = -1;
    ~Opened() {
        if (fd >= 0) ops.close(fd);
    }
};

SysResult unlink_with_retries(FileOps& ops, const std::string& path) {
    SysResult r;
    for (int attempt = 0; attempt < kUnlinkAttempts; ++attempt) {
        r = again([&] { return ops.unlink(path); });
        // Gone already: removed by hand, which is what the removal is for.
        if (r.ok() || r.error == ENOENT) return {};
    }
    return r;
}

// A journal whose magic is not written yet (zero bytes, or none).
bool unfinished_journal(std::span<const std::uint8_t> bytes) {
    const auto magic = bytes.first(std::min(bytes.size(), kMagic.size()));
    return std::all_of(magic.begin(), magic.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::vector<Piece> journal_pieces() {
    std::vector<Piece> pieces;
    for (const JournaledRegion& region : kJournaledRegions) {
        const std::size_t end = region.offset + region.size;
        for (std::size_t at = region.offset; at < end;) {
            const std::size_t record_end = at + region.record - (at - region.offset) % region.record;
            const std::size_t block_end = (at / kTornBlock + 1) * kTornBlock;
            const std::size_t next = std::min({record_end, block_end, end});
            pieces.emplace_back(at, next);
            at = next;
        }
    }
    return pieces;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = crc_table();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Journal make_journal(const FileStat& st, std::span<const std::uint8_t> old_image,
                     std::span<const std::uint8_t> new_image) {
    Journal journal{st.device, st.inode, {}, {}};
    for (const JournaledRegion& region : kJournaledRegions) {
        const auto from = old_image.subspan(region.offset, region.size);
        journal.old_bytes.insert(journal.old_bytes.end(), from.begin(), from.end());
    }
    for (const auto& [first, end] : journal_pieces()) {
        journal.new_sums.push_back(crc32(new_image.subspan(first, end - first)));
    }
    return journal;
}

std::vector<std::uint8_t> encode_journal(const Journal& journal) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.reserve(journal_size());
    put_le(out, journal.device, 8);
    put_le(out, journal.inode, 8);
    out.insert(out.end(), journal.old_bytes.begin(), journal.old_bytes.end());
    for (const std::uint32_t sum : journal.new_sums) put_le(out, sum, 4);
    put_le(out, crc32(out), 4);
    return out;
}

std::optional<Journal> decode_journal(std::span<const std::uint8_t> bytes) {
    const std::size_t pieces = journal_pieces().size();
    if (bytes.size() != journal_size()) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
    const std::size_t sum_at = bytes.size() - 4;
    if (get_le(bytes, sum_at, 4) != crc32(bytes.first(sum_at))) return std::nullopt;
    Journal journal;
    std::size_t at = kMagic.size();
    journal.device = get_le(bytes, at, 8);
    journal.inode = get_le(bytes, at + 8, 8);
    at += 16;
    journal.old_bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + kOldBytes));
    at += kOldBytes;
    for (std::size_t i = 0; i < pieces; ++i, at += 4) {
        journal.new_sums.push_back(static_cast<std::uint32_t>(get_le(bytes, at, 4)));
    }
    return journal;
}

JournalFit journal_fit(const Journal& journal, const FileStat& st,
                       std::span<const std::uint8_t> image) {
    if (st.device != journal.device || st.inode != journal.inode) return JournalFit::other_file;
    if (image.size() < kJournaledEnd) return JournalFit::file_changed;
    const std::vector<Piece> pieces = journal_pieces();
    // The old bytes of a piece lie in the journal where the pieces before it, in its region
    // and in the regions before, end.
    std::size_t old_at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto [first, end] = pieces[i];
        const auto now = image.subspan(first, end - first);
        const auto old = std::span(journal.old_bytes).subspan(old_at, end - first);
        old_at += end - first;
        if (std::equal(now.begin(), now.end(), old.begin(), old.end())) continue;
        if (crc32(now) != journal.new_sums[i]) return JournalFit::file_changed;
    }
    return JournalFit::undo;
}

std::string journal_path(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Room for the dot and the suffix within the 255 bytes a name may have.
    return folder_of(target) + "/." + base.substr(0, 238) + ".tessaly-journal";
}

SaveJournal::~SaveJournal() {
    close();
}

void SaveJournal::close() {
    if (fd_ >= 0) ops_.close(fd_);
    fd_ = -1;
}

SysResult SaveJournal::begin(const std::string& target, const FileStat& st,
                             std::span<const std::uint8_t> old_image,
                             std::span<const std::uint8_t> new_image) {
    const std::string path = journal_path(target);
    SysResult r = again([&] { return ops_.create_new(path); });
    // A folder it may not write can hold no journal; the file itself may still be written.
    if (r.error == EACCES || r.error == EPERM || r.error == EROFS) return {};
    if (!r.ok()) return r;
    path_ = path;
    folder_ = folder_of(target);
    fd_ = static_cast<int>(r.value);
    // The lock tells a start meanwhile that this save is going on; a file system without
    // locks leaves that to chance, and the save goes on all the same.
    again([&] { return ops_.lock(fd_, true); });
    // The magic goes in last, once the rest is on disk: a journal without it is one that a
    // kill or a crash stopped before the file was written.
    std::vector<std::uint8_t> bytes = encode_journal(make_journal(st, old_image, new_image));
    std::fill_n(bytes.begin(), kMagic.size(), 0);
    r = write_all(ops_, fd_, bytes);
    if (r.ok()) r = again([&] { return ops_.fsync(fd_); });
    std::size_t done = 0;
    if (r.ok()) r = write_at(ops_, fd_, kMagic, 0, done);
    if (r.ok()) r = again([&] { return ops_.fsync(fd_); });
    if (r.ok()) r = again([&] { return ops_.sync_folder(folder_); });
    // A start that found the journal before it was locked took it for a stopped one and
    // removed it: this save would then have no way back.
    FileStat written;
    if (r.ok()) r = again([&] { return ops_.fstat(fd_, written); });
    if (r.ok() && written.links == 0) r = {-1, ENOENT};
    if (!r.ok()) remove();
    return r;
}

SysResult SaveJournal::remove() {
    if (path_.empty()) return {};
    // Removed while still locked, so that no start takes it for the journal of a save that
    // was interrupted.
    const SysResult r = unlink_with_retries(ops_, path_);
    if (!r.ok()) return r;
    path_.clear();
    close();
    return {};
}

SaveJournal::Commit SaveJournal::commit() {
    const bool journaled = !path_.empty();
    Commit done{remove(), {}};
    if (journaled && done.removed.ok()) {
        done.synced = again([&] { return ops_.sync_folder(folder_); });
    }
    return done;
}

bool SaveJournal::discard() {
    return remove().ok();
}

JournalCheck recover_journal(FileOps& ops, const std::string& file,
                             std::chrono::milliseconds patience) {
    JournalCheck check;
    std::string target;
    // A file that cannot be found has no journal to find either: the load says why.
    if (!again([&] { return ops.resolve(file, target); }).ok()) return check;
    check.path = journal_path(target);
    const auto kept = [&check](JournalOutcome outcome, int error = 0) {
        check.outcome = outcome;
        check.error = error;
        return check;
    };

    Opened journal{ops};
    SysResult r = again([&] { return ops.open_read(check.path); });
    if (r.error == ENOENT) return check;
    if (!r.ok()) return kept(JournalOutcome::unreadable, r.error);
    journal.fd = static_cast<int>(r.value);
    // Without locks in the file system there is no save to wait for that can be told apart.
    // Shared: an exclusive one is held by a save that is still going on, whose end is waited
    // for as long as `patience` allows.
    r = lock_within(ops, journal.fd, false, patience);
    if (r.error == EAGAIN) return kept(JournalOutcome::busy);
    FileStat journal_st;
    r = again([&] { return ops.fstat(journal.fd, journal_st); });
    if (!r.ok()) return kept(JournalOutcome::unreadable, r.error);
    // Removed while the lock was waited for: the save it belonged to has ended.
    if (journal_st.links == 0) return check;
    // One byte more than a journal has shows one that is too long.
    std::vector<std::uint8_t> bytes(journal_size() + 1);
    r = read_at(ops, journal.fd, bytes.data(), bytes.size(), 0);
    if (!r.ok()) return kept(JournalOutcome::unreadable, r.error);
    bytes.resize(static_cast<std::size_t>(r.value));
    if (unfinished_journal(bytes)) {
        // Its save stopped before it wrote the file: there is nothing to undo.
        r = unlink_with_retries(ops, check.path);
        if (!r.ok()) return kept(JournalOutcome::not_removed, r.error);
        check.outcome = JournalOutcome::undone;
        return check;
    }
    const std::optional<Journal> found = decode_journal(bytes);
    if (!found) return kept(JournalOutcome::damaged);

    Opened game{ops};
    r = again([&] { return ops.open_update(target); });
    if (!r.ok()) return kept(JournalOutcome::cannot_undo, r.error);
    game.fd = static_cast<int>(r.value);
    FileStat st;
    r = again([&] { return ops.fstat(game.fd, st); });
    if (!r.ok()) return kept(JournalOutcome::cannot_undo, r.error);
    std::vector<std::uint8_t> image(kJournaledEnd);
    r = read_at(ops, game.fd, image.data(), image.size(), 0);
    if (!r.ok()) return kept(JournalOutcome::cannot_undo, r.error);
    image.resize(static_cast<std::size_t>(r.value));
    switch (journal_fit(*found, st, image)) {
        case JournalFit::undo:
            break;
        case JournalFit::file_changed:
            return kept(JournalOutcome::file_changed);
        case JournalFit::other_file:
            return kept(JournalOutcome::other_file);
    }

    std::size_t old_at = 0;
    for (const JournaledRegion& region : kJournaledRegions) {
        std::size_t done = 0;
        r = write_at(ops, game.fd, std::span(found->old_bytes).subspan(old_at, region.size),
                     static_cast<std::int64_t>(region.offset), done);
        if (!r.ok()) return kept(JournalOutcome::cannot_undo, r.error);
        old_at += region.size;
    }
    r = again([&] { return ops.fsync(game.fd); });
    if (!r.ok()) return kept(JournalOutcome::cannot_undo, r.error);
    r = unlink_with_retries(ops, check.path);
    if (!r.ok()) return kept(JournalOutcome::not_removed, r.error);
    // A folder that cannot be flushed may bring the journal back after a crash, which then
    // undoes the same save again: the old bytes are already there.
    again([&] { return ops.sync_folder(folder_of(target)); });
    check.outcome = JournalOutcome::undone;
    return check;
}

std::optional<std::string> find_journal(FileOps& ops, const std::string& file) {
    std::string target;
    if (!again([&] { return ops.resolve(file, target); }).ok()) return std::nullopt;
    std::string path = journal_path(target);
    if (!journal_exists(ops, path)) return std::nullopt;
    return path;
}

bool journal_exists(FileOps& ops, const std::string& path) {
    const SysResult r = again([&] { return ops.open_read(path); });
    if (r.ok()) ops.close(static_cast<int>(r.value));
    return r.error != ENOENT;
}

}  // namespace tessaly
