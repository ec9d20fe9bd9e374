#include <cstring>

#include "model/savegame.hpp"

namespace tessaly {

bool kept_record(const UnitRecord& rec) {
    for (std::size_t i = 0; i < rec.size(); ++i) {
        if (i != kUnitTypeByte && rec[i] != 0) return true;
    }
    return false;
}

bool kept_by_save(const Tables& t, int slot) {
    const bool last = slot - first_slot(civ_of_slot(slot)) == kSlotsPerCiv - 1;
    return last || kept_record(t.units[slot].tab);
}

namespace {

// Calls `visit(slot, position)` for each kept record of civ c's first 127 slots, in slot
// order, with the place it takes in the written block. Returns the number of them.
template <typename Visit>
int each_kept(const Tables& t, int c, Visit visit) {
    const int first = first_slot(c);
    int position = 0;
    for (int s = first; s < first + kSlotsPerCiv - 1; ++s) {
        if (kept_by_save(t, s)) visit(s, position++);
    }
    return position;
}

// Civ c's block as 128 records: the kept records of its first 127 slots in slot order,
// numbered from 0 in byte 10, then empty-slot records, then the last slot's record as it is
// in memory. Every block comes out exactly 128 records long, whatever its last slot holds.
void compose_block(const Tables& t, int c, std::uint8_t* out) {
    auto put = [&](const UnitRecord& rec) {
        std::memcpy(out, rec.data(), rec.size());
        out += rec.size();
    };
    int position = each_kept(t, c, [&](int s, int place) {
        UnitRecord rec = t.units[s].tab;
        rec[kUnitPositionByte] = static_cast<std::uint8_t>(place);
        put(rec);
    });
    for (; position < kSlotsPerCiv - 1; ++position) put(kEmptySlotRecord);
    put(t.units[first_slot(c) + kSlotsPerCiv - 1].tab);
}

}  // namespace

void compose_image(const Tables& t, std::span<std::uint8_t> image) {
    std::uint8_t* counters = image.data() + kCountersOffset;
    for (int c = 1; c <= kCivCount; ++c) {
        std::memcpy(counters + (c - 1) * kCounterRecordSize, t.grids[c].grid.data(),
                    kCounterRecordSize);
    }
    for (int c = 1; c <= kCivCount; ++c) {
        compose_block(t, c, image.data() + kUnitsOffset + (c - 1) * kCivBlockSize);
    }
}

void renumber_written(Tables& t) {
    t.blktab = kEmptySlotRecord;
    for (int c = 1; c <= kCivCount; ++c) {
        each_kept(t, c, [&](int s, int place) {
            t.units[s].tab[kUnitPositionByte] = static_cast<std::uint8_t>(place);
        });
    }
}

void putciv_image(Tables& t, std::span<std::uint8_t> image) {
    compose_image(t, image);
    renumber_written(t);
}

}  // namespace tessaly
