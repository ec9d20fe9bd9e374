#pragma once

// What the save's tests and the journal's share: a file seam that fails any one call and
// records them all, the calls named by their part in a save, and a saved game on disk,
// loaded, with an edit made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/fileops.hpp"
#include "model/journal.hpp"
#include "model/save.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "support/temp_dir.hpp"

namespace tessaly::fixtures {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

enum class Op {
    resolve,
    open_update,
    create_new,
    open_read,
    open_write,
    close,
    fstat,
    has_xattrs,
    pread,
    write,
    pwrite,
    fallocate,
    fsync,
    lock,
    fchmod,
    fchown,
    rename,
    unlink,
    sync_folder,
    get_flags,
    set_flags,
    remove_xattr,
    seek,
    truncate,
    stat,
    count
};
constexpr const char* kOpNames[] = {
    "resolve",     "open_update", "create_new", "open_read",    "open_write", "close",
    "fstat",       "has_xattrs",  "pread",      "write",        "pwrite",     "fallocate",
    "fsync",       "lock",        "fchmod",     "fchown",       "rename",     "unlink",
    "sync_folder", "get_flags",   "set_flags",  "remove_xattr", "seek",       "truncate",
    "stat"};
static_assert(std::size(kOpNames) == static_cast<std::size_t>(Op::count));
constexpr int kShortWrite = -1;  // in place of an errno value: the call takes half the bytes

// One call made through the seam: the operation and the path it was made on (for a call on
// a descriptor, the path the descriptor was opened with; for a rename, the one renamed).
struct Call {
    Op op;
    std::string path;
    std::string to;       // a rename's new name
    bool failed = false;  // made to fail
};

// The real calls, but calls `at` to `last` of `op` fail with `error` instead of being made
// (or, for kShortWrite, write only half of what they are given). Every call is recorded, the
// failed ones too.
class FaultyOps final : public FileOps {
  public:
    FaultyOps() : FaultyOps(Op::count, 0, 0) {}  // no call fails
    FaultyOps(Op op, int at, int error, int last = 0)
        : op_(op), at_(at), last_(std::max(at, last)), error_(error) {}
    bool fired() const { return fired_; }
    const std::vector<Call>& calls() const { return log_; }
    // Run before each call is made, with the call as recorded: what another program does
    // meanwhile.
    std::function<void(const Call&)> before;

    SysResult resolve(const std::string& p, std::string& out) override {
        if (hit(Op::resolve, p)) return fault();
        return real_.resolve(p, out);
    }
    SysResult open_update(const std::string& p) override {
        if (hit(Op::open_update, p)) return fault();
        return opened(real_.open_update(p), p);
    }
    SysResult create_new(const std::string& p) override {
        if (hit(Op::create_new, p)) return fault();
        return opened(real_.create_new(p), p);
    }
    SysResult open_read(const std::string& p) override {
        if (hit(Op::open_read, p)) return fault();
        return opened(real_.open_read(p), p);
    }
    SysResult open_write(const std::string& p) override {
        if (hit(Op::open_write, p)) return fault();
        return opened(real_.open_write(p), p);
    }
    SysResult close(int fd) override {
        // A failed close still releases the descriptor.
        if (hit(Op::close, named(fd))) return real_.close(fd), fault();
        return real_.close(fd);
    }
    SysResult fstat(int fd, FileStat& out) override {
        if (hit(Op::fstat, named(fd))) return fault();
        return real_.fstat(fd, out);
    }
    SysResult has_xattrs(int fd) override {
        if (hit(Op::has_xattrs, named(fd))) return fault();
        return real_.has_xattrs(fd);
    }
    SysResult pread(int fd, void* b, std::size_t n, std::int64_t at) override {
        if (hit(Op::pread, named(fd))) return fault();
        return real_.pread(fd, b, n, at);
    }
    SysResult write(int fd, const void* d, std::size_t n) override {
        if (hit(Op::write, named(fd))) return error_ == kShortWrite ? real_.write(fd, d, half(n)) : fault();
        return real_.write(fd, d, n);
    }
    SysResult pwrite(int fd, const void* d, std::size_t n, std::int64_t at) override {
        if (hit(Op::pwrite, named(fd)))
            return error_ == kShortWrite ? real_.pwrite(fd, d, half(n), at) : fault();
        return real_.pwrite(fd, d, n, at);
    }
    SysResult fallocate(int fd, std::int64_t at, std::int64_t n) override {
        if (hit(Op::fallocate, named(fd))) return fault();
        return real_.fallocate(fd, at, n);
    }
    SysResult fsync(int fd) override {
        if (hit(Op::fsync, named(fd))) return fault();
        return real_.fsync(fd);
    }
    SysResult lock(int fd, bool exclusive) override {
        if (hit(Op::lock, named(fd))) return fault();
        return real_.lock(fd, exclusive);
    }
    SysResult fchmod(int fd, std::uint32_t mode) override {
        if (hit(Op::fchmod, named(fd))) return fault();
        return real_.fchmod(fd, mode);
    }
    SysResult fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
        if (hit(Op::fchown, named(fd))) return fault();
        return real_.fchown(fd, uid, gid);
    }
    SysResult rename(const std::string& from, const std::string& to) override {
        if (hit(Op::rename, from, to)) return fault();
        return real_.rename(from, to);
    }
    SysResult unlink(const std::string& p) override {
        if (hit(Op::unlink, p)) return fault();
        return real_.unlink(p);
    }
    SysResult sync_folder(const std::string& p) override {
        if (hit(Op::sync_folder, p)) return fault();
        return real_.sync_folder(p);
    }
    SysResult get_flags(int fd) override {
        if (hit(Op::get_flags, named(fd))) return fault();
        return real_.get_flags(fd);
    }
    SysResult set_flags(int fd, long flags) override {
        if (hit(Op::set_flags, named(fd))) return fault();
        return real_.set_flags(fd, flags);
    }
    SysResult remove_xattr(int fd, const std::string& name) override {
        if (hit(Op::remove_xattr, named(fd))) return fault();
        return real_.remove_xattr(fd, name);
    }
    SysResult seek(int fd, std::int64_t offset, bool data) override {
        if (hit(Op::seek, named(fd))) return fault();
        return real_.seek(fd, offset, data);
    }
    SysResult truncate(int fd, std::int64_t size) override {
        if (hit(Op::truncate, named(fd))) return fault();
        return real_.truncate(fd, size);
    }
    SysResult stat(const std::string& p, FileStat& out) override {
        if (hit(Op::stat, p)) return fault();
        return real_.stat(p, out);
    }

  private:
    bool hit(Op op, const std::string& path, const std::string& to = {}) {
        bool fails = op == op_;
        if (fails) {
            ++calls_;
            fails = calls_ >= at_ && calls_ <= last_;
            fired_ = fired_ || fails;
        }
        log_.push_back({op, path, to, fails});
        if (before) before(log_.back());
        return fails;
    }
    SysResult fault() const { return {-1, error_ == kShortWrite ? EIO : error_}; }
    static std::size_t half(std::size_t n) { return n > 1 ? n / 2 : n; }

    SysResult opened(SysResult r, const std::string& path) {
        if (r.ok()) paths_[static_cast<int>(r.value)] = path;
        return r;
    }
    std::string named(int fd) const {
        const auto found = paths_.find(fd);
        return found == paths_.end() ? "fd " + std::to_string(fd) : found->second;
    }

    PosixFileOps real_;
    std::map<int, std::string> paths_;
    std::vector<Call> log_;
    Op op_;
    int at_;
    int last_;
    int error_;
    int calls_ = 0;
    bool fired_ = false;
};

// What each call that opens, changes, flushes, locks or closes a file, or looks up its name,
// was made on, by its part in the save of `file` (a path with every link resolved): "file",
// "journal", "folder", "copy" (its temporary file), "backup" (the file with
// `backup_suffix`), "backup copy" (the backup's temporary file), or "other". As
// "fsync copy", "rename copy to file", "pwrite file failed".
inline std::vector<std::string> calls_by_part(const std::vector<Call>& calls,
                                              const std::string& file,
                                              const std::string& backup_suffix = "") {
    const std::string backup = file + backup_suffix;
    const std::string folder = file.substr(0, file.rfind('/'));
    // A temporary file of the save: ".NAME.tessaly-" and six letters or digits, beside NAME.
    const auto temporary_of = [](const std::string& p, const std::string& name) {
        const std::size_t slash = name.rfind('/');
        const std::string stem =
            name.substr(0, slash + 1) + "." + name.substr(slash + 1) + ".tessaly-";
        return p.size() == stem.size() + 6 && p.compare(0, stem.size(), stem) == 0 &&
               std::all_of(p.begin() + static_cast<long>(stem.size()), p.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
               });
    };
    const auto part = [&](const std::string& p) -> std::string {
        if (p == file) return "file";
        if (p == backup) return "backup";
        if (p == journal_path(file)) return "journal";
        if (p == folder) return "folder";
        if (temporary_of(p, file)) return "copy";
        if (temporary_of(p, backup)) return "backup copy";
        return "other";
    };
    // The calls that only read are left out: the order of the others is what a crash sees.
    constexpr Op kShown[] = {Op::open_update, Op::create_new,  Op::close,    Op::write,
                             Op::pwrite,      Op::fallocate,   Op::fsync,    Op::lock,
                             Op::fchmod,      Op::fchown,      Op::rename,   Op::unlink,
                             Op::sync_folder, Op::set_flags,   Op::remove_xattr,
                             Op::truncate,    Op::stat};
    std::vector<std::string> out;
    for (const Call& c : calls) {
        if (std::find(std::begin(kShown), std::end(kShown), c.op) == std::end(kShown)) continue;
        std::string entry = std::string(kOpNames[static_cast<int>(c.op)]) + " " + part(c.path);
        if (c.op == Op::rename) entry += " to " + part(c.to);
        out.push_back(entry + (c.failed ? " failed" : ""));
    }
    return out;
}

// Writes only the 4 KiB blocks of `bytes` that hold more than zeros.
inline void write_sparse(const fs::path& p, const Bytes& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, bytes.size() - at);
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::all_of(from, from + static_cast<std::ptrdiff_t>(n), [](auto b) { return b == 0; }))
            continue;
        ASSERT_EQ(::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)),
                  static_cast<ssize_t>(n));
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ::close(fd);
}

// A saved game on disk, loaded, with an edit made: its old bytes and the new ones a save
// must give, and the tables as a save that wrote the file leaves them.
struct Game {
    testing_support::TempDir dir;
    fs::path file = dir / "game.sav";
    Bytes old_bytes;
    Bytes new_bytes;
    std::unique_ptr<Tables> t = std::make_unique<Tables>();
    std::unique_ptr<Tables> written;
    FileIdentity identity;

    // `sparse`: the bytes after the sample are zeros but the last, and the file holds no
    // blocks for them.
    explicit Game(std::size_t extra = 777, bool sparse = false) {
        old_bytes = sample_save().bytes();
        // The bytes after the last region stay.
        old_bytes.resize(kMinFileSize + extra, sparse ? 0 : 0xA5);
        if (sparse) {
            old_bytes.back() = 1;
            write_sparse(file, old_bytes);
        } else {
            testing_support::write_file(file, old_bytes);
        }
        LoadResult loaded = civin(*t, file.string());
        EXPECT_EQ(loaded.status, LoadStatus::ok);
        identity = loaded.identity;
        t->units[first_slot(4) + 3].tab[kUnitXByte] = 42;
        t->units[first_slot(7)].tab[kUnitTypeByte] = kEmptyType;
        t->grids[1].grid[0] = 200;
        written = std::make_unique<Tables>(*t);
        new_bytes = old_bytes;
        putciv_image(*written, new_bytes);
        EXPECT_NE(new_bytes, old_bytes);
    }

    SaveResult save_with(FileOps& ops, const SaveOptions& options = {}) {
        return save(ops, *t, file.string(), identity, options);
    }
    SaveResult save_now(const SaveOptions& options = {}) {
        PosixFileOps ops;
        return save_with(ops, options);
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.insert(e.path().filename());
        return out;
    }
};

}  // namespace tessaly::fixtures
