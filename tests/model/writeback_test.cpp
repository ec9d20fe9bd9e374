/*
 * Checks how unit records and counters go back into a savegame image. The block cases load an
 * image, let putciv_image write into a copy of it, and compare one civ's 128 records with the
 * expected ones: kept records close up to the front and are numbered, while the last slot stays
 * where it is. The counter test looks at single bytes of the same output. The file test goes
 * through the disk with civin and save, handing the identity from the load to the save, then
 * compares the bytes and loads the result again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "support/case_name.hpp"
#include "support/temp_dir.hpp"

namespace tessaly {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr int kCiv = 2;

// The cases give each live unit its slot number as x, so a record that ends up in the wrong place
// differs from the expected one.
UnitRecord live(int x, int type = 1) {
    return {0,   static_cast<std::uint8_t>(x),
            7,   static_cast<std::uint8_t>(type),
            3,   0,
            255, 0,
            255, 0,
            99,  255};
}

// The 128 records of civ kCiv's block as written.
std::vector<UnitRecord> written_block(const std::vector<std::uint8_t>& image) {
    std::vector<UnitRecord> out(kSlotsPerCiv);
    const std::size_t at = kUnitsOffset + (kCiv - 1) * kCivBlockSize;
    for (int j = 0; j < kSlotsPerCiv; ++j) {
        std::copy_n(image.begin() + static_cast<long>(at + j * kUnitRecordSize), kUnitRecordSize,
                    out[j].begin());
    }
    return out;
}

UnitRecord numbered(UnitRecord r, int position) {
    r[kUnitPositionByte] = static_cast<std::uint8_t>(position);
    return r;
}

struct BlockCase {
    const char* name;
    std::map<int, UnitRecord> slots;     // civ-relative slot -> record; the rest empty-slot records
    std::map<int, UnitRecord> expected;  // block position -> record; the rest empty-slot records
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteBack : public ::testing::TestWithParam<BlockCase> {};

TEST_P(WriteBack, ComposesTheBlock) {
    const BlockCase& c = GetParam();
    SaveImage img;
    for (const auto& [slot, rec] : c.slots) img.unit(first_slot(kCiv) + slot - 1, rec);
    Tables t;
    load_image(t, img.bytes());
    t.blktab = live(1);  // whatever the form left there is replaced

    // The output starts as a copy of the loaded bytes, so old records are still in it: with slots
    // 3, 7 and 9 in use, the one at index 8 must be replaced by an empty-slot record.
    std::vector<std::uint8_t> out = img.bytes();
    putciv_image(t, out);

    const auto block = written_block(out);
    for (int j = 0; j < kSlotsPerCiv; ++j) {
        const auto it = c.expected.find(j);
        const UnitRecord want = it == c.expected.end() ? kEmptySlotRecord : it->second;
        EXPECT_EQ(block[j], want) << c.name << ": record " << j;
    }
    EXPECT_EQ(t.blktab, kEmptySlotRecord);
}

// The type is empty but other bytes are not 0, and that is enough to be kept and numbered.
const UnitRecord kDeleted = {32, 17, 9, kEmptyType, 6, 0, 255, 0, 255, 0, 40, 3};
// A type alone does not make a record kept; it comes through only in the last slot, which is taken
// over unchanged.
const UnitRecord kTypeOnly = {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0};

// Slots count from 1 and block positions from 0: slots 3, 7 and 9 close up to records 0, 1 and 2,
// each with its new number. Slot 128 is position 127; it neither moves forward nor gets a number,
// so slots 1 and 128 give records 0 and 127 with empty ones between.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBack,
    ::testing::Values(BlockCase{"slots 3, 7 and 9",
                                {{3, live(3)}, {7, live(7)}, {9, live(9)}},
                                {{0, numbered(live(3), 0)},
                                 {1, numbered(live(7), 1)},
                                 {2, numbered(live(9), 2)}}},
                      BlockCase{"a deleted unit keeps its place",
                                {{2, kDeleted}, {4, live(4)}},
                                {{0, numbered(kDeleted, 0)}, {1, numbered(live(4), 1)}}},
                      BlockCase{"all 0 but the type: dropped, unless in the last slot",
                                {{1, kTypeOnly}, {5, live(5)}, {128, kTypeOnly}},
                                {{0, numbered(live(5), 0)}, {127, kTypeOnly}}},
                      BlockCase{"no kept record", {}, {}},
                      BlockCase{"a kept record in the last slot stays the 128th, as it is",
                                {{1, live(1)}, {128, live(128)}},
                                {{0, numbered(live(1), 0)}, {127, live(128)}}}),
    testing_support::CaseName());

TEST(WriteBackCounters, AreWrittenAsHeld) {
    SaveImage img;
    // The test adds no units, so a recount would not give the 7 that must come out.
    img.counter(kCiv, 2, 0).counter(kCiv, 5, 7);
    Tables t;
    load_image(t, img.bytes());
    t.grids[kCiv].grid[4] = static_cast<std::uint8_t>(t.grids[kCiv].grid[4] - 1);  // wraps to 255
    std::vector<std::uint8_t> out = img.bytes();
    putciv_image(t, out);
    EXPECT_EQ(out[kCountersOffset + (kCiv - 1) * kCounterRecordSize + 4], 255);
    EXPECT_EQ(out[kCountersOffset + (kCiv - 1) * kCounterRecordSize + 10], 7);  // not recomputed
    // Counter 2 sits at byte 4 and counter 5 at byte 10 of the record; the bytes at odd offsets
    // must stay as they were in the image.
    for (std::size_t i = 1; i < kCountersSize; i += 2) {
        EXPECT_EQ(out[kCountersOffset + i], img.bytes()[kCountersOffset + i]) << i;
    }
}

// Every byte outside the two regions the write-back owns, and the length, as before.
void expect_only_owned_regions_differ(const std::vector<std::uint8_t>& before,
                                      const std::vector<std::uint8_t>& after) {
    // A failed ASSERT ends only this helper, not the test that calls it. Here it keeps the loop
    // from reading past the end of a shorter result.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool owned = (i >= kCountersOffset && i < kCountersOffset + kCountersSize) ||
                           (i >= kUnitsOffset && i < kUnitsOffset + kUnitsSize);
        if (!owned) {
            ASSERT_EQ(before[i], after[i]) << "byte " << i;
        }
    }
}

// The whole road: load, edit, save, load again. The failures of a save are in save_test.cpp.
TEST(WriteBackFile, ChangesOnlyItsRegions) {
    TempDir dir;
    const auto file = dir / "game.sav";
    const SaveImage img = sample_save();
    std::vector<std::uint8_t> before = img.bytes();
    before.resize(kMinFileSize + 777, 0xA5);  // bytes after the last region stay too
    write_file(file, before);

    Tables t;
    LoadResult loaded = civin(t, file.string());
    ASSERT_EQ(loaded.status, LoadStatus::ok);
    t.units[first_slot(4) + 3].tab[kUnitXByte] = 42;
    t.units[first_slot(7)].tab[kUnitTypeByte] = kEmptyType;
    t.grids[1].grid[0] = 200;
    PosixFileOps ops;
    const SaveResult r = save(ops, t, file.string(), loaded.identity, {});
    ASSERT_EQ(r.status, SaveStatus::saved) << "step " << static_cast<int>(r.step);

    const auto after = read_file(file);
    expect_only_owned_regions_differ(before, after);

    // Loading the result finds each civ's kept records first, numbered without gaps.
    Tables again;
    ASSERT_EQ(civin(again, file.string()).status, LoadStatus::ok);
    EXPECT_EQ(again.grids[1].grid[0], 200);
    for (int c = 1; c <= kCivCount; ++c) {
        bool gap = false;
        // The last slot is left out, since it keeps its place even after a gap. Once a slot is not
        // kept, a kept one after it fails the test.
        for (int k = 0; k < kSlotsPerCiv - 1; ++k) {
            const auto& tab = again.units[first_slot(c) + k].tab;
            if (!kept_record(tab)) {
                gap = true;
                continue;
            }
            EXPECT_FALSE(gap) << "civ " << c << " slot " << k + 1;
            EXPECT_EQ(tab[kUnitPositionByte], k);
        }
    }
}

}  // namespace
}  // namespace tessaly
