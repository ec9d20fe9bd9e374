// The file calls that the page's in-memory files answer in their own way. The file the user
// chose is a copy held in memory; the page writes it back, or offers it as a download, when
// the save commits it: the rename of the finished copy over it, or the sync of the file after
// the writes into it. Nothing else in the page can touch the copy meanwhile, so it has no
// attributes to keep, no blocks to reserve and no lock to take: the save goes by rename
// wherever the file's size allows, as it does on a file system without attributes. Before the
// save looks at the file, the page brings the copy up to date with the file the user chose,
// so that a file changed since it was opened is seen as changed here too.

#include <emscripten.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "model/fileops.hpp"

namespace tessaly {

namespace {

// The page's side (web/page.js): 0, or the errno of a commit that the browser refused.
EM_ASYNC_JS(void, web_refresh, (const char* path), {
    await Module.tessalyPage.refresh(UTF8ToString(path));
});
EM_ASYNC_JS(int, web_place, (const char* from, const char* to), {
    return await Module.tessalyPage.place(UTF8ToString(from), UTF8ToString(to));
});
EM_ASYNC_JS(int, web_sync, (int fd), {
    return await Module.tessalyPage.sync(fd);
});

}  // namespace

SysResult PosixFileOps::resolve(const std::string& path, std::string& out) {
    web_refresh(path.c_str());
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return {-1, errno};
    out = real.get();
    return {};
}

SysResult PosixFileOps::has_xattrs(int fd) {
    (void)fd;
    return {0, 0};
}

SysResult PosixFileOps::fallocate(int fd, std::int64_t offset, std::int64_t length) {
    (void)fd, (void)offset, (void)length;
    return {-1, EOPNOTSUPP};
}

SysResult PosixFileOps::fsync(int fd) {
    if (const int refused = web_sync(fd); refused != 0) return {-1, refused};
    return call_result(::fsync(fd));
}

SysResult PosixFileOps::lock(int fd, bool exclusive) {
    (void)fd, (void)exclusive;
    return {};
}

SysResult PosixFileOps::rename(const std::string& from, const std::string& to) {
    // The commit first: the copy in memory follows only once the page has made it.
    if (const int refused = web_place(from.c_str(), to.c_str()); refused != 0) {
        return {-1, refused};
    }
    return call_result(::rename(from.c_str(), to.c_str()));
}

SysResult PosixFileOps::sync_folder(const std::string& path) {
    (void)path;
    return {};
}

// The page's files keep no attribute flags and no extended attributes, and have no holes:
// each is one run of data to its end.
SysResult PosixFileOps::get_flags(int fd) {
    (void)fd;
    return {-1, ENOTTY};
}

SysResult PosixFileOps::set_flags(int fd, long flags) {
    (void)fd, (void)flags;
    return {-1, ENOTTY};
}

SysResult PosixFileOps::remove_xattr(int fd, const std::string& name) {
    (void)fd, (void)name;
    return {-1, ENOTSUP};
}

SysResult PosixFileOps::seek(int fd, std::int64_t offset, bool data) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {-1, errno};
    if (offset >= static_cast<std::int64_t>(st.st_size)) return {-1, ENXIO};
    return {static_cast<long>(data ? offset : static_cast<std::int64_t>(st.st_size)), 0};
}

}  // namespace tessaly
