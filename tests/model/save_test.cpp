// The save: every failure of every file call it makes leaves the file exactly old or exactly
// new, says which, and leaves no other file; the ways a rename would change what the user has;
// a file changed behind the editor's back; backups; what the load remembers.

#include "model/save.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "faulty_ops.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing_support::FaultyOps;
using testing_support::kOpNames;
using testing_support::kShortWrite;
using testing_support::make_unwritable;
using testing_support::make_writable;
using testing_support::Op;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using Bytes = std::vector<std::uint8_t>;

// A saved game on disk, loaded, with an edit made: its old bytes and the new ones a save
// must give, and the tables as a save that wrote the file leaves them.
struct Game {
    TempDir dir;
    fs::path file = dir / "game.sav";
    Bytes old_bytes;
    Bytes new_bytes;
    std::unique_ptr<Tables> t = std::make_unique<Tables>();
    std::unique_ptr<Tables> written;
    FileIdentity identity;

    explicit Game(std::size_t extra = 777) {
        old_bytes = sample_save().bytes();
        old_bytes.resize(kMinFileSize + extra, 0xA5);  // bytes after the last region stay
        write_file(file, old_bytes);
        LoadResult loaded = civin(*t, file.string());
        EXPECT_EQ(loaded.status, LoadStatus::ok);
        identity = loaded.identity;
        t->units[first_slot(4) + 3].tab[kUnitXByte] = 42;
        t->units[first_slot(7)].tab[kUnitTypeByte] = kEmptyType;
        t->grids[1].grid[0] = 200;
        written = std::make_unique<Tables>(*t);
        new_bytes = old_bytes;
        putciv_image(*written, new_bytes);
        EXPECT_NE(new_bytes, old_bytes);
    }

    SaveResult save_with(FileOps& ops, const SaveOptions& options = {}) {
        return save(ops, *t, file.string(), identity, options);
    }
    SaveResult save_now(const SaveOptions& options = {}) {
        PosixFileOps ops;
        return save_with(ops, options);
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.insert(e.path().filename());
        return out;
    }
};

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
    FaultyOps ops(Op::pwrite, 2, EIO, 100);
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
