// Standard output held and written in large pieces, and writing a descriptor fully: shared by
// every terminal edge.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/terminal.hpp"

namespace tessaly {

std::optional<std::string> HeldOutput::untold_failure() {
    if (error_ == 0 || told_) return std::nullopt;
    told_ = true;
    return std::string(std::strerror(error_));
}

int write_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? EIO : errno;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace tessaly
