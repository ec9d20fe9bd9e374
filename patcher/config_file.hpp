#pragma once

// Opening "config.pin" and writing the ball-count byte into it.

#include <cstdint>
#include <optional>
#include <string>

#include "patcher/faults.hpp"

namespace brimlow {

// Where the game keeps the ball count.
constexpr long kBallCountOffset = 11;

// How the file is opened. None of them truncates; kCreate makes a missing file
// with ordinary attributes and leaves an existing one as it is.
enum class Access { kReadWrite, kWriteOnly, kReadOnly, kCreate };

// A system call's outcome: `error` is the errno value, 0 on success.
struct SysResult {
    long value = 0;
    int error = 0;
};

// The file calls the patch needs, so that every reason the system can give is
// reachable from a test.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual SysResult open(const std::string& path, Access access) = 0;  // value: descriptor
    virtual SysResult write_byte(int fd, std::uint8_t byte,
                                 long offset) = 0;  // value: bytes written
    // Waits until the file's data is on the disk.
    virtual SysResult sync(int fd) = 0;
    virtual SysResult close(int fd) = 0;
    virtual SysResult remove(const std::string& path) = 0;
};

// The real calls: open(2), pwrite(2), fsync(2), close(2), unlink(2).
class PosixFileSystem final : public FileSystem {
  public:
    SysResult open(const std::string& path, Access access) override;
    SysResult write_byte(int fd, std::uint8_t byte, long offset) override;
    SysResult sync(int fd) override;
    SysResult close(int fd) override;
    SysResult remove(const std::string& path) override;
};

// Opens `path` (read-write; created when missing; else write-only, then
// read-only), writes `count` at kBallCountOffset, zero-filling a shorter file,
// flushes it to disk and closes it. Nothing on success, else the first failure;
// a file it created is then removed again.
std::optional<Failure> patch_config(FileSystem& fs, const std::string& path, std::uint8_t count);

}  // namespace brimlow
