/*
 * Stands in for the FileOps interface in two ways, one to make chosen file calls fail and one to
 * log the calls made. FaultyOps counts the calls of one operation in hit() and either returns an
 * injected result or goes on to its own PosixFileOps. RecordingOps holds another FileOps by
 * reference, so it can be laid over a FaultyOps and show how the caller went on after a failure.
 * It makes the inner call first, then logs the outcome through note(), taking the names from
 * role() for paths and from of() for descriptors. opened() ties a descriptor to its role, and
 * close() ends that tie.
 */
#pragma once

// The real file calls, any one of which a test can make fail: for the load and the save.

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/fileops.hpp"

namespace testing_support {

using tessaly::FileOps;
using tessaly::FileStat;
using tessaly::PosixFileOps;
using tessaly::SysResult;

// The values index kOpNames, so a new operation goes before `count` and its name goes in the same
// place in that array.
enum class Op {
    resolve,
    open_read,
    open_write,
    open_update,
    create_new,
    close,
    fstat,
    has_xattrs,
    pread,
    write,
    pwrite,
    fallocate,
    fsync,
    fchmod,
    fchown,
    rename,
    unlink,
    sync_folder,
    lock,
    get_flags,
    set_flags,
    remove_xattr,
    seek,
    truncate,
    stat,
    count
};
// The array takes its size from its initialiser, so a missing name breaks the assertion below
// instead of leaving a null entry. The assertion compares lengths and cannot see two names
// swapped.
inline constexpr const char* kOpNames[] = {
    "resolve",   "open_read",  "open_write",   "open_update", "create_new", "close",
    "fstat",     "has_xattrs", "pread",        "write",       "pwrite",     "fallocate",
    "fsync",     "fchmod",     "fchown",       "rename",      "unlink",     "sync_folder",
    "lock",      "get_flags",  "set_flags",    "remove_xattr", "seek",      "truncate",
    "stat"};
static_assert(std::size(kOpNames) == static_cast<std::size_t>(Op::count));
// Negative, so it cannot be mistaken for an errno value, which is positive. It has its own meaning
// for write and pwrite; for the other operations fault() turns it into EIO.
inline constexpr int kShortWrite = -1;  // in place of an errno value: the call takes half the bytes

// The real calls, but calls `at` to `last` of `op` fail with `error` instead of being made
// (or, for kShortWrite, write only half of what they are given).
class FaultyOps final : public FileOps {
  public:
    // Calls are counted from 1 and both ends are included: at 3 and last 100 fail the third call
    // to the hundredth. With `last` left at 0 the maximum is `at` itself, so one call fails.
    FaultyOps(Op op, int at, int error, int last = 0)
        : op_(op), at_(at), last_(std::max(at, last)), error_(error) {}
    // False after a run means the operation was called fewer than `at` times. A test can therefore
    // raise `at` from 1, with a new object for each run, and stop at the first run that leaves
    // this false.
    bool fired() const { return fired_; }

    // An override asks hit() once per call, since asking also counts. When the fault is returned
    // the real call is not made, so `out` keeps what the caller had in it and the disk is
    // unchanged.
    SysResult resolve(const std::string& p, std::string& out) override {
        if (hit(Op::resolve)) return fault();
        return real_.resolve(p, out);
    }
    SysResult open_read(const std::string& p) override {
        if (hit(Op::open_read)) return fault();
        return real_.open_read(p);
    }
    SysResult open_write(const std::string& p) override {
        if (hit(Op::open_write)) return fault();
        return real_.open_write(p);
    }
    SysResult open_update(const std::string& p) override {
        if (hit(Op::open_update)) return fault();
        return real_.open_update(p);
    }
    SysResult create_new(const std::string& p) override {
        if (hit(Op::create_new)) return fault();
        return real_.create_new(p);
    }
    // The comma drops the real result and returns the injected one, so the caller sees a failure
    // although the descriptor number is already free for the next open.
    SysResult close(int fd) override {
        // A failed close still releases the descriptor.
        if (hit(Op::close)) return real_.close(fd), fault();
        return real_.close(fd);
    }
    SysResult fstat(int fd, FileStat& out) override {
        if (hit(Op::fstat)) return fault();
        return real_.fstat(fd, out);
    }
    SysResult has_xattrs(int fd) override {
        if (hit(Op::has_xattrs)) return fault();
        return real_.has_xattrs(fd);
    }
    SysResult pread(int fd, void* b, std::size_t n, std::int64_t at) override {
        if (hit(Op::pread)) return fault();
        return real_.pread(fd, b, n, at);
    }
    // A short write really puts the first half in the file and returns the real call's result, so
    // what the caller is told agrees with what is on the disk.
    SysResult write(int fd, const void* d, std::size_t n) override {
        if (hit(Op::write)) return error_ == kShortWrite ? real_.write(fd, d, half(n)) : fault();
        return real_.write(fd, d, n);
    }
    SysResult pwrite(int fd, const void* d, std::size_t n, std::int64_t at) override {
        if (hit(Op::pwrite))
            return error_ == kShortWrite ? real_.pwrite(fd, d, half(n), at) : fault();
        return real_.pwrite(fd, d, n, at);
    }
    SysResult fallocate(int fd, std::int64_t at, std::int64_t n) override {
        if (hit(Op::fallocate)) return fault();
        return real_.fallocate(fd, at, n);
    }
    SysResult fsync(int fd) override {
        if (hit(Op::fsync)) return fault();
        return real_.fsync(fd);
    }
    SysResult fchmod(int fd, std::uint32_t mode) override {
        if (hit(Op::fchmod)) return fault();
        return real_.fchmod(fd, mode);
    }
    SysResult fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
        if (hit(Op::fchown)) return fault();
        return real_.fchown(fd, uid, gid);
    }
    SysResult rename(const std::string& from, const std::string& to) override {
        if (hit(Op::rename)) return fault();
        return real_.rename(from, to);
    }
    SysResult unlink(const std::string& p) override {
        if (hit(Op::unlink)) return fault();
        return real_.unlink(p);
    }
    SysResult sync_folder(const std::string& p) override {
        if (hit(Op::sync_folder)) return fault();
        return real_.sync_folder(p);
    }
    // An injected failure returns at once; `wait_ms` is not waited out.
    SysResult lock(int fd, int wait_ms) override {
        if (hit(Op::lock)) return fault();
        return real_.lock(fd, wait_ms);
    }
    SysResult get_flags(int fd) override {
        if (hit(Op::get_flags)) return fault();
        return real_.get_flags(fd);
    }
    SysResult set_flags(int fd, long flags) override {
        if (hit(Op::set_flags)) return fault();
        return real_.set_flags(fd, flags);
    }
    SysResult remove_xattr(int fd, const std::string& name) override {
        if (hit(Op::remove_xattr)) return fault();
        return real_.remove_xattr(fd, name);
    }
    SysResult seek(int fd, std::int64_t offset, bool data) override {
        if (hit(Op::seek)) return fault();
        return real_.seek(fd, offset, data);
    }
    SysResult truncate(int fd, std::int64_t size) override {
        if (hit(Op::truncate)) return fault();
        return real_.truncate(fd, size);
    }
    SysResult stat(const std::string& p, FileStat& out) override {
        if (hit(Op::stat)) return fault();
        return real_.stat(p, out);
    }

  private:
    // Calls of other operations return before the count, so `at` refers to calls of `op_` alone.
    // The count goes on past `last_`, after which the real calls are made again.
    bool hit(Op op) {
        if (op != op_) return false;
        ++calls_;
        if (calls_ < at_ || calls_ > last_) return false;
        fired_ = true;
        return true;
    }
    // The value is -1 as for a failed system call. kShortWrite is no errno value, so it must not
    // reach the caller as an error.
    SysResult fault() const { return {-1, error_ == kShortWrite ? EIO : error_}; }
    // Rounds down, 5 bytes to 2, but leaves 1 as 1: a write that took nothing would give a caller
    // that loops over the rest no progress.
    static std::size_t half(std::size_t n) { return n > 1 ? n / 2 : n; }

    PosixFileOps real_;
    Op op_;
    int at_;
    int last_;
    int error_;
    // Runs for the life of the object and is not reset, so a second load or save through the same
    // object carries on the count.
    int calls_ = 0;
    bool fired_ = false;
};

// Passes every call on to `inner` and writes down, in order, each call that changes a file or
// flushes it, the lock and the look at the file's name: "fsync copy", "rename copy to file",
// "pwrite file failed". The files are named by what they are to the save of `file` (a path
// with every link resolved): "file", "copy" (its temporary file), "backup" (the file with
// `backup_suffix`), "backup copy" (the backup's temporary file) and "folder"; any other is
// "other". A run of the same entry is written once.
class RecordingOps final : public FileOps {
  public:
    // `inner` is kept by reference and must outlive this object.
    RecordingOps(FileOps& inner, const std::string& file, const std::string& backup_suffix = "")
        : inner_(inner), file_(file), backup_(file + backup_suffix) {}
    // Run once, when the lock is first asked for: what another program does during the save.
    std::function<void()> before_lock;
    const std::vector<std::string>& log() const { return log_; }
    // The log as one line, the entries parted by ", ".
    std::string joined() const {
        std::string out;
        for (const std::string& e : log_) out += (out.empty() ? "" : ", ") + e;
        return out;
    }

    SysResult resolve(const std::string& p, std::string& out) override {
        return inner_.resolve(p, out);
    }
    // Descriptors from open_read and open_write are not tied to a role, so closing one is logged
    // as "close other" even when it is the file itself.
    SysResult open_read(const std::string& p) override { return inner_.open_read(p); }
    SysResult open_write(const std::string& p) override { return inner_.open_write(p); }
    SysResult open_update(const std::string& p) override {
        return opened(p, note("open_update", role(p), inner_.open_update(p)));
    }
    SysResult create_new(const std::string& p) override {
        return opened(p, note("create_new", role(p), inner_.create_new(p)));
    }
    SysResult close(int fd) override {
        const SysResult r = note("close", of(fd), inner_.close(fd));
        // Must come after the entry is made, which looks the role up. It is done for a failed
        // close too: the system may hand the number out again, and an untracked open_read that got
        // it would be logged under the old role.
        fds_.erase(fd);
        return r;
    }
    SysResult fstat(int fd, FileStat& out) override { return inner_.fstat(fd, out); }
    SysResult has_xattrs(int fd) override { return inner_.has_xattrs(fd); }
    SysResult pread(int fd, void* b, std::size_t n, std::int64_t at) override {
        return inner_.pread(fd, b, n, at);
    }
    SysResult write(int fd, const void* d, std::size_t n) override {
        return note("write", of(fd), inner_.write(fd, d, n));
    }
    SysResult pwrite(int fd, const void* d, std::size_t n, std::int64_t at) override {
        return note("pwrite", of(fd), inner_.pwrite(fd, d, n, at));
    }
    SysResult fallocate(int fd, std::int64_t at, std::int64_t n) override {
        return note("fallocate", of(fd), inner_.fallocate(fd, at, n));
    }
    SysResult fsync(int fd) override { return note("fsync", of(fd), inner_.fsync(fd)); }
    SysResult fchmod(int fd, std::uint32_t mode) override {
        return note("fchmod", of(fd), inner_.fchmod(fd, mode));
    }
    SysResult fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
        return note("fchown", of(fd), inner_.fchown(fd, uid, gid));
    }
    SysResult rename(const std::string& from, const std::string& to) override {
        return note("rename", role(from) + " to " + role(to), inner_.rename(from, to));
    }
    SysResult unlink(const std::string& p) override {
        return note("unlink", role(p), inner_.unlink(p));
    }
    SysResult sync_folder(const std::string& p) override {
        return note("sync_folder", role(p), inner_.sync_folder(p));
    }
    SysResult lock(int fd, int wait_ms) override {
        // The hook is emptied before it runs, so a lock taken inside it through this object does
        // not start it again. It runs before the inner lock is tried, so its changes are in place
        // by then.
        if (before_lock) std::exchange(before_lock, nullptr)();
        return note("lock", of(fd), inner_.lock(fd, wait_ms));
    }
    SysResult get_flags(int fd) override { return inner_.get_flags(fd); }
    SysResult set_flags(int fd, long flags) override {
        return note("set_flags", of(fd), inner_.set_flags(fd, flags));
    }
    SysResult remove_xattr(int fd, const std::string& name) override {
        return note("remove_xattr", of(fd), inner_.remove_xattr(fd, name));
    }
    SysResult seek(int fd, std::int64_t offset, bool data) override {
        return inner_.seek(fd, offset, data);
    }
    SysResult truncate(int fd, std::int64_t size) override {
        return note("truncate", of(fd), inner_.truncate(fd, size));
    }
    SysResult stat(const std::string& p, FileStat& out) override {
        return note("stat", role(p), inner_.stat(p, out));
    }

  private:
    // `r` is the result of a call already made, so entries stand in the order the calls finished.
    // Only the last entry is compared: write, write, fsync, write on the copy gives three entries.
    // A failure after a success is a new entry, because its text differs.
    SysResult note(const char* call, const std::string& what, SysResult r) {
        std::string entry = std::string(call) + " " + what + (r.ok() ? "" : " failed");
        if (log_.empty() || log_.back() != entry) log_.push_back(std::move(entry));
        return r;
    }
    // The role is fixed at the open. A descriptor opened on the copy is still logged as "copy"
    // after the copy has been renamed to the file.
    SysResult opened(const std::string& p, SysResult r) {
        if (r.ok()) fds_[static_cast<int>(r.value)] = role(p);
        return r;
    }
    std::string of(int fd) const {
        const auto found = fds_.find(fd);
        return found == fds_.end() ? "other" : found->second;
    }
    // A temporary file of the save: ".NAME.tessaly-" and six letters or digits, beside NAME.
    static bool temporary_of(const std::string& p, const std::string& name) {
        // For "/d/game.sav" the slash is at 2 and the stem is "/d/.game.sav.tessaly-". Without a
        // slash, npos + 1 wraps to 0, so the folder part is empty and the whole name is used.
        const std::size_t slash = name.rfind('/');
        const std::string stem = name.substr(0, slash + 1) + "." + name.substr(slash + 1) +
                                 ".tessaly-";
        // The length is checked first, so the step past the stem below stays inside `p`.
        return p.size() == stem.size() + 6 && p.compare(0, stem.size(), stem) == 0 &&
               std::all_of(p.begin() + static_cast<long>(stem.size()), p.end(), [](char c) {
                   // Capital letters do not count, so a name ending in them gets the role "other".
                   return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
               });
    }
    // Paths are compared as text, so another spelling of the same file, such as one through a
    // link, is "other". The order matters when the backup suffix is empty: both paths are then
    // equal, and the file's roles win over the backup's.
    std::string role(const std::string& p) const {
        if (p == file_) return "file";
        if (p == backup_) return "backup";
        if (temporary_of(p, file_)) return "copy";
        if (temporary_of(p, backup_)) return "backup copy";
        if (p == file_.substr(0, file_.rfind('/'))) return "folder";
        return "other";
    }

    FileOps& inner_;
    std::string file_;
    std::string backup_;
    std::map<int, std::string> fds_;
    std::vector<std::string> log_;
};

}  // namespace testing_support
