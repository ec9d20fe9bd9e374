#pragma once

// The loops around the file calls that the save and its journal make: a call interrupted
// before it did anything is made again, a read or a write that moved fewer bytes than asked
// goes on with the rest, and a lock another holds is asked for again until a deadline.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "model/fileops.hpp"

namespace tessaly {

// How often the removal of a file is tried before the error is taken as it is.
inline constexpr int kUnlinkAttempts = 3;

// The folder a path names a file in: "." for a bare name.
inline std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

template <typename Call>
SysResult again(Call call) {
    for (;;) {
        const SysResult r = call();
        if (r.error != EINTR) return r;
    }
}

// Reads `size` bytes at `offset`; value: the bytes read, fewer only at the end of the file.
inline SysResult read_at(FileOps& ops, int fd, std::uint8_t* into, std::size_t size,
                         std::int64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const SysResult r = again([&] {
            return ops.pread(fd, into + got, size - got, offset + static_cast<std::int64_t>(got));
        });
        if (!r.ok()) return r;
        if (r.value == 0) break;
        got += static_cast<std::size_t>(r.value);
    }
    return {static_cast<long>(got), 0};
}

// Writes all of `data`, at `offset` or, without one, at the descriptor's position; `done`
// counts the bytes the system took, also when it then fails. A write that takes nothing is
// a full disk.
inline SysResult write_at(FileOps& ops, int fd, std::span<const std::uint8_t> data,
                          std::optional<std::int64_t> offset, std::size_t& done) {
    done = 0;
    while (done < data.size()) {
        const std::uint8_t* from = data.data() + done;
        const std::size_t left = data.size() - done;
        const SysResult r = again([&] {
            return offset ? ops.pwrite(fd, from, left, *offset + static_cast<std::int64_t>(done))
                          : ops.write(fd, from, left);
        });
        if (!r.ok()) return r;
        if (r.value == 0) return {-1, ENOSPC};
        done += static_cast<std::size_t>(r.value);
    }
    return {};
}

inline SysResult write_all(FileOps& ops, int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    return write_at(ops, fd, data, std::nullopt, done);
}

// How often a lock another holds is asked for again.
inline constexpr std::chrono::milliseconds kLockRetry{10};

// The lock on the whole file, taken as soon as no other open of the file holds one in the
// way, within `patience`: EAGAIN when another still held it then. Asked for again and again
// rather than waited for with F_OFD_SETLKW: a wait with a deadline would need a timer's
// signal, and the program's signals are its own.
inline SysResult lock_within(FileOps& ops, int fd, bool exclusive,
                             std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const SysResult r = again([&] { return ops.lock(fd, exclusive); });
        if (r.error != EAGAIN || std::chrono::steady_clock::now() >= deadline) return r;
        std::this_thread::sleep_for(kLockRetry);
    }
}

}  // namespace tessaly
