#include "patcher/web_file_system.hpp"

#include <emscripten.h>

#include <cerrno>

namespace brimlow {
namespace {

// -1 when the user has no file.
EM_JS(int, web_file_size, (), {
    const file = Module.brimlowPage.file();
    return file ? file.length : -1;
});
EM_JS(void, web_file_bytes, (std::uint8_t* buffer), {
    HEAPU8.set(Module.brimlowPage.file(), buffer);
});
// 0 once the page has the bytes, else the errno of its refusal.
EM_ASYNC_JS(int, web_offer, (const std::uint8_t* data, int size), {
    return await Module.brimlowPage.offer(HEAPU8.slice(data, data + size));
});

bool writes(Access access) {
    return access != Access::kReadOnly;
}

}  // namespace

std::optional<Bytes> file_from_page() {
    const int size = web_file_size();
    if (size < 0) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(size));
    web_file_bytes(bytes.data());
    return bytes;
}

SysResult PageFileSystem::open(const std::string& path, Access access) {
    // The folder holds no other name, and may take no other.
    if (path != name_) return {-1, access == Access::kCreate ? EACCES : ENOENT};
    if (access == Access::kCreate) {
        if (contents_) return {-1, EEXIST};
        contents_.emplace();
    } else if (!contents_) {
        return {-1, ENOENT};
    }
    open_[next_fd_] = access;
    return {next_fd_++, 0};
}

SysResult PageFileSystem::write_byte(int fd, std::uint8_t byte, long offset) {
    const auto found = open_.find(fd);
    if (found == open_.end() || !writes(found->second) || !contents_) return {-1, EBADF};
    if (offset < 0) return {-1, EINVAL};
    const auto at = static_cast<std::size_t>(offset);
    // A shorter file is extended with zero bytes up to the one written.
    if (contents_->size() <= at) contents_->resize(at + 1, 0);
    (*contents_)[at] = byte;
    return {1, 0};
}

SysResult PageFileSystem::sync(int fd) {
    const auto found = open_.find(fd);
    if (found == open_.end() || !contents_) return {-1, EBADF};
    if (!writes(found->second)) return {};
    const int refused = web_offer(contents_->data(), static_cast<int>(contents_->size()));
    if (refused != 0) return {-1, refused};
    return {};
}

SysResult PageFileSystem::close(int fd) {
    if (open_.erase(fd) == 0) return {-1, EBADF};
    return {};
}

SysResult PageFileSystem::remove(const std::string& path) {
    if (path != name_ || !contents_) return {-1, ENOENT};
    contents_.reset();
    return {};
}

}  // namespace brimlow
