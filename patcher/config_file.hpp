#pragma once

// Opening "config.pin" and writing the ball-count byte into it.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "patcher/faults.hpp"

namespace brimlow {

// Where the game keeps the ball count.
constexpr long kBallCountOffset = 11;

// How the file is opened. None of them truncates; kCreate makes a missing file
// with ordinary attributes and refuses (EEXIST) when the name is taken, also by a
// link that leads to no file: it is never followed to make a file elsewhere.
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
    // Removes the file that kCreate made at `path`.
    virtual SysResult remove(const std::string& path) = 0;
};

// The real calls: open(2), pwrite(2), fsync(2), close(2), unlink(2). The file
// kCreate made is known by its device and inode, and remove() unlinks the name
// only while it still holds that very file: never a link or another file that
// was put in its place meanwhile.
class PosixFileSystem final : public FileSystem {
  public:
    SysResult open(const std::string& path, Access access) override;
    SysResult write_byte(int fd, std::uint8_t byte, long offset) override;
    SysResult sync(int fd) override;
    SysResult close(int fd) override;
    SysResult remove(const std::string& path) override;

  private:
    struct Made {
        dev_t device;
        ino_t inode;
    };
    std::optional<Made> made_;
};

// The signals that would end the program, held while the patch works on the
// file, so that none ends it between the creation of the file and the byte on
// the disk.
class SignalHold {
  public:
    virtual ~SignalHold() = default;
    virtual void hold() = 0;
    // A signal that ends the program came since hold() (0: none). One the
    // program ignores does not count. It is left for release().
    virtual int arrived() = 0;
    // Ends the hold: the first signal that came meanwhile, taken (0: none).
    virtual int release() = 0;
};

struct PatchResult {
    std::optional<Failure> failure;
    // A signal that came during the patch (0: none); the program ends by it.
    int ended_by = 0;
    bool operator==(const PatchResult&) const = default;
};

// Opens `path` (read-write; created when missing; else write-only, then
// read-only), writes `count` at kBallCountOffset, zero-filling a shorter file,
// flushes it to disk and closes it, with the ending signals held throughout.
// No failure on success, else the first one; a file it created is then removed
// again. A signal that came before the write stops the patch there, as a
// failure would (nothing is written, a file it created is removed); one that
// came later lets it finish. Either way it is in `ended_by`.
PatchResult patch_config(FileSystem& fs, SignalHold& signals, const std::string& path,
                         std::uint8_t count);

}  // namespace brimlow
