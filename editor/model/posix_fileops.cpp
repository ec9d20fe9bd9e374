#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "model/fileops.hpp"

namespace tessaly {

namespace {

SysResult result_of(long value) {
    if (value < 0) return {value, errno};
    return {value, 0};
}

// O_NONBLOCK: a FIFO put in the file's place must not hang the open; the caller checks that
// it opened a regular file, for which the flag changes nothing.
constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

void fill(const struct stat& st, FileStat& out) {
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.mode = st.st_mode;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    out.links = st.st_nlink;
    out.size = st.st_size;
    out.mtime_sec = st.st_mtim.tv_sec;
    out.mtime_nsec = st.st_mtim.tv_nsec;
}

}  // namespace

bool FileStat::regular() const {
    return S_ISREG(mode);
}

bool FileStat::directory() const {
    return S_ISDIR(mode);
}


SysResult PosixFileOps::resolve(const std::string& path, std::string& out) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return {-1, errno};
    out = real.get();
    return {};
}

SysResult PosixFileOps::open_read(const std::string& path) {
    return result_of(::open(path.c_str(), O_RDONLY | kCommon));
}

SysResult PosixFileOps::open_write(const std::string& path) {
    return result_of(::open(path.c_str(), O_WRONLY | kCommon));
}

SysResult PosixFileOps::open_update(const std::string& path) {
    return result_of(::open(path.c_str(), O_RDWR | kCommon));
}

SysResult PosixFileOps::create_new(const std::string& path) {
    return result_of(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kCommon, 0600));
}

SysResult PosixFileOps::close(int fd) {
    return result_of(::close(fd));
}

SysResult PosixFileOps::fstat(int fd, FileStat& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {-1, errno};
    fill(st, out);
    return {};
}

SysResult PosixFileOps::has_xattrs(int fd) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return {-1, errno};
    return {size > 0 ? 1 : 0, 0};
}

SysResult PosixFileOps::pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    return result_of(::pread(fd, buffer, size, static_cast<off_t>(offset)));
}

SysResult PosixFileOps::write(int fd, const void* data, std::size_t size) {
    return result_of(::write(fd, data, size));
}

SysResult PosixFileOps::pwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
    return result_of(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}

SysResult PosixFileOps::fallocate(int fd, std::int64_t offset, std::int64_t length) {
    // fallocate itself: posix_fallocate makes up for a file system without it by writing into
    // the file, which is what the reservation must come before.
    return result_of(::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                                 static_cast<off_t>(length)));
}

SysResult PosixFileOps::fsync(int fd) {
    return result_of(::fsync(fd));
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

SysResult PosixFileOps::fchmod(int fd, std::uint32_t mode) {
    return result_of(::fchmod(fd, static_cast<mode_t>(mode)));
}

SysResult PosixFileOps::fchown(int fd, std::uint32_t uid, std::uint32_t gid) {
    return result_of(::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)));
}

SysResult PosixFileOps::rename(const std::string& from, const std::string& to) {
    return result_of(::rename(from.c_str(), to.c_str()));
}

SysResult PosixFileOps::unlink(const std::string& path) {
    return result_of(::unlink(path.c_str()));
}

SysResult PosixFileOps::sync_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    const SysResult synced = result_of(::fsync(fd));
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
    return result_of(::ioctl(fd, FS_IOC_SETFLAGS, &value));
}

SysResult PosixFileOps::remove_xattr(int fd, const std::string& name) {
    return result_of(::fremovexattr(fd, name.c_str()));
}

SysResult PosixFileOps::seek(int fd, std::int64_t offset, bool data) {
    return result_of(::lseek(fd, static_cast<off_t>(offset), data ? SEEK_DATA : SEEK_HOLE));
}

SysResult PosixFileOps::truncate(int fd, std::int64_t size) {
    return result_of(::ftruncate(fd, static_cast<off_t>(size)));
}

SysResult PosixFileOps::stat(const std::string& path, FileStat& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {-1, errno};
    fill(st, out);
    return {};
}

}  // namespace tessaly
