// The save: every failure of every file call it makes leaves the file exactly old or exactly
// new, says which, and leaves no other file; the ways a rename would change what the user has;
// a file changed behind the editor's back; backups; what the load remembers.

#include "model/save.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "save_fixture.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing_support::make_unwritable;
using testing_support::make_writable;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using fixtures::Bytes;
using fixtures::FaultyOps;
using fixtures::Game;
using fixtures::kOpNames;
using fixtures::kShortWrite;
using fixtures::Op;

SaveOptions options(bool overwrite, const std::string& backup_suffix = "",
                    std::int64_t rename_limit = kRenameLimit) {
    SaveOptions o;
    o.overwrite = overwrite;
    o.backup_suffix = backup_suffix;
    o.rename_limit = rename_limit;
    return o;
}

const char* status_name(SaveStatus s) {
    constexpr const char* kNames[] = {"saved", "unconfirmed", "not_saved", "changed_on_disk",
                                      "damaged"};
    return kNames[static_cast<int>(s)];
}

// The result's facts, for a failing test's message.
std::string facts(const SaveResult& r) {
    return std::string(status_name(r.status)) + " at step " +
           std::to_string(static_cast<int>(r.step)) + " (" + std::strerror(r.error) +
           "; rollback: " + std::strerror(r.rollback_error) + ")";
}

bool holds_new(SaveStatus s) {
    return s == SaveStatus::saved || s == SaveStatus::unconfirmed;
}

// What a save may change in the tables: byte 10 of the unit records, and blktab.
bool same_units(const Tables& a, const Tables& b) {
    for (int s = 1; s <= kUnitSlots; ++s) {
        if (a.units[s].tab != b.units[s].tab) return false;
    }
    return a.blktab == b.blktab;
}

// How the save is set up: which way it goes, with or without a backup.
struct Way {
    const char* name;
    bool hard_link;
    std::int64_t rename_limit;
    const char* backup_suffix;
    bool in_place;
};

class SaveFaults : public ::testing::TestWithParam<Way> {};

// Every call of every operation, failed in turn with each reason: the file is exactly old or
// exactly new, the result says which, the tables change only with the file, and no file but
// the ones the user has (and the backup asked for) is left in the folder.
TEST_P(SaveFaults, LeaveTheFileOldOrNew) {
    const Way& way = GetParam();
    const int kErrors[] = {ENOSPC, EIO, EINTR, kShortWrite};
    for (int op = 0; op < static_cast<int>(Op::count); ++op) {
        for (const int error : kErrors) {
            if (error == kShortWrite && op != static_cast<int>(Op::write) &&
                op != static_cast<int>(Op::pwrite))
                continue;
            for (int at = 1;; ++at) {
                Game g;
                std::set<std::string> expected_names = {"game.sav"};
                if (way.hard_link) {
                    fs::create_hard_link(g.file, g.dir / "link.sav");
                    expected_names.insert("link.sav");
                }
                const std::string backup = std::string("game.sav") + way.backup_suffix;
                const auto before = std::make_unique<Tables>(*g.t);
                FaultyOps ops(static_cast<Op>(op), at, error);
                const SaveResult r =
                    g.save_with(ops, options(false, way.backup_suffix, way.rename_limit));
                const std::string what =
                    std::string(kOpNames[op]) + " call " + std::to_string(at) + " failing with " +
                    (error == kShortWrite ? "a short write" : std::strerror(error)) + ": " +
                    facts(r);

                ASSERT_NE(r.status, SaveStatus::damaged) << what;
                ASSERT_NE(r.status, SaveStatus::changed_on_disk) << what;
                EXPECT_EQ(read_file(g.file), holds_new(r.status) ? g.new_bytes : g.old_bytes)
                    << what;
                // A failed save leaves the edit as it was, to be saved again.
                EXPECT_TRUE(same_units(*g.t, holds_new(r.status) ? *g.written : *before)) << what;
                if (way.hard_link) {
                    EXPECT_EQ(read_file(g.dir / "link.sav"), read_file(g.file)) << what;
                }
                std::set<std::string> names = g.names();
                const bool backup_asked = *way.backup_suffix != '\0';
                if (backup_asked && names.erase(backup) == 1) {
                    EXPECT_EQ(read_file(g.dir / backup), g.old_bytes) << what;
                } else {
                    EXPECT_FALSE(backup_asked && holds_new(r.status))
                        << what << ": saved without its backup";
                }
                EXPECT_EQ(names, expected_names) << what;
                // A file whose attributes or flags cannot be listed is kept as it is (the
                // first question for flags is the file's, the second the copy's).
                const bool unknown_attributes =
                    (op == static_cast<int>(Op::has_xattrs) ||
                     (op == static_cast<int>(Op::get_flags) && at == 1)) &&
                    ops.fired() && error != EINTR;
                if (holds_new(r.status)) {
                    EXPECT_EQ(r.in_place, way.in_place || unknown_attributes) << what;
                }

                // Interrupted calls are made again; a short write is followed by the rest.
                const bool retried =
                    error == kShortWrite || (error == EINTR && op != static_cast<int>(Op::close) &&
                                             op != static_cast<int>(Op::rename));
                if (retried || !ops.fired()) {
                    EXPECT_EQ(r.status, SaveStatus::saved) << what;
                }
                if (!ops.fired()) break;  // the save made fewer calls than `at`
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SaveFaults,
    ::testing::Values(Way{"by_rename", false, kRenameLimit, "", false},
                      Way{"by_rename_with_backup", false, kRenameLimit, "~", false},
                      Way{"in_place_hard_link_with_backup", true, kRenameLimit, ".bak", true},
                      Way{"in_place_large_file", false, kMinFileSize, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveInPlace, SaysWhenTheOldBytesCouldNotBePutBack) {
    // The units' write fails after the counters were written, and so does every write of the
    // old bytes: the file holds a mix, and the result must not say otherwise.
    Game g;
    const auto before = std::make_unique<Tables>(*g.t);
    // The first pwrite puts the journal's magic in, the second the counters.
    FaultyOps ops(Op::pwrite, 3, EIO, 100);
    const SaveResult r = g.save_with(ops, options(false, "", 0));
    EXPECT_EQ(r.status, SaveStatus::damaged);
    EXPECT_TRUE(same_units(*g.t, *before));
    EXPECT_EQ(r.step, SaveStep::write_in_place);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.rollback_error, EIO);
    const Bytes now = read_file(g.file);
    EXPECT_NE(now, g.old_bytes);
    EXPECT_NE(now, g.new_bytes);
}

TEST(SaveWays, HardLinkedFileIsWrittenInPlaceForBothNames) {
    Game g;
    const auto link = g.dir / "other-name.sav";
    fs::create_hard_link(g.file, link);
    struct stat before {};
    ASSERT_EQ(stat(g.file.c_str(), &before), 0);
    const SaveResult r = g.save_now();
    ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_TRUE(r.in_place);
    EXPECT_EQ(read_file(g.file), g.new_bytes);
    EXPECT_EQ(read_file(link), g.new_bytes);
    struct stat after {};
    ASSERT_EQ(stat(link.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
}

TEST(SaveWays, SymlinkStaysALinkAndItsTargetIsReplaced) {
    Game g;
    fs::create_directory(g.dir / "saves");
    const auto target = g.dir / "saves" / "real.sav";
    fs::rename(g.file, target);
    fs::create_symlink("saves/real.sav", g.file);
    const SaveResult r = g.save_now();  // the move kept the file that was loaded
    ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_FALSE(r.in_place);
    EXPECT_TRUE(fs::is_symlink(g.file));
    EXPECT_EQ(fs::read_symlink(g.file), "saves/real.sav");
    EXPECT_EQ(read_file(target), g.new_bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(g.dir / "saves"), {}), 1);
}

TEST(SaveWays, ModeOwnerAndGroupAreKept) {
    Game g;
    ASSERT_EQ(chmod(g.file.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(g.file.c_str(), 1234, 5678), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(g.file.c_str(), &before), 0);
    const SaveResult r = g.save_now();
    ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_FALSE(r.in_place);
    struct stat after {};
    ASSERT_EQ(stat(g.file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file, renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_file(g.file), g.new_bytes);
    if (!root) {
        GTEST_SKIP() << "the owner part needs root";
    }
}

TEST(SaveWays, ExtendedAttributesAreKeptByWritingInPlace) {
    Game g;
    const char value[] = "kept";
    if (setxattr(g.file.c_str(), "user.tessaly.test", value, sizeof value, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    const SaveResult r = g.save_now();
    ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_TRUE(r.in_place);
    char got[16] = {};
    EXPECT_EQ(getxattr(g.file.c_str(), "user.tessaly.test", got, sizeof got),
              static_cast<ssize_t>(sizeof value));
    EXPECT_STREQ(got, value);
    EXPECT_EQ(read_file(g.file), g.new_bytes);
}

TEST(SaveWays, FolderItCannotWriteOrOwnerItCannotGiveMeansInPlace) {
    // Root may write any folder and give any owner: the refusals come from the seam.
    for (const Op op : {Op::create_new, Op::fchown}) {
        Game g;
        FaultyOps ops(op, 1, op == Op::create_new ? EACCES : EPERM);
        const SaveResult r = g.save_with(ops);
        ASSERT_EQ(r.status, SaveStatus::saved) << kOpNames[static_cast<int>(op)] << facts(r);
        EXPECT_TRUE(r.in_place) << kOpNames[static_cast<int>(op)];
        EXPECT_EQ(read_file(g.file), g.new_bytes);
        EXPECT_EQ(g.names(), std::set<std::string>{"game.sav"});
    }
}

TEST(SaveWays, UnwritableFileIsNotReplaced) {
    Game g;
    if (!make_unwritable(g.file)) {
        GTEST_SKIP() << "this file system cannot make a file unwritable";
    }
    const SaveResult r = g.save_now();
    make_writable(g.file);
    EXPECT_EQ(r.status, SaveStatus::not_saved);
    EXPECT_EQ(r.step, SaveStep::open);
    EXPECT_TRUE(r.error == EACCES || r.error == EPERM) << facts(r);
    EXPECT_EQ(read_file(g.file), g.old_bytes);
    EXPECT_EQ(g.names(), std::set<std::string>{"game.sav"});
}

struct Change {
    const char* name;
    void (*apply)(Game& g);
};

void set_times(const fs::path& p, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(SaveChangedOnDisk, RefusesUnlessToldThenKeepsTheBytesTheFileHoldsNow) {
    const Change changes[] = {
        {"written again by the game, a byte outside the regions changed",
         [](Game& g) {
             Bytes now = g.old_bytes;
             now[100] ^= 0xFF;
             write_file(g.file, now);
         }},
        {"a byte changed, the time put back",
         [](Game& g) {
             struct stat st {};
             stat(g.file.c_str(), &st);
             Bytes now = g.old_bytes;
             now[100] ^= 0xFF;
             write_file(g.file, now);
             set_times(g.file, st);
         }},
        {"replaced by another file with the same bytes and time",
         [](Game& g) {
             struct stat st {};
             stat(g.file.c_str(), &st);
             write_file(g.dir / "new", g.old_bytes);
             set_times(g.dir / "new", st);
             fs::rename(g.dir / "new", g.file);
         }},
        {"grown",
         [](Game& g) {
             Bytes now = g.old_bytes;
             now.push_back(1);
             write_file(g.file, now);
         }},
    };
    for (const Change& c : changes) {
        Game g;
        c.apply(g);
        const Bytes now = read_file(g.file);
        SaveResult r = g.save_now();
        EXPECT_EQ(r.status, SaveStatus::changed_on_disk) << c.name;
        EXPECT_EQ(read_file(g.file), now) << c.name;
        EXPECT_EQ(g.names(), std::set<std::string>{"game.sav"}) << c.name;

        r = g.save_now(options(true));
        EXPECT_EQ(r.status, SaveStatus::saved) << c.name << ": " << facts(r);
        Bytes expected = now;
        std::copy_n(g.new_bytes.begin() + kCountersOffset, kCountersSize,
                    expected.begin() + kCountersOffset);
        std::copy_n(g.new_bytes.begin() + kUnitsOffset, kUnitsSize,
                    expected.begin() + kUnitsOffset);
        EXPECT_EQ(read_file(g.file), expected) << c.name;

        // The identity now knows the file as written: the next save needs no leave.
        EXPECT_EQ(g.save_now().status, SaveStatus::saved) << c.name;
    }
}

TEST(SaveChangedOnDisk, AFileGoneOrShortIsNotSavedAndNotMade) {
    Game g;
    fs::remove(g.file);
    SaveResult r = g.save_now(options(true));
    EXPECT_EQ(r.status, SaveStatus::not_saved);
    EXPECT_EQ(r.step, SaveStep::resolve);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(g.names().empty());

    const Bytes stub(100, 1);
    write_file(g.file, stub);
    r = g.save_now(options(true));
    EXPECT_EQ(r.status, SaveStatus::not_saved);
    EXPECT_EQ(read_file(g.file), stub);
}

TEST(SaveBackup, HoldsTheOldBytesAndReplacesAnOlderBackup) {
    for (const bool in_place : {false, true}) {
        Game g;
        ASSERT_EQ(chmod(g.file.c_str(), 0640), 0);
        write_file(g.dir / "game.sav.old", Bytes(10, 9));  // an older backup
        const SaveResult r = g.save_now(options(true, ".old", in_place ? 0 : kRenameLimit));
        ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
        EXPECT_EQ(r.in_place, in_place);
        EXPECT_EQ(read_file(g.file), g.new_bytes);
        EXPECT_EQ(read_file(g.dir / "game.sav.old"), g.old_bytes);
        EXPECT_EQ(fs::status(g.dir / "game.sav.old").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(g.names(), (std::set<std::string>{"game.sav", "game.sav.old"}));
    }
}

// Each way of saving and the order of its calls that open, change, flush, lock or close a
// file, or look up its name. Each flush is in a row: a save that left one out, or made it
// too late, would fail here, as no injected failure can show a call that is missing.
struct Order {
    const char* name;
    bool hard_link;
    std::int64_t rename_limit;
    const char* backup_suffix;
    Op fail;  // Op::count: none
    int fail_at;
    int fail_last;
    int error;
    SaveStatus status;
    std::vector<std::string> calls;  // as calls_by_part gives them
};

TEST(SaveOrder, EachWayMakesItsCallsInOrder) {
    // Writing the journal, the new bytes in place, and the commit.
    const std::vector<std::string> journal = {
        "create_new journal", "lock journal",   "write journal",     "fsync journal",
        "pwrite journal",     "fsync journal",  "sync_folder folder"};
    const std::vector<std::string> in_place = {
        "fallocate file", "fallocate file", "pwrite file", "pwrite file", "fsync file"};
    const std::vector<std::string> commit = {"unlink journal", "close journal",
                                             "sync_folder folder", "close file"};
    const auto cat = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<std::string> copy = {
        "open_update file", "create_new copy", "fchown copy", "remove_xattr copy",
        "pwrite copy",      "truncate copy",   "fchmod copy", "fsync copy",
        "close copy"};
    const std::vector<std::string> backup_copy = {
        "create_new backup copy", "pwrite backup copy", "truncate backup copy",
        "fchown backup copy",     "fchmod backup copy", "fsync backup copy",
        "close backup copy"};
    const Order rows[] = {
        {"by rename", false, kRenameLimit, "", Op::count, 0, 0, 0, SaveStatus::saved,
         cat({copy,
              {"lock file", "stat file", "rename copy to file", "close file",
               "sync_folder folder"}})},
        // The backup's name is taken between two looks, and flushed with the file's.
        {"by rename with a backup", false, kRenameLimit, "~", Op::count, 0, 0, 0,
         SaveStatus::saved,
         cat({copy, backup_copy,
              {"lock file", "stat file", "rename backup copy to backup", "stat file",
               "rename copy to file", "close file", "sync_folder folder"}})},
        // The journal on disk before the first write, the file's flush before its removal,
        // and a look at the file between the journal's flushes and the first write.
        {"in place with its journal", true, kRenameLimit, "", Op::count, 0, 0, 0,
         SaveStatus::saved,
         cat({{"open_update file", "lock file", "stat file"}, journal, {"stat file"}, in_place,
              commit})},
        // Written into the file, the backup's name is on disk before the first write.
        {"in place with a backup", false, 0, ".bak", Op::count, 0, 0, 0, SaveStatus::saved,
         cat({{"open_update file"}, backup_copy,
              {"lock file", "stat file", "rename backup copy to backup", "sync_folder folder",
               "stat file"},
              journal, {"stat file"}, in_place, commit})},
        // A folder it may not write holds neither a copy nor a journal.
        {"in place in a folder it may not write", false, kRenameLimit, "", Op::create_new, 1,
         2, EACCES, SaveStatus::saved,
         cat({{"open_update file", "create_new copy failed", "lock file", "stat file",
               "create_new journal failed"},
              in_place, {"close file"}})},
        // The units' write fails (the journal's magic is the first pwrite): the counters go
        // back and are flushed before the journal goes.
        {"in place, the second write failing", true, kRenameLimit, "", Op::pwrite, 3, 3, EIO,
         SaveStatus::not_saved,
         cat({{"open_update file", "lock file", "stat file"}, journal, {"stat file"},
              {"fallocate file", "fallocate file", "pwrite file", "pwrite file failed",
               "pwrite file", "fsync file", "unlink journal", "close journal", "close file"}})},
    };
    for (const Order& row : rows) {
        Game g;
        if (row.hard_link) fs::create_hard_link(g.file, g.dir / "link.sav");
        FaultyOps ops(row.fail, row.fail_at, row.error, row.fail_last);
        const SaveResult r = g.save_with(ops, options(false, row.backup_suffix, row.rename_limit));
        EXPECT_EQ(r.status, row.status) << row.name << ": " << facts(r);
        EXPECT_EQ(r.in_place, row.rename_limit == 0 || row.hard_link || row.fail == Op::create_new)
            << row.name;
        EXPECT_EQ(fixtures::calls_by_part(ops.calls(), fs::canonical(g.file).string(),
                                          row.backup_suffix),
                  row.calls)
            << row.name;
        EXPECT_EQ(read_file(g.file), row.status == SaveStatus::saved ? g.new_bytes : g.old_bytes)
            << row.name;
        EXPECT_FALSE(fs::exists(journal_path(fs::canonical(g.file).string()))) << row.name;
    }
}

// Another file renamed over the file, or its bytes written, after the first look and before
// the last (while the copies or the journal were made): nothing is written, the file keeps
// what the other program gave it, and no backup, journal or temporary file is left.
TEST(SaveChangedOnDisk, DuringTheSaveRefusesAndLeavesWhatTheOtherWrote) {
    const Change changes[] = {
        {"another file renamed over it",
         [](Game& g) {
             Bytes other = g.old_bytes;
             other[100] ^= 0xFF;
             write_file(g.dir / "other", other);
             fs::rename(g.dir / "other", g.file);
         }},
        {"a byte written into it, its time put back",
         [](Game& g) {
             struct stat st {};
             stat(g.file.c_str(), &st);
             Bytes now = read_file(g.file);
             now[100] ^= 0xFF;
             const int fd = open(g.file.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(pwrite(fd, now.data() + 100, 1, 100), 1);
             close(fd);
             set_times(g.file, st);
         }},
    };
    struct Setup {
        const char* name;
        std::int64_t rename_limit;
        const char* backup_suffix;
        bool journal;  // the change comes while the journal is written, not before the lock
    };
    const Setup setups[] = {{"by rename", kRenameLimit, "", false},
                            {"by rename with a backup", kRenameLimit, "~", false},
                            {"in place with a backup", 0, "~", false},
                            {"in place, while its journal is written", 0, "", true}};
    for (const Change& c : changes) {
        for (const Setup& setup : setups) {
            Game g;
            FaultyOps ops;
            Bytes now;
            // Once, before the file's lock is taken or while the journal's is.
            const std::string journal = journal_path(fs::canonical(g.file).string());
            bool done = false;
            ops.before = [&](const fixtures::Call& call) {
                if (done || call.op != Op::lock || (call.path == journal) != setup.journal) return;
                done = true;
                c.apply(g);
                now = read_file(g.file);
            };
            // Also when told to write over a file changed since the load: this change came
            // during the save.
            const SaveResult r =
                g.save_with(ops, options(true, setup.backup_suffix, setup.rename_limit));
            const std::string what = std::string(c.name) + ", " + setup.name + ": " + facts(r);
            EXPECT_TRUE(done) << what;
            EXPECT_EQ(r.status, SaveStatus::changed_on_disk) << what;
            EXPECT_EQ(read_file(g.file), now) << what;
            EXPECT_EQ(g.names(), std::set<std::string>{"game.sav"}) << what;
        }
    }
}

// Holds the file locked, as a second tessaly saving it does, through another open file
// description.
struct HeldLock {
    int fd;
    explicit HeldLock(const fs::path& file) : fd(open(file.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &whole), 0) << std::strerror(errno);
    }
    ~HeldLock() { close(fd); }
};

TEST(SaveLock, WaitsForAnotherHolderThenGivesUp) {
    for (const std::int64_t rename_limit : {kRenameLimit, std::int64_t{0}}) {
        Game g;
        SaveOptions held = options(false, "~", rename_limit);
        held.lock_wait_ms = 50;
        {
            HeldLock other(g.file);
            const SaveResult r = g.save_now(held);
            EXPECT_EQ(r.status, SaveStatus::not_saved) << facts(r);
            EXPECT_EQ(r.step, SaveStep::lock);
            EXPECT_EQ(r.error, 0);
            EXPECT_EQ(read_file(g.file), g.old_bytes);
            EXPECT_EQ(g.names(), std::set<std::string>{"game.sav"});
        }
        // Let go within the wait, the lock is taken and the save goes on.
        held.lock_wait_ms = 5000;
        auto other = std::make_unique<HeldLock>(g.file);
        std::thread let_go([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            other.reset();
        });
        const SaveResult r = g.save_now(held);
        let_go.join();
        EXPECT_EQ(r.status, SaveStatus::saved) << facts(r);
        EXPECT_EQ(read_file(g.file), g.new_bytes);
    }
}

// Two saves of one file written in place: the second, started while the first has its
// journal on disk and is about to write, waits for the first's lock rather than taking the
// journal for an interrupted save's, and then finds the file changed.
TEST(SaveLock, ASecondSaveWaitsForTheFirstInPlaceThenFindsTheFileChanged) {
    Game g;
    fs::create_hard_link(g.file, g.dir / "link.sav");
    const std::string file = fs::canonical(g.file).string();
    Tables second_edit = *g.t;
    second_edit.units[first_slot(2)].tab[kUnitXByte] = 7;
    FileIdentity second_identity = g.identity;

    std::promise<void> second_waits;
    std::thread second;
    SaveResult second_result;
    FaultyOps first;
    first.before = [&](const fixtures::Call& call) {
        // Its journal on disk, the first reserves the regions' blocks.
        if (call.op != Op::fallocate || call.path != file || second.joinable()) return;
        second = std::thread([&] {
            FaultyOps ops;
            bool told = false;
            ops.before = [&](const fixtures::Call& c) {
                if (c.op == Op::lock && c.path == file && !std::exchange(told, true)) {
                    second_waits.set_value();
                }
            };
            second_result = save(ops, second_edit, g.file.string(), second_identity, {});
            // A save that ended before its lock fails the test below, not by hanging it.
            if (!told) second_waits.set_value();
        });
        second_waits.get_future().wait();
    };
    const SaveResult r = g.save_with(first);
    ASSERT_TRUE(second.joinable());
    second.join();
    EXPECT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_EQ(second_result.status, SaveStatus::changed_on_disk) << facts(second_result);
    EXPECT_EQ(second_result.step, SaveStep::recheck) << facts(second_result);
    EXPECT_EQ(read_file(g.file), g.new_bytes);
    EXPECT_EQ(g.names(), (std::set<std::string>{"game.sav", "link.sav"}));
}

long flags_of(const fs::path& p) {
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) close(fd);
    return flags;
}

bool set_flags_of(const fs::path& p, long flags) {
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    int value = static_cast<int>(flags);
    const bool ok = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

TEST(SaveWays, AttributeFlagsAreKeptAndTheFoldersAreNotTaken) {
    constexpr long kOwn = FS_NODUMP_FL | FS_NOATIME_FL;
    Game g;
    const long before = flags_of(g.file);
    // The folder's synchronous-updates flag, set after the file was made: a new file takes it.
    if (before < 0 || !set_flags_of(g.file, before | kOwn) ||
        !set_flags_of(g.dir.path(), flags_of(g.dir.path()) | FS_SYNC_FL)) {
        GTEST_SKIP() << "this file system keeps no attribute flags";
    }
    const SaveResult r = g.save_now();
    set_flags_of(g.dir.path(), flags_of(g.dir.path()) & ~FS_SYNC_FL);
    ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_FALSE(r.in_place);
    EXPECT_EQ(flags_of(g.file), before | kOwn);
    EXPECT_EQ(read_file(g.file), g.new_bytes);

    // A copy that refuses one is not made: the file is written in place, flags and all.
    FaultyOps refusing(Op::set_flags, 1, EOPNOTSUPP);
    ASSERT_TRUE(set_flags_of(g.file, before | FS_NOATIME_FL));
    ASSERT_EQ(g.save_with(refusing).status, SaveStatus::saved);
    EXPECT_TRUE(refusing.fired());
    EXPECT_EQ(flags_of(g.file), before | FS_NOATIME_FL);
    EXPECT_EQ(g.names(), std::set<std::string>{"game.sav"});
}

TEST(SaveWays, AFoldersDefaultAclIsNotTaken) {
    Game g;
    ASSERT_EQ(chmod(g.file.c_str(), 0640), 0);
    // A default ACL in the kernel's form: version 2, then (tag, permissions, id) entries for
    // the owner, the user 65534 (read), the group, the mask and the others.
    const std::uint32_t kAll = 0xFFFFFFFF;
    const std::array<std::uint16_t, 2> kinds[] = {{0x01, 6}, {0x02, 4}, {0x04, 4},
                                                  {0x10, 4}, {0x20, 0}};
    Bytes acl = {2, 0, 0, 0};
    for (const auto& [tag, perm] : kinds) {
        const std::uint32_t id = tag == 0x02 ? 65534 : kAll;
        for (const std::uint32_t v : {std::uint32_t{tag} | std::uint32_t{perm} << 16, id}) {
            for (int i = 0; i < 4; ++i) acl.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    if (setxattr(g.dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
        0) {
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    }
    const SaveResult r = g.save_now();
    ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
    EXPECT_FALSE(r.in_place);
    EXPECT_EQ(getxattr(g.file.c_str(), "system.posix_acl_access", nullptr, 0), -1);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(fs::status(g.file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_file(g.file), g.new_bytes);
}

TEST(SaveWays, HolesStayHolesInTheFileAndItsBackup) {
    constexpr std::size_t kSize = 10 << 20;
    for (const std::int64_t rename_limit : {kRenameLimit, std::int64_t{0}}) {
        Game g(kSize - kMinFileSize, true);
        auto bytes_held = [](const fs::path& p) {
            struct stat st {};
            EXPECT_EQ(stat(p.c_str(), &st), 0);
            return std::int64_t{st.st_blocks} * 512;
        };
        if (bytes_held(g.file) > std::int64_t{1} << 20) {
            GTEST_SKIP() << "this file system keeps no holes";
        }
        const SaveResult r = g.save_now(options(false, "~", rename_limit));
        ASSERT_EQ(r.status, SaveStatus::saved) << facts(r);
        EXPECT_EQ(read_file(g.file), g.new_bytes);
        EXPECT_EQ(read_file(g.dir / "game.sav~"), g.old_bytes);
        EXPECT_LT(bytes_held(g.file), std::int64_t{1} << 20) << rename_limit;
        EXPECT_LT(bytes_held(g.dir / "game.sav~"), std::int64_t{1} << 20) << rename_limit;
    }
}

TEST(LoadIdentity, RemembersTheFileAndWhetherItCanBeWritten) {
    Game g;
    struct stat st {};
    ASSERT_EQ(stat(g.file.c_str(), &st), 0);
    EXPECT_TRUE(g.identity.known);
    EXPECT_EQ(g.identity.inode, st.st_ino);
    EXPECT_EQ(g.identity.size, st.st_size);
    EXPECT_EQ(g.identity.mtime_nsec, st.st_mtim.tv_nsec);
    EXPECT_EQ(g.identity.head, Bytes(g.old_bytes.begin(), g.old_bytes.begin() + kMinFileSize));

    Tables t;
    EXPECT_EQ(civin(t, g.file.string()).write_error, 0);
    if (!make_unwritable(g.file)) {
        GTEST_SKIP() << "this file system cannot make a file unwritable";
    }
    const LoadResult r = civin(t, g.file.string());
    make_writable(g.file);
    EXPECT_EQ(r.status, LoadStatus::ok);
    EXPECT_TRUE(r.write_error == EACCES || r.write_error == EPERM) << r.write_error;
}

}  // namespace
}  // namespace tessaly
