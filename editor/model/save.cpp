#include "model/save.hpp"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string_view>

#include "model/file_calls.hpp"
#include "model/journal.hpp"
#include "model/savegame.hpp"

namespace tessaly {

FileIdentity identity_of(const FileStat& st, std::span<const std::uint8_t> head) {
    return {true,
            st.device,
            st.inode,
            st.size,
            st.mtime_sec,
            st.mtime_nsec,
            std::vector<std::uint8_t>(head.begin(), head.end())};
}

bool same_state(const FileIdentity& id, const FileStat& st, std::span<const std::uint8_t> head) {
    return id.known && id.device == st.device && id.inode == st.inode && id.size == st.size &&
           id.mtime_sec == st.mtime_sec && id.mtime_nsec == st.mtime_nsec &&
           std::equal(id.head.begin(), id.head.end(), head.begin(), head.end());
}

namespace {

constexpr std::uint32_t kPermissionBits = 07777;
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr int kNameAttempts = 100;
constexpr const char* kAccessAcl = "system.posix_acl_access";
// The attribute flags a copy is given as the file has them: kKeptAttributeFlags (fileops.hpp).
constexpr long kKeptFlags = kKeptAttributeFlags;

// The errors of a file system that keeps no attribute flags.
bool no_flags_here(int err) {
    return err == ENOTTY || err == EOPNOTSUPP || err == ENOSYS;
}

// The spans in order, those that overlap or touch made one.
template <typename Span>
std::vector<Span> merged(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (!out.empty() && s.first <= out.back().first + out.back().second) {
            out.back().second =
                std::max(out.back().first + out.back().second, s.first + s.second) -
                out.back().first;
        } else {
            out.push_back(s);
        }
    }
    return out;
}

SaveResult not_saved(SaveStep step, int err) {
    return {SaveStatus::not_saved, step, err};
}

SaveResult changed_on_disk(SaveStep step) {
    return {SaveStatus::changed_on_disk, step};
}

SaveResult unconfirmed(SaveStep step, int err) {
    return {SaveStatus::unconfirmed, step, err};
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file being made beside the saved game: removed again unless it was renamed into place.
class TempFile {
  public:
    explicit TempFile(FileOps& ops) : ops_(ops) {}
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates ".BASE.tessaly-XXXXXX" in `folder`, under a name no other file has.
    SysResult create(const std::string& folder, const std::string& base, std::mt19937& random) {
        constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
        // Room for the prefix and the suffix within the 255 bytes a name may have.
        const std::string stem = folder + "/." + base.substr(0, 200) + ".tessaly-";
        SysResult r{-1, EEXIST};
        for (int attempt = 0; attempt < kNameAttempts && r.error == EEXIST; ++attempt) {
            std::string name = stem;
            for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
            r = again([&] { return ops_.create_new(name); });
            if (r.ok()) {
                path_ = name;
                fd_ = static_cast<int>(r.value);
            }
        }
        return r;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the descriptor; a failed close means the data may not have been kept.
    SysResult close() {
        const SysResult r = ops_.close(fd_);
        fd_ = -1;
        return r;
    }
    SysResult rename_to(const std::string& target) {
        const SysResult r = ops_.rename(path_, target);
        if (r.ok()) path_.clear();
        return r;
    }

    void discard() {
        if (fd_ >= 0) close();
        if (path_.empty()) return;
        for (int attempt = 0; attempt < kUnlinkAttempts; ++attempt) {
            const SysResult r = ops_.unlink(path_);
            if (r.ok() || r.error == ENOENT) break;
        }
        path_.clear();
    }

  private:
    FileOps& ops_;
    std::string path_;
    int fd_ = -1;
};

class Saver {
  public:
    Saver(FileOps& ops, const Tables& t, const SaveOptions& options)
        : ops_(ops), t_(t), options_(options), random_(std::random_device{}()) {}

    SaveResult run(const std::string& file, FileIdentity& loaded);

  private:
    enum class Way { rename, in_place };
    // A byte range of the file: offset and length.
    using Span = std::pair<std::size_t, std::size_t>;

    Way way_for(int fd);
    std::optional<SaveResult> make_copy(TempFile& copy, bool& fall_back);
    std::optional<SaveResult> keep_flags(int fd, bool& fall_back);
    std::optional<SaveResult> copy_backup(TempFile& backup);
    std::optional<SaveResult> lock();
    std::optional<SaveResult> look_again();
    std::optional<SaveResult> recheck_name();
    SaveResult replace(TempFile& copy, FileIdentity& loaded);
    SaveResult write_in_place(FileIdentity& loaded);
    SaveResult roll_back(SaveStep step, int err, const std::vector<Span>& written);
    std::vector<Span> data_extents();
    std::string backup_path() const { return target_ + options_.backup_suffix; }

    FileOps& ops_;
    const Tables& t_;
    const SaveOptions& options_;
    std::mt19937 random_;

    std::string file_;    // as the user named it
    std::string target_;  // the file itself, every link resolved
    std::string folder_;
    int fd_ = -1;                     // the file, open for update
    FileStat st_;                     // as found when the save began
    std::vector<std::uint8_t> head_;  // its first kMinFileSize bytes, as found
    std::optional<long> flags_;       // its attribute flags, where the file system has them
    std::vector<std::uint8_t> content_;  // the new content, for the way by rename
    FileStat copy_st_;                   // the copy, as written
};

Saver::Way Saver::way_for(int fd) {
    if (st_.links > 1 || st_.size > options_.rename_limit) return Way::in_place;
    const SysResult xattrs = again([&] { return ops_.has_xattrs(fd); });
    // A file system without extended attributes has none to lose; when the question itself
    // fails, the file is kept as it is.
    if (xattrs.error == ENOTSUP) return Way::rename;
    if (!xattrs.ok() || xattrs.value != 0) return Way::in_place;
    // The same for the attribute flags.
    const SysResult flags = again([&] { return ops_.get_flags(fd); });
    if (flags.ok()) {
        flags_ = flags.value;
    } else if (!no_flags_here(flags.error)) {
        return Way::in_place;
    }
    return Way::rename;
}

SaveResult Saver::run(const std::string& file, FileIdentity& loaded) {
    file_ = file;
    SysResult r = again([&] { return ops_.resolve(file, target_); });
    if (!r.ok()) return not_saved(SaveStep::resolve, r.error);
    folder_ = folder_of(target_);

    // Opened for writing also on the way by rename: a file the user may not write is not
    // replaced behind the permissions' back.
    r = again([&] { return ops_.open_update(target_); });
    if (!r.ok()) return not_saved(SaveStep::open, r.error);
    fd_ = static_cast<int>(r.value);
    struct Closer {
        FileOps& ops;
        int& fd;
        ~Closer() {
            if (fd >= 0) ops.close(fd);
        }
    } closer{ops_, fd_};

    r = again([&] { return ops_.fstat(fd_, st_); });
    if (!r.ok()) return not_saved(SaveStep::examine, r.error);
    if (!st_.regular() || st_.size < static_cast<std::int64_t>(kMinFileSize)) {
        return not_saved(SaveStep::check, 0);
    }
    head_.resize(kMinFileSize);
    r = read_at(ops_, fd_, head_.data(), head_.size(), 0);
    if (!r.ok()) return not_saved(SaveStep::read, r.error);
    if (static_cast<std::size_t>(r.value) < kMinFileSize) {
        return changed_on_disk(SaveStep::read);
    }
    if (!options_.overwrite && !same_state(loaded, st_, head_)) {
        return changed_on_disk(SaveStep::compare);
    }

    Way way = way_for(fd_);
    TempFile copy(ops_);
    if (way == Way::rename) {
        bool fall_back = false;
        if (auto failed = make_copy(copy, fall_back)) return *failed;
        if (fall_back) {
            copy.discard();
            way = Way::in_place;
        }
    }
    // The backup is copied before the last look too, which keeps that look close to the
    // write; it takes its name only once the file is known to be as it was.
    TempFile backup(ops_);
    const bool backup_asked = !options_.backup_suffix.empty();
    if (backup_asked) {
        if (auto failed = copy_backup(backup)) return *failed;
    }

    if (auto failed = lock()) return *failed;
    // A journal beside the file is the next start's to undo: nothing is written past it.
    // Looked for under the lock: another tessaly's save has then ended and removed its own.
    if (journal_exists(ops_, journal_path(target_))) {
        return {SaveStatus::not_saved, SaveStep::journal_present};
    }
    // A look before the backup takes its name, so that it holds the file as the save found
    // it; and a last one after, right before the write.
    if (backup_asked) {
        if (auto failed = look_again()) return *failed;
        r = backup.rename_to(backup_path());
        // Written into the file, the backup's name must be on disk before the first write;
        // a rename's folder flush after it covers both names.
        if (r.ok() && way == Way::in_place) {
            r = again([&] { return ops_.sync_folder(folder_of(backup_path())); });
        }
        if (!r.ok()) return not_saved(SaveStep::backup, r.error);
    }
    if (auto failed = look_again()) return *failed;

    if (way == Way::rename) return replace(copy, loaded);
    SaveResult result = write_in_place(loaded);
    result.in_place = true;
    return result;
}

// The whole new content in a temporary file beside the file, flushed and closed. `fall_back`:
// the copy could not have what the file has, and the file is to be written in place.
std::optional<SaveResult> Saver::make_copy(TempFile& copy, bool& fall_back) {
    content_.resize(static_cast<std::size_t>(st_.size));
    std::copy(head_.begin(), head_.end(), content_.begin());
    SysResult r =
        read_at(ops_, fd_, content_.data() + kMinFileSize, content_.size() - kMinFileSize,
                static_cast<std::int64_t>(kMinFileSize));
    if (!r.ok()) return not_saved(SaveStep::read, r.error);
    if (static_cast<std::size_t>(r.value) < content_.size() - kMinFileSize) {
        return changed_on_disk(SaveStep::read);
    }
    compose_image(t_, content_);

    r = copy.create(folder_, base_of(target_), random_);
    if (r.error == EACCES || r.error == EPERM || r.error == EROFS) {
        fall_back = true;  // a folder it may not write: the file itself may still be written
        return std::nullopt;
    }
    if (!r.ok()) return not_saved(SaveStep::create_copy, r.error);

    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    r = again([&] { return ops_.fchown(copy.fd(), st_.uid, st_.gid); });
    if (r.error == EPERM || r.error == EINVAL) {
        fall_back = true;  // the copy could not belong to the file's owner and group
        return std::nullopt;
    }
    if (!r.ok()) return not_saved(SaveStep::own_copy, r.error);
    // A folder's default ACL gives a new file an ACL; the file has none (one with an ACL is
    // written in place), so the copy keeps none either. The mode is given after it.
    r = again([&] { return ops_.remove_xattr(copy.fd(), kAccessAcl); });
    if (!r.ok() && r.error != ENODATA && r.error != ENOTSUP) {
        return not_saved(SaveStep::acl_copy, r.error);
    }
    // The flags before the data: some (no copy-on-write, compression) hold only for data
    // written after them.
    if (auto failed = keep_flags(copy.fd(), fall_back)) return failed;
    if (fall_back) return std::nullopt;

    // Only what holds data in the file, and the regions, are written: its holes stay holes.
    std::vector<Span> pieces = data_extents();
    pieces.push_back({kCountersOffset, kCountersSize});
    pieces.push_back({kUnitsOffset, kUnitsSize});
    for (const auto& [offset, size] : merged(pieces)) {
        std::size_t done = 0;
        r = write_at(ops_, copy.fd(), std::span(content_).subspan(offset, size),
                     static_cast<std::int64_t>(offset), done);
        if (!r.ok()) return not_saved(SaveStep::write_copy, r.error);
    }
    r = again([&] { return ops_.truncate(copy.fd(), st_.size); });
    if (!r.ok()) return not_saved(SaveStep::write_copy, r.error);
    r = again([&] { return ops_.fchmod(copy.fd(), st_.mode & kPermissionBits); });
    if (!r.ok()) return not_saved(SaveStep::mode_copy, r.error);
    r = again([&] { return ops_.fsync(copy.fd()); });
    if (!r.ok()) return not_saved(SaveStep::sync_copy, r.error);
    r = again([&] { return ops_.fstat(copy.fd(), copy_st_); });
    if (!r.ok()) return not_saved(SaveStep::examine_copy, r.error);
    r = copy.close();
    if (!r.ok()) return not_saved(SaveStep::close_copy, r.error);
    return std::nullopt;
}

// Gives the copy the file's attribute flags, and takes from it those the file lacks (the
// folder's, which a new file takes). A flag the copy refuses means writing in place.
std::optional<SaveResult> Saver::keep_flags(int fd, bool& fall_back) {
    if (!flags_) return std::nullopt;  // the file system has none
    SysResult r = again([&] { return ops_.get_flags(fd); });
    if (!r.ok()) return not_saved(SaveStep::flags_copy, r.error);
    const long want = (r.value & ~kKeptFlags) | (*flags_ & kKeptFlags);
    if (want == r.value) return std::nullopt;
    r = again([&] { return ops_.set_flags(fd, want); });
    if (r.ok()) r = again([&] { return ops_.get_flags(fd); });
    if (r.ok() && (r.value & kKeptFlags) != (*flags_ & kKeptFlags)) r = {-1, EOPNOTSUPP};
    if (r.error == EPERM || r.error == EINVAL || no_flags_here(r.error)) {
        fall_back = true;
        return std::nullopt;
    }
    if (!r.ok()) return not_saved(SaveStep::flags_copy, r.error);
    return std::nullopt;
}

// The byte ranges of the file that hold data, in order; the whole file where the file system
// cannot say.
std::vector<Saver::Span> Saver::data_extents() {
    std::vector<Span> out;
    std::int64_t at = 0;
    while (at < st_.size) {
        SysResult r = again([&] { return ops_.seek(fd_, at, true); });
        if (r.error == ENXIO || (r.ok() && r.value >= st_.size)) break;  // holes to the end
        const std::int64_t start = r.ok() ? r.value : at;
        r = r.ok() ? again([&] { return ops_.seek(fd_, start, false); }) : r;
        // An answer that does not move on counts as data to the end, as does a failure.
        const std::int64_t end = r.ok() && r.value > start ? std::min<std::int64_t>(r.value, st_.size) : st_.size;
        out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
        at = end;
    }
    return out;
}

// Puts the copy in the file's place, with the file locked since the last look.
SaveResult Saver::replace(TempFile& copy, FileIdentity& loaded) {
    SysResult r = copy.rename_to(target_);
    if (!r.ok()) return not_saved(SaveStep::rename, r.error);
    loaded = identity_of(copy_st_, std::span(content_).first(kMinFileSize));
    // The lock goes with the old file's last descriptor: a second save waiting for it goes on.
    ops_.close(fd_);
    fd_ = -1;

    r = again([&] { return ops_.sync_folder(folder_); });
    if (!r.ok()) return unconfirmed(SaveStep::sync_folder, r.error);
    return {};
}

// The file's old content in a temporary file beside the backup's name, flushed and closed;
// its holes stay holes.
std::optional<SaveResult> Saver::copy_backup(TempFile& temp) {
    const std::string backup = backup_path();
    SysResult r = temp.create(folder_of(backup), base_of(backup), random_);
    if (!r.ok()) return not_saved(SaveStep::backup, r.error);
    std::vector<std::uint8_t> chunk(kCopyChunk);
    for (const auto& [offset, size] : data_extents()) {
        for (std::size_t at = offset; r.ok() && at < offset + size; at += chunk.size()) {
            const std::size_t want = std::min(offset + size - at, chunk.size());
            r = read_at(ops_, fd_, chunk.data(), want, static_cast<std::int64_t>(at));
            if (r.ok() && static_cast<std::size_t>(r.value) < want) r = {-1, EIO};
            std::size_t done = 0;
            if (r.ok()) {
                r = write_at(ops_, temp.fd(), std::span(chunk).first(want),
                             static_cast<std::int64_t>(at), done);
            }
        }
        if (!r.ok()) return not_saved(SaveStep::backup, r.error);
    }
    r = again([&] { return ops_.truncate(temp.fd(), st_.size); });
    // The backup keeps the owner where it can; without it, no set-ID bits.
    const bool owned = again([&] { return ops_.fchown(temp.fd(), st_.uid, st_.gid); }).ok();
    const std::uint32_t mode = st_.mode & (owned ? kPermissionBits : 0777);
    if (r.ok()) r = again([&] { return ops_.fchmod(temp.fd(), mode); });
    if (r.ok()) r = again([&] { return ops_.fsync(temp.fd()); });
    if (r.ok()) r = temp.close();
    if (!r.ok()) return not_saved(SaveStep::backup, r.error);
    return std::nullopt;
}

// Locks the file until the rename, or the end of the write into it. A second tessaly holding
// the lock is waited for; the file it wrote is then found changed.
std::optional<SaveResult> Saver::lock() {
    const SysResult r =
        lock_within(ops_, fd_, true, std::chrono::milliseconds(options_.lock_wait_ms));
    if (r.error == EAGAIN) return not_saved(SaveStep::lock, 0);
    // A file system that keeps no locks (some network ones) is saved without.
    if (!r.ok() && r.error != ENOLCK && r.error != EINVAL && r.error != EOPNOTSUPP) {
        return not_saved(SaveStep::lock, r.error);
    }
    return std::nullopt;
}

// The file as the save found it: its size, times and first bytes, and the file its name
// leads to.
std::optional<SaveResult> Saver::look_again() {
    FileStat now;
    SysResult r = again([&] { return ops_.fstat(fd_, now); });
    if (!r.ok()) return not_saved(SaveStep::examine, r.error);
    std::vector<std::uint8_t> head(kMinFileSize);
    r = read_at(ops_, fd_, head.data(), head.size(), 0);
    if (!r.ok()) return not_saved(SaveStep::read, r.error);
    // A program that wrote into the file meanwhile would lose its bytes.
    if (now.size != st_.size || now.mtime_sec != st_.mtime_sec ||
        now.mtime_nsec != st_.mtime_nsec || head != head_) {
        return changed_on_disk(SaveStep::recheck);
    }
    return recheck_name();
}

// What the file's name leads to must still be the file the save has open: another program
// may have renamed a file of its own over it.
std::optional<SaveResult> Saver::recheck_name() {
    std::string target;
    SysResult r = again([&] { return ops_.resolve(file_, target); });
    FileStat named;
    if (r.ok() && target == target_) r = again([&] { return ops_.stat(target_, named); });
    if (r.error == ENOENT || r.error == ENOTDIR) return changed_on_disk(SaveStep::recheck_name);
    if (!r.ok()) return not_saved(SaveStep::recheck_name, r.error);
    if (target != target_ || named.device != st_.device || named.inode != st_.inode) {
        return changed_on_disk(SaveStep::recheck_name);
    }
    return std::nullopt;
}

// The two regions written into the file itself.
SaveResult Saver::write_in_place(FileIdentity& loaded) {
    std::vector<std::uint8_t> image = head_;
    compose_image(t_, image);
    const Span regions[] = {{kCountersOffset, kCountersSize}, {kUnitsOffset, kUnitsSize}};
    // Whatever happens from here, the file's times may change: a failed save leaves an
    // identity that knows the file as it then is, with the bytes it was found with.
    auto refresh = [&] {
        FileStat now;
        if (again([&] { return ops_.fstat(fd_, now); }).ok()) loaded = identity_of(now, head_);
    };

    // The old bytes kept beside the file before the first of them changes.
    SaveJournal journal(ops_);
    const SysResult begun = journal.begin(target_, st_, head_, image);
    if (!begun.ok()) {
        refresh();
        return not_saved(SaveStep::write_journal, begun.error);
    }
    // The journal's flushes waited for the disk since the last look, which would leave a
    // program that takes no lock milliseconds to write the file in: it is looked at again,
    // right before it is written. A file changed meanwhile keeps what the other program
    // wrote, and the identity the load saw.
    if (journal.on_disk()) {
        if (auto failed = look_again()) {
            journal.discard();
            return *failed;
        }
    }
    // The old bytes written back; once they are on disk the journal is not needed.
    auto undo = [&](SaveStep step, int err, const std::vector<Span>& spans) {
        const SaveResult result = roll_back(step, err, spans);
        if (result.status == SaveStatus::not_saved) journal.discard();
        refresh();
        return result;
    };

    // After the last look, as some file systems give the file a new time for a reservation;
    // before the first write, so that a full disk fails before any byte changes.
    for (const auto& [offset, size] : regions) {
        const SysResult r = again([&, offset = offset, size = size] {
            return ops_.fallocate(fd_, static_cast<std::int64_t>(offset),
                                  static_cast<std::int64_t>(size));
        });
        // A file system that cannot reserve blocks is written without: a failed write is then
        // undone over the bytes it had written, whose blocks exist.
        if (r.error == EOPNOTSUPP || r.error == ENOSYS) break;
        if (!r.ok()) {
            journal.discard();
            refresh();
            return not_saved(SaveStep::reserve, r.error);
        }
    }
    // Reserved before the first write, so that no allocation can fail between two writes and
    // leave new counters with old units behind a failure reported as nothing written.
    std::vector<Span> written;
    written.reserve(std::size(regions));
    for (const auto& [offset, size] : regions) {
        std::size_t done = 0;
        const SysResult r = write_at(ops_, fd_, std::span(image).subspan(offset, size),
                                     static_cast<std::int64_t>(offset), done);
        written.push_back({offset, done});
        if (!r.ok()) return undo(SaveStep::write_in_place, r.error, written);
    }
    SysResult r = again([&] { return ops_.fsync(fd_); });
    // Which of the bytes reached the disk is unknown: all of both regions go back.
    if (!r.ok()) return undo(SaveStep::sync_in_place, r.error, {regions[0], regions[1]});
    // The new bytes are on disk: the journal's removal is the commit.
    const SaveJournal::Commit commit = journal.commit();
    if (!commit.removed.ok()) {
        return undo(SaveStep::remove_journal, commit.removed.error, {regions[0], regions[1]});
    }
    FileStat now;
    if (again([&] { return ops_.fstat(fd_, now); }).ok()) {
        loaded = identity_of(now, std::span(image).first(kMinFileSize));
    } else {
        loaded.known = false;
    }
    r = ops_.close(fd_);
    fd_ = -1;
    if (!r.ok()) return unconfirmed(SaveStep::close_in_place, r.error);
    if (!commit.synced.ok()) return unconfirmed(SaveStep::sync_folder, commit.synced.error);
    return {};
}

// Puts the old bytes back where the new ones were written, after `step` failed with `err`.
SaveResult Saver::roll_back(SaveStep step, int err, const std::vector<Span>& written) {
    auto damaged = [&](int rollback_error) {
        return SaveResult{SaveStatus::damaged, step, err, rollback_error};
    };
    for (const auto& [offset, size] : written) {
        std::size_t done = 0;
        const SysResult r = write_at(ops_, fd_, std::span(head_).subspan(offset, size),
                                     static_cast<std::int64_t>(offset), done);
        if (!r.ok()) return damaged(r.error);
    }
    const SysResult r = again([&] { return ops_.fsync(fd_); });
    if (!r.ok()) return damaged(r.error);
    return not_saved(step, err);
}

}  // namespace

SaveResult save(FileOps& ops, Tables& t, const std::string& file, FileIdentity& loaded,
                const SaveOptions& options) {
    Saver saver(ops, t, options);
    const SaveResult result = saver.run(file, loaded);
    // A save that failed leaves the edit as it was, for the user to try again.
    if (result.status == SaveStatus::saved || result.status == SaveStatus::unconfirmed) {
        renumber_written(t);
    }
    return result;
}

}  // namespace tessaly
