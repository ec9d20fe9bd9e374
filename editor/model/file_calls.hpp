#pragma once

// The loops around the file calls that the save and its journal make: a call interrupted
// before it did anything is made again, and a read or a write that moved fewer bytes than
// asked goes on with the rest.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "model/fileops.hpp"

namespace tessaly {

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

}  // namespace tessaly
