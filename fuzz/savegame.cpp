// Loads a saved game made from arbitrary bytes and writes it back into a copy. Checks that
// only the two regions the write-back owns change, that the odd counter bytes keep their
// values, that every civ block comes out as its kept records closed up and numbered, then
// empty-slot records, then its last slot as it was, and that writing the result back again
// changes nothing more.
//
// Input: the bytes of the six regions the load reads, laid end to end in file order (see
// regions.hpp); a shorter input leaves the rest of them as in the sample saved game.

#include "model/savegame.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "regions.hpp"
#include "samplegame.hpp"

using namespace tessaly;

namespace {

void check(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "invariant of line %d broken\n", line);
    std::abort();
}
#define CHECK(condition) check((condition), __LINE__)

bool owned(std::size_t i) {
    return (i >= kCountersOffset && i < kCountersOffset + kCountersSize) ||
           (i >= kUnitsOffset && i < kUnitsOffset + kUnitsSize);
}

UnitRecord record_at(const std::vector<std::uint8_t>& image, int civ, int place) {
    UnitRecord rec;
    std::memcpy(rec.data(),
                image.data() + kUnitsOffset + (civ - 1) * kCivBlockSize + place * kUnitRecordSize,
                rec.size());
    return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> kSample = sample_save().bytes();
    std::vector<std::uint8_t> before = kSample;
    fuzzing::lay_onto_regions({data, size}, before);

    static Tables t;  // large: kept off the stack
    t = Tables{};
    load_image(t, before);
    for (const auto& column : t.world) {
        for (auto v : column) CHECK(v == 0 || (v >= 1 && v <= kCivCount) || v % 100 == 0);
    }

    std::vector<std::uint8_t> after = before;
    putciv_image(t, after);
    CHECK(after.size() == before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!owned(i)) CHECK(after[i] == before[i]);
    }
    for (std::size_t i = 1; i < kCountersSize; i += 2) {
        CHECK(after[kCountersOffset + i] == before[kCountersOffset + i]);
    }

    // Each block: the kept records of its first 127 slots in slot order, numbered from 0 in
    // byte 10, then empty-slot records, then the last slot's record untouched. Where the kept
    // records end is counted in the file as read, not found at the first empty-slot record
    // written: a deleted record kept for its byte 10 alone (type 255, every other byte 0) is
    // byte for byte the empty-slot record once renumbered to position 0. Such a record is no
    // longer kept when read again, so its block is not a fixed point of the write-back.
    bool renumbered_away = false;
    for (int c = 1; c <= kCivCount; ++c) {
        int written = 0;
        for (int j = 0; j < kSlotsPerCiv - 1; ++j) {
            UnitRecord rec = record_at(before, c, j);
            if (!kept_record(rec)) continue;
            rec[kUnitPositionByte] = static_cast<std::uint8_t>(written);
            const UnitRecord out = record_at(after, c, written++);
            CHECK(out == rec);
            renumbered_away = renumbered_away || !kept_record(out);
        }
        for (int j = written; j < kSlotsPerCiv - 1; ++j) {
            CHECK(record_at(after, c, j) == kEmptySlotRecord);
        }
        CHECK(record_at(after, c, kSlotsPerCiv - 1) == record_at(before, c, kSlotsPerCiv - 1));
    }

    // Otherwise a second run over the result changes nothing.
    if (!renumbered_away) {
        t = Tables{};
        load_image(t, after);
        std::vector<std::uint8_t> again = after;
        putciv_image(t, again);
        CHECK(again == after);
    }
    return 0;
}
