#pragma once

// What the save's tests and the journal's share: a file seam that fails any one call and
// records them all, and a saved game on disk, loaded, with an edit made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/fileops.hpp"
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
    count
};
constexpr const char* kOpNames[] = {
    "resolve",    "open_update", "create_new", "open_read", "open_write", "close",
    "fstat",      "has_xattrs",  "pread",      "write",     "pwrite",     "fallocate",
    "fsync",      "lock",        "fchmod",     "fchown",    "rename",     "unlink",
    "sync_folder"};
static_assert(std::size(kOpNames) == static_cast<std::size_t>(Op::count));
constexpr int kShortWrite = -1;  // in place of an errno value: the call takes half the bytes

// One call made through the seam: the operation and the path it was made on (for a call on
// a descriptor, the path the descriptor was opened with).
struct Call {
    Op op;
    std::string path;
    bool operator==(const Call&) const = default;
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
        if (hit(Op::rename, from)) return fault();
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

  private:
    bool hit(Op op, const std::string& path) {
        log_.push_back({op, path});
        if (op != op_) return false;
        ++calls_;
        if (calls_ < at_ || calls_ > last_) return false;
        fired_ = true;
        return true;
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

    explicit Game(std::size_t extra = 777) {
        old_bytes = sample_save().bytes();
        old_bytes.resize(kMinFileSize + extra, 0xA5);  // bytes after the last region stay
        testing_support::write_file(file, old_bytes);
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
