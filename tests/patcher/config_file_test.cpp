/*
 * Tests how patch_config puts one byte into a file, mainly by comparing the exact order of its
 * system calls. A scripted file system and scripted signals answer the calls and log them in one
 * list, so a case is a set of errors plus the calls and the result they must lead to. The tables
 * cover the opening sequence with its fallbacks, the write, flush and close, the removal of a
 * newly made file, and signals that come in between. After them, one test runs the removal on the
 * real file system and another checks the report texts.
 */
#include "patcher/config_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <vector>

#include "printers.hpp"
#include "support/temp_dir.hpp"

namespace brimlow {
namespace {

// Answers each call from a script and records it. An access with no scripted
// errors left opens fine.
class ScriptedFileSystem final : public FileSystem {
  public:
    // Errors wait in one queue per access and leave it in order: {ENOENT, ENFILE} for kReadWrite
    // fails the first open and the reopening, and a third open would succeed.
    std::map<Access, std::deque<int>> open_errors;
    SysResult write_result{1, 0};
    int sync_error = 0;
    // Each close takes the next entry. An entry of 0 means no error although the value returned is
    // still -1, so the patch has to judge a close by its error for {0, EIO} to fail only at the
    // second one.
    std::deque<int> close_errors;
    std::vector<std::string> calls;

    SysResult open(const std::string& path, Access access) override {
        calls.push_back(std::string(kNames[static_cast<int>(access)]) + " " + path);
        auto& errors = open_errors[access];
        if (errors.empty()) return {next_fd_++, 0};
        const int err = errors.front();
        errors.pop_front();
        return {-1, err};
    }
    // Logged as descriptor, byte and offset: "write 3 5 at 11" puts the value 5 at offset 11
    // through descriptor 3.
    SysResult write_byte(int fd, std::uint8_t byte, long offset) override {
        calls.push_back("write " + std::to_string(fd) + " " + std::to_string(byte) + " at " +
                        std::to_string(offset));
        return write_result;
    }
    SysResult sync(int fd) override {
        calls.push_back("sync " + std::to_string(fd));
        return {sync_error == 0 ? 0 : -1, sync_error};
    }
    SysResult remove(const std::string& path) override {
        calls.push_back("remove " + path);
        return {};
    }
    SysResult close(int fd) override {
        calls.push_back("close " + std::to_string(fd));
        if (close_errors.empty()) return {};
        const int err = close_errors.front();
        close_errors.pop_front();
        return {-1, err};
    }

  private:
    // Indexed by the number of the Access value, so the order here must follow the enumeration.
    static constexpr const char* kNames[] = {"read-write", "write-only", "read-only", "create"};
    // Numbers are not reused after a close: a created file gets 3 and its reopening 4, so the log
    // shows which open a write went to.
    int next_fd_ = 3;
};

// No signal ever comes.
class NoSignals final : public SignalHold {
  public:
    void hold() override {}
    int arrived() override { return 0; }
    int release() override { return 0; }
};

std::optional<Failure> patch_failure(FileSystem& fs, const std::string& path, std::uint8_t count) {
    NoSignals signals;
    const PatchResult result = patch_config(fs, signals, path, count);
    EXPECT_EQ(result.ended_by, 0);
    return result.failure;
}

struct PatchCase {
    std::string name;
    std::map<Access, std::deque<int>> open_errors;
    SysResult write_result;
    std::deque<int> close_errors;
    std::optional<Failure> failure;
    std::vector<std::string> calls;
};

// The same error can mean different faults at different steps: ENOSPC is kTooManyFiles at the
// creation but kDiskFull at the write or the close. A write result of {0, 0}, no byte written and
// no error, counts as kDiskFull too.
TEST(PatchConfig, OpeningSequenceAndTheSystemsReasons) {
    using A = Access;
    const SysResult ok{1, 0};
    // The first open's error picks the path. EACCES, EROFS, ETXTBSY and EISDIR lead on to
    // write-only and, if that is refused the same way, to read-only; a file that opens read-only
    // is closed without a write call, yet the failure is reported at Step::kWrite. ENOENT leads to
    // the creation, after which the new file is closed and opened again. The other errors here,
    // such as EMFILE or ENXIO, end the patch at once. EEXIST from the creation gives one more
    // read-write open, whose ENOENT is reported as kPathFileAccess at kCreate.
    const PatchCase cases[] = {
        {"existing file",
         {},
         ok,
         {},
         std::nullopt,
         {"read-write f", "write 3 5 at 11", "sync 3", "close 3"}},
        {"missing file is created, closed and opened again",
         {{A::kReadWrite, {ENOENT}}},
         ok,
         {},
         std::nullopt,
         {"read-write f", "create f", "close 3", "read-write f", "write 4 5 at 11", "sync 4",
          "close 4"}},
        {"write-only when read-write is refused",
         {{A::kReadWrite, {EACCES}}},
         ok,
         {},
         std::nullopt,
         {"read-write f", "write-only f", "write 3 5 at 11", "sync 3", "close 3"}},
        {"read-only file: the write is refused",
         {{A::kReadWrite, {EACCES}}, {A::kWriteOnly, {EACCES}}},
         ok,
         {},
         Failure{Fault::kPathFileAccess, Step::kWrite},
         {"read-write f", "write-only f", "read-only f", "close 3"}},
        {"write-protected disk",
         {{A::kReadWrite, {EROFS}}, {A::kWriteOnly, {EROFS}}},
         ok,
         {},
         Failure{Fault::kPermissionDenied, Step::kWrite},
         {"read-write f", "write-only f", "read-only f", "close 3"}},
        {"file held by a running program",
         {{A::kReadWrite, {ETXTBSY}}, {A::kWriteOnly, {ETXTBSY}}},
         ok,
         {},
         Failure{Fault::kPermissionDenied, Step::kWrite},
         {"read-write f", "write-only f", "read-only f", "close 3"}},
        {"directory",
         {{A::kReadWrite, {EISDIR}}, {A::kWriteOnly, {EISDIR}}},
         ok,
         {},
         Failure{Fault::kPathFileAccess, Step::kWrite},
         {"read-write f", "write-only f", "read-only f", "close 3"}},
        {"every access refused",
         {{A::kReadWrite, {EACCES}}, {A::kWriteOnly, {EACCES}}, {A::kReadOnly, {EACCES}}},
         ok,
         {},
         Failure{Fault::kPathFileAccess, Step::kOpenReadOnly},
         {"read-write f", "write-only f", "read-only f"}},
        {"write-only fails otherwise",
         {{A::kReadWrite, {EACCES}}, {A::kWriteOnly, {EIO}}},
         ok,
         {},
         Failure{Fault::kDeviceIoError, Step::kOpenWriteOnly},
         {"read-write f", "write-only f"}},
        {"folder gone",
         {{A::kReadWrite, {ENOENT}}, {A::kCreate, {ENOENT}}},
         ok,
         {},
         Failure{Fault::kPathNotFound, Step::kCreate},
         {"read-write f", "create f"}},
        {"a link to no file is neither followed nor removed",
         {{A::kReadWrite, {ENOENT, ENOENT}}, {A::kCreate, {EEXIST}}},
         ok,
         {},
         Failure{Fault::kPathFileAccess, Step::kCreate},
         {"read-write f", "create f", "read-write f"}},
        {"another program made the file meanwhile: it is not removed",
         {{A::kReadWrite, {ENOENT}}, {A::kCreate, {EEXIST}}},
         {-1, EIO},
         {},
         Failure{Fault::kDeviceIoError, Step::kWrite},
         {"read-write f", "create f", "read-write f", "write 3 5 at 11", "close 3"}},
        {"no room for a new entry",
         {{A::kReadWrite, {ENOENT}}, {A::kCreate, {ENOSPC}}},
         ok,
         {},
         Failure{Fault::kTooManyFiles, Step::kCreate},
         {"read-write f", "create f"}},
        {"no descriptor left",
         {{A::kReadWrite, {EMFILE}}},
         ok,
         {},
         Failure{Fault::kTooManyFiles, Step::kOpenReadWrite},
         {"read-write f"}},
        {"closing the new file fails",
         {{A::kReadWrite, {ENOENT}}},
         ok,
         {EIO},
         Failure{Fault::kDeviceIoError, Step::kCloseCreated},
         {"read-write f", "create f", "close 3", "remove f"}},
        {"reopening the new file fails",
         {{A::kReadWrite, {ENOENT, ENFILE}}},
         ok,
         {},
         Failure{Fault::kTooManyFiles, Step::kReopenReadWrite},
         {"read-write f", "create f", "close 3", "read-write f", "remove f"}},
        {"drive not ready",
         {{A::kReadWrite, {ENXIO}}},
         ok,
         {},
         Failure{Fault::kDiskNotReady, Step::kOpenReadWrite},
         {"read-write f"}},
        {"medium not recognised",
         {{A::kReadWrite, {EMEDIUMTYPE}}},
         ok,
         {},
         Failure{Fault::kDiskMediaError, Step::kOpenReadWrite},
         {"read-write f"}},
        {"link loop",
         {{A::kReadWrite, {ELOOP}}},
         ok,
         {},
         Failure{Fault::kPathFileAccess, Step::kOpenReadWrite},
         {"read-write f"}},
        {"no room for the byte",
         {},
         {-1, ENOSPC},
         {},
         Failure{Fault::kDiskFull, Step::kWrite},
         {"read-write f", "write 3 5 at 11", "close 3"}},
        {"quota full on the write",
         {},
         {-1, EDQUOT},
         {},
         Failure{Fault::kDiskFull, Step::kWrite},
         {"read-write f", "write 3 5 at 11", "close 3"}},
        {"short write",
         {},
         {0, 0},
         {},
         Failure{Fault::kDiskFull, Step::kWrite},
         {"read-write f", "write 3 5 at 11", "close 3"}},
        {"disk fault on the write",
         {},
         {-1, EIO},
         {},
         Failure{Fault::kDeviceIoError, Step::kWrite},
         {"read-write f", "write 3 5 at 11", "close 3"}},
        {"not a seekable file",
         {},
         {-1, ESPIPE},
         {},
         Failure{Fault::kPathFileAccess, Step::kWrite},
         {"read-write f", "write 3 5 at 11", "close 3"}},
        {"close after the write fails",
         {},
         ok,
         {EIO},
         Failure{Fault::kDeviceIoError, Step::kClose},
         {"read-write f", "write 3 5 at 11", "sync 3", "close 3"}},
        {"close finds no room",
         {},
         ok,
         {ENOSPC},
         Failure{Fault::kDiskFull, Step::kClose},
         {"read-write f", "write 3 5 at 11", "sync 3", "close 3"}},
    };
    for (const PatchCase& c : cases) {
        ScriptedFileSystem fs;
        fs.open_errors = c.open_errors;
        fs.write_result = c.write_result;
        fs.close_errors = c.close_errors;
        EXPECT_EQ(patch_failure(fs, "f", 5), c.failure) << c.name;
        EXPECT_EQ(fs.calls, c.calls) << c.name;
    }
}

// The byte counts as written once it is on the disk; a file made for it and then not
// written is removed again, while an existing file is never removed.
TEST(PatchConfig, FlushesTheByteAndRemovesOnlyAFileItMade) {
    struct Case {
        std::string name;
        bool missing;
        SysResult write_result;
        int sync_error;
        std::deque<int> close_errors;
        std::optional<Failure> failure;
        std::vector<std::string> calls;
    };
    const SysResult ok{1, 0};
    // The calls that come before the write to a new file. The creation has descriptor 3, which is
    // closed again, so the calls added by after_create work on 4.
    const std::vector<std::string> create = {"read-write f", "create f", "close 3", "read-write f"};
    auto after_create = [&](std::vector<std::string> more) {
        std::vector<std::string> all = create;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // A failed write skips the flush, but the descriptor is closed in each case, and before the
    // removal. Only the cases with missing set end in "remove f". In the last one {0, EIO} lets
    // the close of descriptor 3 pass and fails that of 4.
    const Case cases[] = {
        {"flush fails on the disk",
         false,
         ok,
         EIO,
         {},
         Failure{Fault::kDeviceIoError, Step::kSync},
         {"read-write f", "write 3 5 at 11", "sync 3", "close 3"}},
        {"flush finds no room",
         false,
         ok,
         ENOSPC,
         {},
         Failure{Fault::kDiskFull, Step::kSync},
         {"read-write f", "write 3 5 at 11", "sync 3", "close 3"}},
        {"new file, no room for the byte",
         true,
         {-1, ENOSPC},
         0,
         {},
         Failure{Fault::kDiskFull, Step::kWrite},
         after_create({"write 4 5 at 11", "close 4", "remove f"})},
        {"new file, flush fails",
         true,
         ok,
         EIO,
         {},
         Failure{Fault::kDeviceIoError, Step::kSync},
         after_create({"write 4 5 at 11", "sync 4", "close 4", "remove f"})},
        {"new file, close fails",
         true,
         ok,
         0,
         {0, EIO},
         Failure{Fault::kDeviceIoError, Step::kClose},
         after_create({"write 4 5 at 11", "sync 4", "close 4", "remove f"})},
    };
    for (const Case& c : cases) {
        ScriptedFileSystem fs;
        // One entry only: it fails the first open, and the reopening after the creation finds the
        // queue empty and succeeds.
        if (c.missing) fs.open_errors[Access::kReadWrite] = {ENOENT};
        fs.write_result = c.write_result;
        fs.sync_error = c.sync_error;
        fs.close_errors = c.close_errors;
        EXPECT_EQ(patch_failure(fs, "f", 5), c.failure) << c.name;
        EXPECT_EQ(fs.calls, c.calls) << c.name;
    }
}

// Holds the signals in the record of the calls; one "arrives" with the call named.
class ScriptedSignals final : public SignalHold {
  public:
    // Keeps a reference to the file system's list, so that hold and release stand in order among
    // the file calls; the list must outlive this object.
    ScriptedSignals(std::vector<std::string>& calls, std::string arrives_with)
        : calls_(calls), arrives_with_(std::move(arrives_with)) {}
    void hold() override { calls_.push_back("hold"); }
    // The signal counts as arrived once its call is in the list and stays so, since entries are
    // not taken out. An empty arrives_with matches nothing, because no call is logged as an empty
    // string.
    int arrived() override {
        return std::find(calls_.begin(), calls_.end(), arrives_with_) != calls_.end() ? SIGTERM
                                                                                      : 0;
    }
    // Looks once more at the end, so a signal that came during the write, too late to stop it, can
    // still be reported.
    int release() override {
        calls_.push_back("release");
        return arrived();
    }

  private:
    std::vector<std::string>& calls_;
    std::string arrives_with_;
};

// The signals are held from before the first open to after the close. One that came
// before the write stops the patch there, as a failure would; one that came later lets
// it finish. Either way the program is to end by it, without a report.
TEST(PatchConfig, SignalDuringThePatch) {
    struct Case {
        std::string name;
        bool missing;
        std::string arrives_with;
        std::vector<std::string> calls;
    };
    // The signal takes effect after the opening sequence, not inside it: when it comes with the
    // creation, the file is still closed and opened again as 4, and only then is 4 closed and the
    // file removed. An existing file is closed and left in place. Once the write is made, the byte
    // is flushed and even a new file stays.
    const Case cases[] = {
        {"at the creation: the new file is removed",
         true,
         "create f",
         {"hold", "read-write f", "create f", "close 3", "read-write f", "close 4", "remove f",
          "release"}},
        {"at the open of an existing file: nothing written",
         false,
         "read-write f",
         {"hold", "read-write f", "close 3", "release"}},
        {"during the write: the byte is flushed and kept",
         true,
         "write 4 5 at 11",
         {"hold", "read-write f", "create f", "close 3", "read-write f", "write 4 5 at 11",
          "sync 4", "close 4", "release"}},
        {"none",
         false,
         "",
         {"hold", "read-write f", "write 3 5 at 11", "sync 3", "close 3", "release"}},
    };
    for (const Case& c : cases) {
        ScriptedFileSystem fs;
        if (c.missing) fs.open_errors[Access::kReadWrite] = {ENOENT};
        ScriptedSignals signals(fs.calls, c.arrives_with);
        const PatchResult result = patch_config(fs, signals, "f", 5);
        // The failure is empty even where the signal kept the byte from being written, so ended_by
        // has to be looked at too.
        EXPECT_EQ(result, (PatchResult{std::nullopt, c.arrives_with.empty() ? 0 : SIGTERM}))
            << c.name;
        EXPECT_EQ(fs.calls, c.calls) << c.name;
    }
}

// The real removal takes only the file the create made, while the name still holds it.
TEST(PosixFileSystem, RemovesOnlyTheFileItMade) {
    namespace stdfs = std::filesystem;
    testing_support::TempDir dir;
    const std::string path = (dir / "config.pin").string();
    {
        SCOPED_TRACE("a file it did not make");
        testing_support::write_file(path, {1});
        // This object has made no file, so both removals must be refused, the second one after a
        // create that failed with EEXIST and so gives it no claim on the file.
        PosixFileSystem fs;
        EXPECT_NE(fs.remove(path).error, 0);
        EXPECT_TRUE(stdfs::exists(path));
        EXPECT_EQ(fs.open(path, Access::kCreate).error, EEXIST);
        EXPECT_NE(fs.remove(path).error, 0);
        EXPECT_TRUE(stdfs::exists(path));
        stdfs::remove(path);
    }
    // One object serves the remaining steps: it has to know which file it made, and that knowledge
    // must last past the close.
    PosixFileSystem fs;
    const SysResult made = fs.open(path, Access::kCreate);
    ASSERT_EQ(made.error, 0);
    fs.close(static_cast<int>(made.value));
    {
        SCOPED_TRACE("the file it made, moved away and a link put in its place");
        // The link points at the very file that was made, so a check that follows links would take
        // it for that file. The removal must look at what the name itself holds.
        stdfs::rename(path, dir / "moved");
        stdfs::create_symlink("moved", path);
        EXPECT_NE(fs.remove(path).error, 0);
        EXPECT_TRUE(stdfs::is_symlink(path));
        EXPECT_TRUE(stdfs::exists(dir / "moved"));
    }
    {
        SCOPED_TRACE("the file it made, back under its name");
        // Takes away the link, not its target. The rename then brings the same file back, and its
        // removal must succeed even though an earlier one was refused.
        stdfs::remove(path);
        stdfs::rename(dir / "moved", path);
        EXPECT_EQ(fs.remove(path).error, 0);
        EXPECT_FALSE(stdfs::exists(path));
    }
}

// The texts are compared whole, with the line breaks on both sides and the two spaces before "at".
// In these examples write and flush share the part of the address before the colon and differ
// after it, while the close has another first part.
TEST(ErrorReport, MessageModuleAndAddress) {
    EXPECT_EQ(error_report({Fault::kDiskFull, Step::kWrite}),
              "\r\nDisk full in module brimlow  at address 0009:0001\r\n");
    EXPECT_EQ(error_report({Fault::kDeviceIoError, Step::kSync}),
              "\r\nDevice I/O error in module brimlow  at address 0009:0002\r\n");
    EXPECT_EQ(error_report({Fault::kPathFileAccess, Step::kClose}),
              "\r\nPath/File access error in module brimlow  at address 000A:0001\r\n");
    EXPECT_EQ(break_report(), "\r\n*Break*\r\n");
}

}  // namespace
}  // namespace brimlow
