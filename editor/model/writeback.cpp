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

// Civ c's block as 128 records: the kept records of its first 127 slots in slot order,
// numbered from 0 in byte 10, then empty-slot records, then the last slot's record as it is
// in memory. Every block comes out exactly 128 records long, whatever its last slot holds.
void compose_block(Tables& t, int c, std::uint8_t* out) {
    const int first = first_slot(c);
    int position = 0;
    auto put = [&](const UnitRecord& rec) {
        std::memcpy(out, rec.data(), rec.size());
        out += rec.size();
    };
    for (int s = first; s < first + kSlotsPerCiv - 1; ++s) {
        if (!kept_by_save(t, s)) continue;
        auto& tab = t.units[s].tab;
        tab[kUnitPositionByte] = static_cast<std::uint8_t>(position++);
        put(tab);
    }
    for (; position < kSlotsPerCiv - 1; ++position) put(t.blktab);
    put(t.units[first + kSlotsPerCiv - 1].tab);
}

}  // namespace

void putciv_image(Tables& t, std::span<std::uint8_t> image) {
    t.blktab = kEmptySlotRecord;
    std::uint8_t* counters = image.data() + kCountersOffset;
    for (int c = 1; c <= kCivCount; ++c) {
        std::memcpy(counters + (c - 1) * kCounterRecordSize, t.grids[c].grid.data(),
                    kCounterRecordSize);
    }
    for (int c = 1; c <= kCivCount; ++c) {
        compose_block(t, c, image.data() + kUnitsOffset + (c - 1) * kCivBlockSize);
    }
}

}  // namespace tessaly
