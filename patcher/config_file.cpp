#include "patcher/config_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brimlow {
namespace {

// O_NONBLOCK keeps a FIFO or a device named "config.pin" from hanging the
// program in open(); it changes nothing for a regular file.
constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kNewFileMode = 0666;  // less the umask: ordinary attributes

int open_flags(Access access) {
    switch (access) {
        case Access::kReadWrite:
            return O_RDWR | kCommonFlags;
        case Access::kWriteOnly:
            return O_WRONLY | kCommonFlags;
        case Access::kReadOnly:
            return O_RDONLY | kCommonFlags;
        case Access::kCreate:
            return O_WRONLY | O_CREAT | kCommonFlags;
    }
    return O_RDONLY | kCommonFlags;
}

// Reasons that mean "this access is refused", after which a narrower one is tried.
bool is_refusal(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY || err == EISDIR ||
           err == EAGAIN || err == EWOULDBLOCK || err == EBUSY;
}

Failure failure_of(Step step, int err) {
    return {fault_for_errno(step, err), step};
}

// An open descriptor; `write_refusal` is set when it is open for reading only,
// and holds the reason the system gave for refusing write access; `created`
// when the file did not exist before.
struct Opened {
    int fd = -1;
    int write_refusal = 0;
    bool created = false;
};

struct OpenOutcome {
    Opened opened;
    std::optional<Failure> failure;
};

OpenOutcome open_narrower(FileSystem& fs, const std::string& path) {
    const SysResult write_only = fs.open(path, Access::kWriteOnly);
    if (write_only.error == 0) return {{static_cast<int>(write_only.value), 0}, std::nullopt};
    if (!is_refusal(write_only.error))
        return {{}, failure_of(Step::kOpenWriteOnly, write_only.error)};
    const SysResult read_only = fs.open(path, Access::kReadOnly);
    if (read_only.error != 0) return {{}, failure_of(Step::kOpenReadOnly, read_only.error)};
    return {{static_cast<int>(read_only.value), write_only.error}, std::nullopt};
}

OpenOutcome open_config(FileSystem& fs, const std::string& path) {
    SysResult read_write = fs.open(path, Access::kReadWrite);
    Step step = Step::kOpenReadWrite;
    if (read_write.error == ENOENT) {
        const SysResult created = fs.open(path, Access::kCreate);
        if (created.error != 0) return {{}, failure_of(Step::kCreate, created.error)};
        const SysResult closed = fs.close(static_cast<int>(created.value));
        if (closed.error != 0) {
            return {{-1, 0, true}, failure_of(Step::kCloseCreated, closed.error)};
        }
        read_write = fs.open(path, Access::kReadWrite);
        step = Step::kReopenReadWrite;
    }
    const bool created = step == Step::kReopenReadWrite;
    if (read_write.error == 0) {
        return {{static_cast<int>(read_write.value), 0, created}, std::nullopt};
    }
    OpenOutcome outcome = is_refusal(read_write.error)
                              ? open_narrower(fs, path)
                              : OpenOutcome{{}, failure_of(step, read_write.error)};
    outcome.opened.created = created;
    return outcome;
}

std::optional<Failure> write_count(FileSystem& fs, const Opened& opened, std::uint8_t count) {
    // A descriptor open for reading only cannot take the byte: the write is
    // refused for the reason write access was refused at the open.
    if (opened.write_refusal != 0) return failure_of(Step::kWrite, opened.write_refusal);
    const SysResult written = fs.write_byte(opened.fd, count, kBallCountOffset);
    if (written.error != 0) return failure_of(Step::kWrite, written.error);
    if (written.value != 1) return Failure{Fault::kDiskFull, Step::kWrite};
    // The count is written only once it is on the disk.
    const SysResult synced = fs.sync(opened.fd);
    if (synced.error != 0) return failure_of(Step::kSync, synced.error);
    return std::nullopt;
}

// What is left when the patch fails: the file as it was, or none if it was made here.
std::optional<Failure> undo(FileSystem& fs, const std::string& path, const Opened& opened,
                            const Failure& failure) {
    if (opened.created) fs.remove(path);
    return failure;
}

template <typename Call>
SysResult retry_interrupted(Call call) {
    for (;;) {
        const long value = call();
        if (value >= 0) return {value, 0};
        if (errno != EINTR) return {value, errno};
    }
}

}  // namespace

SysResult PosixFileSystem::open(const std::string& path, Access access) {
    return retry_interrupted(
        [&] { return ::open(path.c_str(), open_flags(access), kNewFileMode); });
}

SysResult PosixFileSystem::write_byte(int fd, std::uint8_t byte, long offset) {
    return retry_interrupted([&] { return ::pwrite(fd, &byte, 1, offset); });
}

SysResult PosixFileSystem::sync(int fd) {
    return retry_interrupted([&] { return static_cast<long>(::fsync(fd)); });
}

SysResult PosixFileSystem::remove(const std::string& path) {
    return retry_interrupted([&] { return static_cast<long>(::unlink(path.c_str())); });
}

SysResult PosixFileSystem::close(int fd) {
    // No retry: the descriptor is gone even when close() reports EINTR, and
    // the report then tells that the data may not have reached the disk.
    if (::close(fd) == 0) return {};
    return {-1, errno};
}

std::optional<Failure> patch_config(FileSystem& fs, const std::string& path, std::uint8_t count) {
    const OpenOutcome outcome = open_config(fs, path);
    if (outcome.failure) return undo(fs, path, outcome.opened, *outcome.failure);
    if (const auto failure = write_count(fs, outcome.opened, count)) {
        fs.close(outcome.opened.fd);  // the write's failure is the one to report
        return undo(fs, path, outcome.opened, *failure);
    }
    const SysResult closed = fs.close(outcome.opened.fd);
    if (closed.error != 0)
        return undo(fs, path, outcome.opened, failure_of(Step::kClose, closed.error));
    return std::nullopt;
}

}  // namespace brimlow
