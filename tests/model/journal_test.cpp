// The in-place save's journal: what it holds and how a damaged one shows; what the start does
// with each journal it can find beside a file, and the order of its calls; and the journal
// left by a save that could not undo itself. The order of the save's own calls, the journal's
// among them, is in save_test.cpp.

#include "model/journal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "save_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::FaultyOps;
using fixtures::Game;
using fixtures::Op;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// An old image and a new one that differs from it in every byte of both regions, so that any
// piece of a region tells old from new.
struct Images {
    Bytes old_bytes = sample_save().bytes();
    Bytes new_bytes = old_bytes;
    Images() {
        for (const JournaledRegion& r : kJournaledRegions) {
            for (std::size_t i = r.offset; i < r.offset + r.size; ++i) new_bytes[i] ^= 0x5A;
        }
    }
    // The old bytes, the new ones from `first` to `end`.
    Bytes mixed(std::size_t first, std::size_t end) const {
        Bytes out = old_bytes;
        std::copy(new_bytes.begin() + static_cast<std::ptrdiff_t>(first),
                  new_bytes.begin() + static_cast<std::ptrdiff_t>(end),
                  out.begin() + static_cast<std::ptrdiff_t>(first));
        return out;
    }
};

FileStat stat_of(const fs::path& p) {
    FileStat st;
    struct stat s {};
    EXPECT_EQ(::stat(p.c_str(), &s), 0);
    st.device = s.st_dev;
    st.inode = s.st_ino;
    return st;
}

TEST(JournalFormat, RoundTripsAndRefusesAnyDamage) {
    const Images images;
    FileStat st;
    st.device = 0x0102030405060708;
    st.inode = 0x1112131415161718;
    const Journal made = make_journal(st, images.old_bytes, images.new_bytes);
    const Bytes bytes = encode_journal(made);

    const std::optional<Journal> back = decode_journal(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->device, st.device);
    EXPECT_EQ(back->inode, st.inode);
    EXPECT_EQ(back->old_bytes, made.old_bytes);
    EXPECT_EQ(back->new_sums, made.new_sums);
    EXPECT_EQ(back->old_bytes.size(), kCountersSize + kUnitsSize);
    EXPECT_EQ(Bytes(back->old_bytes.begin(), back->old_bytes.begin() + kCountersSize),
              Bytes(images.old_bytes.begin() + kCountersOffset,
                    images.old_bytes.begin() + kCountersOffset + kCountersSize));

    // One bit flipped in the magic, the identity, the old bytes, the sums or the checksum.
    for (const std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{20},
                                 std::size_t{5000}, bytes.size() - 40, bytes.size() - 1}) {
        Bytes damaged = bytes;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(decode_journal(damaged)) << "byte " << at;
    }
    EXPECT_FALSE(decode_journal(Bytes(bytes.begin(), bytes.end() - 1))) << "cut short";
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(decode_journal(longer)) << "one byte more";
    EXPECT_FALSE(decode_journal({})) << "empty";
}

// A journal beside a file, and what the start must do with it.
struct Found {
    const char* name;
    bool journal;                                   // false: none is made
    std::function<Bytes(const Images&)> file;       // the file's bytes at the start
    std::function<void(Bytes&)> damage;             // done to the journal's bytes, if anything
    std::uint64_t inode_offset;                     // added to the inode the journal names
    JournalOutcome outcome;
    bool unfinished = false;  // undone: a journal of a save that had not written the file
};

TEST(JournalRecovery, UndoesOnlyASaveThatFitsTheFile) {
    const std::size_t counters_end = kCountersOffset + kCountersSize;
    // A unit record that a 512-byte block boundary cuts: 10240 is 26 2/3 records in.
    const std::size_t block_in_record = 10240;
    ASSERT_NE((block_in_record - kUnitsOffset) % kUnitRecordSize, 0u);
    const auto old_file = [](const Images& i) { return i.old_bytes; };
    const auto new_file = [](const Images& i) { return i.new_bytes; };
    const auto none = [](Bytes&) {};
    const Found cases[] = {
        {"no journal", false, new_file, none, 0, JournalOutcome::none},
        {"old bytes", true, old_file, none, 0, JournalOutcome::undone},
        {"new bytes", true, new_file, none, 0, JournalOutcome::undone},
        {"new counters, old units", true,
         [&](const Images& i) { return i.mixed(kCountersOffset, counters_end); }, none, 0,
         JournalOutcome::undone},
        {"the units new up to a record", true,
         [&](const Images& i) { return i.mixed(kCountersOffset, kUnitsOffset + 40 * 12); }, none,
         0, JournalOutcome::undone},
        {"the units new up to a block inside a record", true,
         [&](const Images& i) { return i.mixed(kUnitsOffset, block_in_record); }, none, 0,
         JournalOutcome::undone},
        {"the units new up to the middle of a record", true,
         [&](const Images& i) { return i.mixed(kUnitsOffset, kUnitsOffset + 40 * 12 + 5); },
         none, 0, JournalOutcome::file_changed},
        {"a unit's byte written since", true,
         [](const Images& i) {
             Bytes b = i.new_bytes;
             b[kUnitsOffset + 7 * 12 + 1] ^= 0xFF;
             return b;
         },
         none, 0, JournalOutcome::file_changed},
        {"the file shortened", true,
         [](const Images& i) { return Bytes(i.old_bytes.begin(), i.old_bytes.begin() + 20000); },
         none, 0, JournalOutcome::file_changed},
        {"another inode", true, old_file, none, 1, JournalOutcome::other_file},
        {"a bad checksum", true, old_file, [](Bytes& j) { j[100] ^= 0x10; }, 0,
         JournalOutcome::damaged},
        {"a journal cut short", true, old_file, [](Bytes& j) { j.resize(j.size() / 2); }, 0,
         JournalOutcome::damaged},
        {"another magic", true, old_file, [](Bytes& j) { j[0] = 'X'; }, 0,
         JournalOutcome::damaged},
        // A save killed while it wrote its journal, before its magic: the file was not written.
        {"a journal without its magic", true, new_file,
         [](Bytes& j) { std::fill_n(j.begin(), 8, 0); }, 0, JournalOutcome::undone, true},
        {"an empty journal", true, new_file, [](Bytes& j) { j.clear(); }, 0,
         JournalOutcome::undone, true},
    };
    for (const Found& c : cases) {
        TempDir dir;
        const fs::path file = dir / "game.sav";
        const fs::path journal = journal_path(file.string());
        const Images images;
        const Bytes start = c.file(images);
        write_file(file, start);
        if (c.journal) {
            FileStat st = stat_of(file);
            st.inode += c.inode_offset;
            Bytes bytes = encode_journal(make_journal(st, images.old_bytes, images.new_bytes));
            c.damage(bytes);
            write_file(journal, bytes);
        }
        PosixFileOps ops;
        const JournalCheck check = recover_journal(ops, file.string());
        EXPECT_EQ(check.outcome, c.outcome) << c.name;
        if (c.outcome == JournalOutcome::undone) {
            EXPECT_EQ(read_file(file), c.unfinished ? start : images.old_bytes) << c.name;
            EXPECT_FALSE(fs::exists(journal)) << c.name;
        } else {
            EXPECT_EQ(read_file(file), start) << c.name << ": a file not undone is left alone";
            EXPECT_EQ(fs::exists(journal), c.journal) << c.name;
            EXPECT_EQ(find_journal(ops, file.string()).has_value(), c.journal) << c.name;
        }
        EXPECT_EQ(check.kept(), c.journal && c.outcome != JournalOutcome::undone) << c.name;
    }
}

TEST(JournalRecovery, WaitsForASaveThatHoldsTheJournal) {
    TempDir dir;
    const fs::path file = dir / "game.sav";
    const Images images;
    write_file(file, images.new_bytes);
    const std::string journal = journal_path(file.string());
    write_file(journal, encode_journal(make_journal(stat_of(file), images.old_bytes,
                                                    images.new_bytes)));
    PosixFileOps ops;
    // Another open of the journal, locked as a save going on locks it.
    const int held = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(ops.lock(held, true).ok());
    const JournalCheck waited = recover_journal(ops, file.string(), std::chrono::milliseconds(50));
    EXPECT_EQ(waited.outcome, JournalOutcome::busy);
    EXPECT_EQ(read_file(file), images.new_bytes);

    // The save is gone (its descriptor closed, as a kill closes it): the journal is undone.
    ::close(held);
    EXPECT_EQ(recover_journal(ops, file.string()).outcome, JournalOutcome::undone);
    EXPECT_EQ(read_file(file), images.old_bytes);
}

TEST(SaveOrder, TheStartWritesTheOldBytesBackAndFlushesThemBeforeTheJournalGoes) {
    Game g;
    const Images images;
    write_file(g.file, images.new_bytes);
    write_file(journal_path(fs::canonical(g.file).string()),
               encode_journal(make_journal(stat_of(g.file), images.old_bytes, images.new_bytes)));
    FaultyOps ops;
    ASSERT_EQ(recover_journal(ops, g.file.string()).outcome, JournalOutcome::undone);
    EXPECT_EQ(fixtures::calls_by_part(ops.calls(), fs::canonical(g.file).string()),
              (std::vector<std::string>{"lock journal", "open_update file", "pwrite file",
                                        "pwrite file", "fsync file", "unlink journal",
                                        "sync_folder folder", "close file", "close journal"}));
}

TEST(SaveJournalKept, ASaveThatCouldNotUndoItselfIsUndoneByTheNextStart) {
    // The units' write fails after the counters were written, and so does every write of the
    // old bytes: the journal stays, and the next start puts the old bytes back.
    Game g;
    fs::create_hard_link(g.file, g.dir / "link.sav");
    // The first pwrite puts the journal's magic in, the second the counters.
    FaultyOps failing(Op::pwrite, 3, EIO, 100);
    ASSERT_EQ(g.save_with(failing).status, SaveStatus::damaged);
    ASSERT_NE(read_file(g.file), g.old_bytes);
    PosixFileOps ops;
    const JournalCheck check = recover_journal(ops, g.file.string());
    EXPECT_EQ(check.outcome, JournalOutcome::undone);
    EXPECT_EQ(read_file(g.file), g.old_bytes);
    EXPECT_EQ(g.names(), (std::set<std::string>{"game.sav", "link.sav"}));
}

TEST(SaveJournalKept, NoSaveWritesPastAJournal) {
    for (const bool in_place : {false, true}) {
        Game g;
        if (in_place) fs::create_hard_link(g.file, g.dir / "link.sav");
        const fs::path journal = journal_path(fs::canonical(g.file).string());
        write_file(journal, Bytes(10, 1));
        const SaveResult r = g.save_now();
        EXPECT_EQ(r.status, SaveStatus::not_saved) << in_place;
        EXPECT_EQ(r.step, SaveStep::journal_present) << in_place;
        EXPECT_EQ(read_file(g.file), g.old_bytes) << in_place;
        EXPECT_EQ(read_file(journal), Bytes(10, 1)) << in_place;
    }
}

}  // namespace
}  // namespace tessaly
