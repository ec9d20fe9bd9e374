// Loads arbitrary bytes as a saved game and writes it back into a copy. Checks that only the
// two regions the write-back owns change, that the odd counter bytes keep their values, that
// every civ block comes out closed up and numbered, and that writing the result back again
// changes nothing more.

#include "model/savegame.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Short inputs are padded, so the fuzzer spends its time on the regions' contents.
    std::vector<std::uint8_t> before(data, data + size);
    if (before.size() < kMinFileSize) before.resize(kMinFileSize, 0);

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
    // Each block: the written records, numbered from 0 in byte 10, then empty-slot records.
    // A record kept only for its byte 10 may come out all 0 but its type once renumbered: such
    // a block is not a fixed point of the write-back.
    bool renumbered_away = false;
    for (int c = 0; c < kCivCount; ++c) {
        const std::uint8_t* block = after.data() + kUnitsOffset + c * kCivBlockSize;
        bool filling = false;
        for (int j = 0; j < kSlotsPerCiv - 1; ++j) {
            UnitRecord rec;
            std::memcpy(rec.data(), block + j * kUnitRecordSize, rec.size());
            if (filling || rec == kEmptySlotRecord) {
                filling = true;
                CHECK(rec == kEmptySlotRecord);
            } else {
                CHECK(rec[kUnitPositionByte] == j);
                renumbered_away = renumbered_away || !kept_record(rec);
            }
        }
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
