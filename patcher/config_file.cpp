#include "patcher/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
            // O_EXCL: the file is made here or not at all, so that the one
            // removed after a failure is the program's own. It follows no link.
            return O_WRONLY | O_CREAT | O_EXCL | kCommonFlags;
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

// After the read-write open of an existing file at `step`: its descriptor, or
// the narrower accesses when that one was refused.
OpenOutcome after_read_write(FileSystem& fs, const std::string& path, SysResult read_write,
                             Step step) {
    if (read_write.error == 0) return {{static_cast<int>(read_write.value), 0}, std::nullopt};
    if (is_refusal(read_write.error)) return open_narrower(fs, path);
    return {{}, failure_of(step, read_write.error)};
}

// Creates the missing file, closes it and opens it again for reading and writing.
OpenOutcome create_config(FileSystem& fs, const std::string& path) {
    const SysResult made = fs.open(path, Access::kCreate);
    if (made.error == EEXIST) {
        // Nothing could be opened by the name, yet it is taken: another program
        // made the file just now, or it is a link to a file that does not exist.
        // The link is not followed to make a file elsewhere, and it is kept.
        const SysResult read_write = fs.open(path, Access::kReadWrite);
        if (read_write.error == ENOENT) return {{}, failure_of(Step::kCreate, EEXIST)};
        return after_read_write(fs, path, read_write, Step::kOpenReadWrite);
    }
    if (made.error != 0) return {{}, failure_of(Step::kCreate, made.error)};
    const SysResult closed = fs.close(static_cast<int>(made.value));
    if (closed.error != 0) return {{-1, 0, true}, failure_of(Step::kCloseCreated, closed.error)};
    OpenOutcome outcome =
        after_read_write(fs, path, fs.open(path, Access::kReadWrite), Step::kReopenReadWrite);
    outcome.opened.created = true;
    return outcome;
}

OpenOutcome open_config(FileSystem& fs, const std::string& path) {
    const SysResult read_write = fs.open(path, Access::kReadWrite);
    if (read_write.error == ENOENT) return create_config(fs, path);
    return after_read_write(fs, path, read_write, Step::kOpenReadWrite);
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

// What is left when the patch fails or is stopped: the file as it was, or none
// if it was made here.
void undo(FileSystem& fs, const std::string& path, const Opened& opened) {
    if (opened.created) fs.remove(path);
}

// The patch with the signals held.
PatchResult patch_held(FileSystem& fs, SignalHold& signals, const std::string& path,
                                  std::uint8_t count) {
    const OpenOutcome outcome = open_config(fs, path);
    const Opened& opened = outcome.opened;
    if (outcome.failure) {
        undo(fs, path, opened);
        return {outcome.failure};
    }
    // The last step before the byte: a signal that came meanwhile ends the run
    // with nothing written.
    if (const int sig = signals.arrived(); sig != 0) {
        fs.close(opened.fd);
        undo(fs, path, opened);
        return {std::nullopt, sig};
    }
    if (const auto failure = write_count(fs, opened, count)) {
        fs.close(opened.fd);  // the write's failure is the one to report
        undo(fs, path, opened);
        return {failure};
    }
    const SysResult closed = fs.close(opened.fd);
    if (closed.error != 0) {
        undo(fs, path, opened);
        return {failure_of(Step::kClose, closed.error)};
    }
    return {};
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
    const SysResult opened = retry_interrupted(
        [&] { return ::open(path.c_str(), open_flags(access), kNewFileMode); });
    struct stat st {};
    if (access == Access::kCreate && opened.error == 0 &&
        ::fstat(static_cast<int>(opened.value), &st) == 0) {
        made_ = Made{st.st_dev, st.st_ino};
    }
    return opened;
}

SysResult PosixFileSystem::write_byte(int fd, std::uint8_t byte, long offset) {
    return retry_interrupted([&] { return ::pwrite(fd, &byte, 1, offset); });
}

SysResult PosixFileSystem::sync(int fd) {
    return retry_interrupted([&] { return static_cast<long>(::fsync(fd)); });
}

SysResult PosixFileSystem::remove(const std::string& path) {
    // Only the file made here, while the name still holds it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {-1, errno};
    if (!made_ || !S_ISREG(st.st_mode) || st.st_dev != made_->device ||
        st.st_ino != made_->inode) {
        return {-1, ENOENT};
    }
    made_.reset();
    return retry_interrupted([&] { return static_cast<long>(::unlink(path.c_str())); });
}

SysResult PosixFileSystem::close(int fd) {
    // No retry: the descriptor is gone even when close() reports EINTR, and
    // the report then tells that the data may not have reached the disk.
    if (::close(fd) == 0) return {};
    return {-1, errno};
}

PatchResult patch_config(FileSystem& fs, SignalHold& signals, const std::string& path,
                         std::uint8_t count) {
    signals.hold();
    PatchResult result = patch_held(fs, signals, path, count);
    if (const int sig = signals.release(); sig != 0) result.ended_by = sig;
    return result;
}

}  // namespace brimlow
