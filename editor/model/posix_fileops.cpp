// The file calls every build makes alike through the C library: opening, reading, writing and
// examining. The calls the page's in-memory files answer differently from a kernel's (the
// attributes, the reservation, the lock, the commit of a rename or a sync) are in
// system_fileops.cpp, and in web_fileops.cpp for the page.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/fileops.hpp"

namespace tessaly {

namespace {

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

SysResult PosixFileOps::open_read(const std::string& path) {
    return call_result(::open(path.c_str(), O_RDONLY | kCommon));
}

SysResult PosixFileOps::open_write(const std::string& path) {
    return call_result(::open(path.c_str(), O_WRONLY | kCommon));
}

SysResult PosixFileOps::open_update(const std::string& path) {
    return call_result(::open(path.c_str(), O_RDWR | kCommon));
}

SysResult PosixFileOps::create_new(const std::string& path) {
    return call_result(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kCommon, 0600));
}

SysResult PosixFileOps::close(int fd) {
    return call_result(::close(fd));
}

SysResult PosixFileOps::fstat(int fd, FileStat& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {-1, errno};
    fill(st, out);
    return {};
}

SysResult PosixFileOps::pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    return call_result(::pread(fd, buffer, size, static_cast<off_t>(offset)));
}

SysResult PosixFileOps::write(int fd, const void* data, std::size_t size) {
    return call_result(::write(fd, data, size));
}

SysResult PosixFileOps::pwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
    return call_result(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}

SysResult PosixFileOps::fchmod(int fd, std::uint32_t mode) {
    return call_result(::fchmod(fd, static_cast<mode_t>(mode)));
}

SysResult PosixFileOps::fchown(int fd, std::uint32_t uid, std::uint32_t gid) {
    return call_result(::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)));
}

SysResult PosixFileOps::unlink(const std::string& path) {
    return call_result(::unlink(path.c_str()));
}

SysResult PosixFileOps::truncate(int fd, std::int64_t size) {
    return call_result(::ftruncate(fd, static_cast<off_t>(size)));
}

SysResult PosixFileOps::stat(const std::string& path, FileStat& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {-1, errno};
    fill(st, out);
    return {};
}

}  // namespace tessaly
