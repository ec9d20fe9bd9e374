#include "model/save.hpp"

#include <algorithm>
#include <cerrno>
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
constexpr int kUnlinkAttempts = 3;

SaveResult not_saved(SaveStep step, int err) {
    return {SaveStatus::not_saved, step, err};
}

SaveResult changed_on_disk(SaveStep step) {
    return {SaveStatus::changed_on_disk, step};
}

SaveResult unconfirmed(SaveStep step, int err) {
    return {SaveStatus::unconfirmed, step, err};
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

    SaveResult replace(FileIdentity& loaded, bool& fall_back);
    SaveResult write_in_place(FileIdentity& loaded);
    std::optional<SaveResult> keep_backup(bool sync_after);
    SaveResult roll_back(SaveStep step, int err, const std::vector<Span>& written);
    Way way_for(int fd);

    FileOps& ops_;
    const Tables& t_;
    const SaveOptions& options_;
    std::mt19937 random_;

    std::string target_;  // the file itself, every link resolved
    std::string folder_;
    int fd_ = -1;                     // the file, open for update
    FileStat st_;                     // as found when the save began
    std::vector<std::uint8_t> head_;  // its first kMinFileSize bytes, as found
};

Saver::Way Saver::way_for(int fd) {
    if (st_.links > 1 || st_.size > options_.rename_limit) return Way::in_place;
    const SysResult xattrs = again([&] { return ops_.has_xattrs(fd); });
    // A file system without extended attributes has none to lose; when the question itself
    // fails, the file is kept as it is.
    if (xattrs.error == ENOTSUP) return Way::rename;
    if (!xattrs.ok() || xattrs.value != 0) return Way::in_place;
    return Way::rename;
}

SaveResult Saver::run(const std::string& file, FileIdentity& loaded) {
    SysResult r = again([&] { return ops_.resolve(file, target_); });
    if (!r.ok()) return not_saved(SaveStep::resolve, r.error);
    folder_ = folder_of(target_);
    // A journal beside the file is the next start's to undo: nothing is written past it.
    if (journal_exists(ops_, journal_path(target_))) {
        return {SaveStatus::not_saved, SaveStep::journal_present};
    }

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

    if (way_for(fd_) == Way::rename) {
        bool fall_back = false;
        SaveResult result = replace(loaded, fall_back);
        if (!fall_back) return result;
    }
    SaveResult result = write_in_place(loaded);
    result.in_place = true;
    return result;
}

// The whole new content in a temporary file, renamed over the file.
SaveResult Saver::replace(FileIdentity& loaded, bool& fall_back) {
    std::vector<std::uint8_t> content(static_cast<std::size_t>(st_.size));
    std::copy(head_.begin(), head_.end(), content.begin());
    SysResult r = read_at(ops_, fd_, content.data() + kMinFileSize, content.size() - kMinFileSize,
                          static_cast<std::int64_t>(kMinFileSize));
    if (!r.ok()) return not_saved(SaveStep::read, r.error);
    if (static_cast<std::size_t>(r.value) < content.size() - kMinFileSize) {
        return changed_on_disk(SaveStep::read);
    }
    compose_image(t_, content);

    TempFile temp(ops_);
    r = temp.create(folder_, base_of(target_), random_);
    if (r.error == EACCES || r.error == EPERM || r.error == EROFS) {
        fall_back = true;  // a folder it may not write: the file itself may still be written
        return {};
    }
    if (!r.ok()) return not_saved(SaveStep::create_copy, r.error);

    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    r = again([&] { return ops_.fchown(temp.fd(), st_.uid, st_.gid); });
    if (r.error == EPERM || r.error == EINVAL) {
        fall_back = true;  // the copy could not belong to the file's owner and group
        return {};
    }
    if (!r.ok()) return not_saved(SaveStep::own_copy, r.error);
    r = write_all(ops_, temp.fd(), content);
    if (!r.ok()) return not_saved(SaveStep::write_copy, r.error);
    r = again([&] { return ops_.fchmod(temp.fd(), st_.mode & kPermissionBits); });
    if (!r.ok()) return not_saved(SaveStep::mode_copy, r.error);
    r = again([&] { return ops_.fsync(temp.fd()); });
    if (!r.ok()) return not_saved(SaveStep::sync_copy, r.error);
    FileStat written;
    r = again([&] { return ops_.fstat(temp.fd(), written); });
    if (!r.ok()) return not_saved(SaveStep::examine_copy, r.error);
    r = temp.close();
    if (!r.ok()) return not_saved(SaveStep::close_copy, r.error);

    // A program that wrote into the file meanwhile would lose its bytes to the rename.
    FileStat now;
    r = again([&] { return ops_.fstat(fd_, now); });
    if (!r.ok()) return not_saved(SaveStep::examine, r.error);
    if (now.size != st_.size || now.mtime_sec != st_.mtime_sec ||
        now.mtime_nsec != st_.mtime_nsec) {
        return changed_on_disk(SaveStep::recheck);
    }

    if (auto failed = keep_backup(false)) return *failed;
    r = temp.rename_to(target_);
    if (!r.ok()) return not_saved(SaveStep::rename, r.error);
    loaded = identity_of(written, std::span(content).first(kMinFileSize));

    r = again([&] { return ops_.sync_folder(folder_); });
    if (!r.ok()) return unconfirmed(SaveStep::sync_folder, r.error);
    return {};
}

// The file's old content as TARGET + suffix, by way of a temporary file renamed over an older
// backup. Nothing when done (or not asked for), else the failure.
std::optional<SaveResult> Saver::keep_backup(bool sync_after) {
    if (options_.backup_suffix.empty()) return std::nullopt;
    const std::string backup = target_ + options_.backup_suffix;
    TempFile temp(ops_);
    SysResult r = temp.create(folder_of(backup), base_of(backup), random_);
    if (!r.ok()) return not_saved(SaveStep::backup, r.error);
    std::vector<std::uint8_t> chunk(kCopyChunk);
    for (std::int64_t at = 0; at < st_.size; at += static_cast<std::int64_t>(chunk.size())) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(st_.size - at, kCopyChunk));
        r = read_at(ops_, fd_, chunk.data(), want, at);
        if (r.ok() && static_cast<std::size_t>(r.value) < want) r = {-1, EIO};
        if (r.ok()) r = write_all(ops_, temp.fd(), std::span(chunk).first(want));
        if (!r.ok()) return not_saved(SaveStep::backup, r.error);
    }
    // The backup keeps the owner where it can; without it, no set-ID bits.
    const bool owned = again([&] { return ops_.fchown(temp.fd(), st_.uid, st_.gid); }).ok();
    const std::uint32_t mode = st_.mode & (owned ? kPermissionBits : 0777);
    r = again([&] { return ops_.fchmod(temp.fd(), mode); });
    if (r.ok()) r = again([&] { return ops_.fsync(temp.fd()); });
    if (r.ok()) r = temp.close();
    if (r.ok()) r = temp.rename_to(backup);
    if (r.ok() && sync_after) r = again([&] { return ops_.sync_folder(folder_of(backup)); });
    if (!r.ok()) return not_saved(SaveStep::backup, r.error);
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

    if (auto failed = keep_backup(true)) return *failed;
    for (const auto& [offset, size] : regions) {
        const SysResult r = again([&, offset = offset, size = size] {
            return ops_.fallocate(fd_, static_cast<std::int64_t>(offset),
                                  static_cast<std::int64_t>(size));
        });
        // A file system that cannot reserve blocks is written without: a failed write is then
        // undone over the bytes it had written, whose blocks exist.
        if (r.error == EOPNOTSUPP || r.error == ENOSYS) break;
        if (!r.ok()) {
            refresh();
            return not_saved(SaveStep::reserve, r.error);
        }
    }

    // The old bytes kept beside the file before the first of them changes.
    SaveJournal journal(ops_);
    const SysResult begun = journal.begin(target_, st_, head_, image);
    if (!begun.ok()) {
        refresh();
        return not_saved(SaveStep::write_journal, begun.error);
    }
    // The old bytes written back; once they are on disk the journal is not needed.
    auto undo = [&](SaveStep step, int err, const std::vector<Span>& spans) {
        const SaveResult result = roll_back(step, err, spans);
        if (result.status == SaveStatus::not_saved) journal.discard();
        refresh();
        return result;
    };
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
