#include <gtest/gtest.h>

#include "harness.hpp"
#include "support/temp_dir.hpp"

namespace screens_test {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The whole editor on a file: load it, run the keys until F10 ends the edit, write it back.
struct FileRun {
    TempDir dir;
    std::filesystem::path file = dir / "GAME.SAV";
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    bool ended = false;
    std::size_t waits = 0;

    FileRun(const SaveImage& img, const std::vector<int>& keys) {
        before = img.bytes();
        before.resize(before.size() + 100, 0xA5);  // bytes beyond the regions
        write_file(file, before);
        auto tables = std::make_unique<Tables>();
        LoadResult loaded = civin(*tables, file.string());
        if (loaded.status != LoadStatus::ok) return;
        VirtualScreen screen;
        ScriptedKeys source(keys);
        source.record = true;
        VirtualConsole con(screen, source);
        Editor e{*tables, con};
        try {
            run_edit(e);
            ended = true;
        } catch (const InputEnded&) {
            return;
        }
        waits = source.frames.size();
        PosixFileOps ops;
        if (save(ops, *tables, file.string(), loaded.identity, {}).status != SaveStatus::saved)
            return;
        after = read_file(file);
    }

    // Unit record j (0..127) of civ c's block in the file written back.
    UnitRecord record(int c, int j) const {
        UnitRecord r{};
        const std::size_t at = kUnitsOffset + (c - 1) * kCivBlockSize + j * kUnitRecordSize;
        std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(at), r.size(), r.begin());
        return r;
    }
};

// Every byte outside the counters and the unit records is as it was.
void expect_rest_unchanged(const FileRun& run) {
    ASSERT_EQ(run.after.size(), run.before.size());
    for (std::size_t i = 0; i < run.before.size(); ++i) {
        const bool owned = (i >= 344 && i <= 791) || (i >= 9920 && i <= 22207);
        if (!owned) {
            ASSERT_EQ(run.after[i], run.before[i]) << i;
        }
    }
}

TEST(Road, OneEditFromFileToFile) {
    const SaveImage img = sample_save();
    const std::vector<int> keys = {kDown, kEnter, kDown, kEnter, kTab,   kTab, '4',
                                   '2',   kEnter, kTab,  kTab,   kEnter, kF4,  kF10};
    FileRun run(img, keys);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.waits, keys.size());
    ASSERT_FALSE(run.after.empty());
    expect_rest_unchanged(run);

    // The counters are written back as they were.
    EXPECT_TRUE(
        std::equal(run.after.begin() + 344, run.after.begin() + 792, run.before.begin() + 344));

    // Each civ block: its kept records in slot order, numbered, then empty-slot records, then
    // its last slot's record. Only civ 2's second live unit changed: x = 42, and the opened mark.
    int live_seen = 0;
    for (int c = 1; c <= kCivCount; ++c) {
        int j = 0;
        for (int k = 1; k < kSlotsPerCiv; ++k) {
            UnitRecord rec = img.unit(first_slot(c) + k - 1);
            if (!kept_record(rec)) continue;
            if (c == 2 && rec[kUnitTypeByte] != kEmptyType && ++live_seen == 2) {
                rec[kUnitXByte] = 42;
                rec[kUnitMarkByte] = kOpenedMark;
            }
            rec[kUnitPositionByte] = static_cast<std::uint8_t>(j);
            EXPECT_EQ(run.record(c, j), rec) << c << " " << j;
            ++j;
        }
        for (; j < kSlotsPerCiv - 1; ++j)
            EXPECT_EQ(run.record(c, j), kEmptySlotRecord) << c << " " << j;
        EXPECT_EQ(run.record(c, 127), img.unit(first_slot(c) + 127)) << c;
    }
    EXPECT_GE(live_seen, 2);
}

TEST(Road, F10OnAChooserInAFormOpenedByF2EndsTheEdit) {
    SaveImage img;
    img.counter(1, 0, 4).counter(1, 3, 1);
    // F2 on civ 1; the type chooser closed with F10 on type 3; DONE: the edit ends with the
    // file written back, no further key read.
    const std::vector<int> keys = {kF2, kEnter, kDown, kDown, kDown, kF10, kUp, kEnter};
    FileRun run(img, keys);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.waits, keys.size());
    ASSERT_FALSE(run.after.empty());
    expect_rest_unchanged(run);
    const UnitRecord added = {kOpenedMark, 0, 0, 3, 6, 0, 255, 0, 255, 0, 0, 255};
    EXPECT_EQ(run.record(1, 0), added);
    EXPECT_EQ(run.after[344 + 0], 4);  // type 0: +1 on adding, -1 on the change
    EXPECT_EQ(run.after[344 + 6], 2);
}

TEST(Road, F10OnAChooserThenDeletingTheLastUnitEndsTheEdit) {
    SaveImage img;
    img.unit(first_slot(2), 1, 5, 5, 0).city(0, 5, 5, 1, 0);
    // The home city chooser closed with F10, then F1 deletes the civ's only unit: the unit
    // list returns without a key and the edit ends.
    const std::vector<int> keys = {kDown, kEnter, kEnter, kTab, kEnter, kF10, kF1};
    FileRun run(img, keys);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.waits, keys.size());
    ASSERT_FALSE(run.after.empty());
    const UnitRecord deleted = {kOpenedMark, 5, 5, kEmptyType, 3, 0, 255, 0, 255, 0, 0, kNoHomeCity};
    EXPECT_EQ(run.record(2, 0), deleted);
}

}  // namespace
}  // namespace screens_test
