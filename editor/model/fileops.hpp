#pragma once

// The file system calls the load and the save make, behind an interface, so that a test can
// make any one of them fail and check what the tables and the file hold afterwards.
// PosixFileOps is the real thing.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly {

// A call's outcome: `error` is the errno value, 0 on success; `value` is what the call
// returned (a descriptor, a byte count).
struct SysResult {
    long value = 0;
    int error = 0;
    bool ok() const { return error == 0; }
};

// The outcome of a system call that returned `value`, with errno where the value is negative.
inline SysResult call_result(long value) {
    if (value < 0) return {value, errno};
    return {value, 0};
}

// What the load and the save need to know of a file.
struct FileStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;  // type and permission bits, as st_mode
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    bool regular() const;
    bool directory() const;
};

// The attribute flags (as chattr sets them) that a save's new copy is given as the file has
// them: those a user sets that a regular file may have, but for the immutable and append-only
// ones, which no save gets past. They are the Linux kernel's values (FS_SECRM_FL,
// FS_UNRM_FL, FS_COMPR_FL, FS_SYNC_FL, FS_NODUMP_FL, FS_NOATIME_FL, FS_NOCOMP_FL,
// FS_JOURNAL_DATA_FL, FS_NOTAIL_FL, FS_NOCOW_FL, FS_DAX_FL), part of its interface to
// programs; system_fileops.cpp checks them against its headers.
inline constexpr long kKeptAttributeFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x400 |
                                            0x4000 | 0x8000 | 0x800000 | 0x2000000;

class FileOps {
  public:
    virtual ~FileOps() = default;
    // The name with every symbolic link resolved, in `out`.
    virtual SysResult resolve(const std::string& path, std::string& out) = 0;
    // An existing file, for reading only.
    virtual SysResult open_read(const std::string& path) = 0;
    // An existing file, for writing only; never created, never truncated. The load opens the
    // file so, and closes it again, to learn whether a save could open it.
    virtual SysResult open_write(const std::string& path) = 0;
    // An existing file, for reading and writing; never created, never truncated.
    virtual SysResult open_update(const std::string& path) = 0;
    // A new file that must not exist yet, for writing, mode 0600.
    virtual SysResult create_new(const std::string& path) = 0;
    virtual SysResult close(int fd) = 0;
    virtual SysResult fstat(int fd, FileStat& out) = 0;
    // value: 1 when the file carries extended attributes (ACLs among them), else 0.
    virtual SysResult has_xattrs(int fd) = 0;
    virtual SysResult pread(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
    virtual SysResult write(int fd, const void* data, std::size_t size) = 0;
    virtual SysResult pwrite(int fd, const void* data, std::size_t size, std::int64_t offset) = 0;
    // Reserves the blocks of a byte range without changing the file's length or bytes.
    virtual SysResult fallocate(int fd, std::int64_t offset, std::int64_t length) = 0;
    virtual SysResult fsync(int fd) = 0;
    // A lock on the whole file, shared or exclusive, taken without waiting: EAGAIN while
    // another open of the file holds one in the way. It belongs to the open file, not to the
    // process, and goes with its last descriptor, also when the process is killed.
    virtual SysResult lock(int fd, bool exclusive) = 0;
    virtual SysResult fchmod(int fd, std::uint32_t mode) = 0;
    virtual SysResult fchown(int fd, std::uint32_t uid, std::uint32_t gid) = 0;
    virtual SysResult rename(const std::string& from, const std::string& to) = 0;
    virtual SysResult unlink(const std::string& path) = 0;
    // Flushes a folder's entries (a rename in it) to disk.
    virtual SysResult sync_folder(const std::string& path) = 0;
    // The file's attribute flags (as `lsattr` shows them), in value; ENOTTY or EOPNOTSUPP
    // where the file system has none.
    virtual SysResult get_flags(int fd) = 0;
    virtual SysResult set_flags(int fd, long flags) = 0;
    // ENODATA when the file has no such attribute.
    virtual SysResult remove_xattr(int fd, const std::string& name) = 0;
    // value: the first offset at or after `offset` that starts data (`data`) or a hole, as
    // lseek's SEEK_DATA and SEEK_HOLE; ENXIO when no data follows `offset`.
    virtual SysResult seek(int fd, std::int64_t offset, bool data) = 0;
    virtual SysResult truncate(int fd, std::int64_t size) = 0;
    // What a name leads to, every symbolic link followed.
    virtual SysResult stat(const std::string& path, FileStat& out) = 0;
};

class PosixFileOps final : public FileOps {
  public:
    SysResult resolve(const std::string& path, std::string& out) override;
    SysResult open_read(const std::string& path) override;
    SysResult open_write(const std::string& path) override;
    SysResult open_update(const std::string& path) override;
    SysResult create_new(const std::string& path) override;
    SysResult close(int fd) override;
    SysResult fstat(int fd, FileStat& out) override;
    SysResult has_xattrs(int fd) override;
    SysResult pread(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
    SysResult write(int fd, const void* data, std::size_t size) override;
    SysResult pwrite(int fd, const void* data, std::size_t size, std::int64_t offset) override;
    SysResult fallocate(int fd, std::int64_t offset, std::int64_t length) override;
    SysResult fsync(int fd) override;
    SysResult lock(int fd, bool exclusive) override;
    SysResult fchmod(int fd, std::uint32_t mode) override;
    SysResult fchown(int fd, std::uint32_t uid, std::uint32_t gid) override;
    SysResult rename(const std::string& from, const std::string& to) override;
    SysResult unlink(const std::string& path) override;
    SysResult sync_folder(const std::string& path) override;
    SysResult get_flags(int fd) override;
    SysResult set_flags(int fd, long flags) override;
    SysResult remove_xattr(int fd, const std::string& name) override;
    SysResult seek(int fd, std::int64_t offset, bool data) override;
    SysResult truncate(int fd, std::int64_t size) override;
    SysResult stat(const std::string& path, FileStat& out) override;
};

}  // namespace tessaly
