// The file calls that a kernel's file systems answer: the name resolved, extended attributes,
// the attribute flags, the reservation, the lock, the holes, the sync and the rename
// (web_fileops.cpp has the page's).

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/fileops.hpp"

namespace tessaly {

static_assert(kKeptAttributeFlags == (FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL |
                                      FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL |
                                      FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                                      FS_DAX_FL),
              "the flags a save keeps are the kernel's");

SysResult PosixFileOps::resolve(const std::string& path, std::string& out) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return {-1, errno};
    out = real.get();
    return {};
}

SysResult PosixFileOps::has_xattrs(int fd) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return {-1, errno};
    return {size > 0 ? 1 : 0, 0};
}

SysResult PosixFileOps::fallocate(int fd, std::int64_t offset, std::int64_t length) {
    // fallocate itself: posix_fallocate makes up for a file system without it by writing into
    // the file, which is what the reservation must come before.
    return call_result(::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                                   static_cast<off_t>(length)));
}

SysResult PosixFileOps::fsync(int fd) {
    return call_result(::fsync(fd));
}

SysResult PosixFileOps::lock(int fd, bool exclusive) {
    // An open file description's lock: two opens in one process exclude each other too, and
    // no other lock of the process is released by closing another descriptor of the file.
    struct flock range {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;  // from the start, l_len 0: the whole file
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return {};
    return {-1, errno == EACCES ? EAGAIN : errno};
}

SysResult PosixFileOps::rename(const std::string& from, const std::string& to) {
    return call_result(::rename(from.c_str(), to.c_str()));
}

SysResult PosixFileOps::sync_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    const SysResult synced = call_result(::fsync(fd));
    ::close(fd);
    return synced;
}

SysResult PosixFileOps::get_flags(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return {-1, errno};
    return {flags, 0};
}

SysResult PosixFileOps::set_flags(int fd, long flags) {
    int value = static_cast<int>(flags);
    return call_result(::ioctl(fd, FS_IOC_SETFLAGS, &value));
}

SysResult PosixFileOps::remove_xattr(int fd, const std::string& name) {
    return call_result(::fremovexattr(fd, name.c_str()));
}

SysResult PosixFileOps::seek(int fd, std::int64_t offset, bool data) {
    return call_result(::lseek(fd, static_cast<off_t>(offset), data ? SEEK_DATA : SEEK_HOLE));
}

}  // namespace tessaly
