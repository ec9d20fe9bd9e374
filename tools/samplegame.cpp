/*
 * Builds saved games in memory. The constructor fills the image with repeatable noise and then
 * blanks the names, city marks and unit slots; the setters write single fields at their file
 * offsets and return the image, so calls can be chained. sample_save uses those setters to make
 * one fixed, varied game. Its numbers come from a single seeded generator, so the order of the
 * draws is part of the result, and later writes to a slot replace earlier ones.
 */
#include "samplegame.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessaly {

namespace {

// Writes exactly N bytes: a shorter text is padded with zeros and a longer one is cut. A text of
// exactly N characters fills the field and leaves no closing zero, so readers must stop at the
// field size.
template <std::size_t N>
void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        bytes[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    }
}

}  // namespace

// A size below kMinFileSize is raised to it, so the fixed offsets fit. Bytes that nothing sets
// later keep the noise, which lets a test notice code that reads or changes bytes it should leave
// alone. The fixed seed makes every image of one size start out the same.
SaveImage::SaveImage(std::size_t size) : bytes_(std::max(size, kMinFileSize)) {
    std::uint32_t seed = 0x2545F491u;
    for (auto& b : bytes_) {
        seed = seed * 1103515245u + 12345u;
        // The middle bits are taken because the low bits of such a generator repeat after short
        // cycles.
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    for (int c = 1; c <= kCivCount; ++c) civ_name(c, "");
    for (int t = 0; t < kUnitTypes; ++t) type_name(t, "");
    for (int n = 0; n < kCityNames; ++n) city_name(n, "");
    // Only the mark byte is set, so an empty record still has noise for its position, owner and
    // name.
    for (int k = 0; k < kCityRecords; ++k)
        bytes_[kCitiesOffset + k * kCityRecordSize + kCityMarkByte] = kNoCity;
    for (int s = 1; s <= kUnitSlots; ++s) unit(s, kEmptySlotRecord);
}

SaveImage& SaveImage::civ_name(int civ, std::string_view name) {
    put_text<kCivNameSize>(bytes_, kCivNamesOffset + (civ - 1) * kCivNameSize, name);
    return *this;
}

// Civs count from 1 and types from 0. Neither is checked, here or in the other setters, so callers
// must stay in range.
std::size_t SaveImage::counter_offset(int civ, int type) const {
    return kCountersOffset + (civ - 1) * kCounterRecordSize + counter_byte(type);
}

SaveImage& SaveImage::counter(int civ, int type, std::uint8_t value) {
    bytes_[counter_offset(civ, type)] = value;
    return *this;
}

std::uint8_t SaveImage::counter(int civ, int type) const {
    return bytes_[counter_offset(civ, type)];
}

// Sets five bytes and leaves the rest of the record as it was. The name number is separate from
// the record number k: record 0 may well show name 5.
SaveImage& SaveImage::city(int k, int x, int y, int owner, int name_number, bool present) {
    std::uint8_t* rec = bytes_.data() + kCitiesOffset + k * kCityRecordSize;
    rec[kCityXByte] = static_cast<std::uint8_t>(x);
    rec[kCityYByte] = static_cast<std::uint8_t>(y);
    // Any mark but kNoCity makes the record present: the record's own number k (0..127) is one.
    rec[kCityMarkByte] = present ? static_cast<std::uint8_t>(k) : kNoCity;
    rec[kCityOwnerByte] = static_cast<std::uint8_t>(owner);
    rec[kCityNameByte] = static_cast<std::uint8_t>(name_number);
    return *this;
}

SaveImage& SaveImage::type_name(int type, std::string_view name) {
    put_text<kTypeNameSize>(bytes_, kTypesOffset + type * kTypeRecordSize, name);
    return *this;
}

SaveImage& SaveImage::city_name(int number, std::string_view name) {
    put_text<kCityNameSize>(bytes_, kCityNamesOffset + number * kCityNameSize, name);
    return *this;
}

// Slots count from 1 through all civs' blocks, so slot 1 lies at kUnitsOffset itself.
std::size_t SaveImage::unit_offset(int slot) const {
    return kUnitsOffset + static_cast<std::size_t>(slot - 1) * kUnitRecordSize;
}

SaveImage& SaveImage::unit(int slot, const UnitRecord& record) {
    std::memcpy(bytes_.data() + unit_offset(slot), record.data(), record.size());
    return *this;
}

// Replaces the whole slot: bytes not set here come from kNewUnitRecord, not from the unit that was
// there. The position byte is the place within the civ's block counted from 0, so a civ's first
// slot gets 0.
SaveImage& SaveImage::unit(int slot, int type, int x, int y, int home) {
    const int place = (slot - 1) % kSlotsPerCiv;
    UnitRecord rec = kNewUnitRecord;
    rec[kUnitXByte] = static_cast<std::uint8_t>(x);
    rec[kUnitYByte] = static_cast<std::uint8_t>(y);
    rec[kUnitTypeByte] = static_cast<std::uint8_t>(type);
    rec[kUnitPositionByte] = static_cast<std::uint8_t>(place);
    rec[kUnitHomeByte] = static_cast<std::uint8_t>(home);
    return unit(slot, rec);
}

// Returns a copy; changing it does not touch the image until it is passed back to unit(slot,
// record).
UnitRecord SaveImage::unit(int slot) const {
    UnitRecord rec{};
    std::memcpy(rec.data(), bytes_.data() + unit_offset(slot), rec.size());
    return rec;
}

SaveImage sample_save() {
    SaveImage img;
    static constexpr std::array<std::string_view, kCivCount> kCivs = {
        "Aranthi",  "Belmora",  "Corvasse",   "Dunmarch",
        "Eskeland", "Faroviel", "Gallowmere", "Ironhavenese"};  // the last is exactly 12 characters
    for (int c = 1; c <= kCivCount; ++c) img.civ_name(c, kCivs[c - 1]);

    static constexpr std::array<std::string_view, kUnitTypes> kTypes = {
        "Militia",      "Spearmen",  "Bowmen",   "Riders",   "Legion",     "Ballista",   "Galley",
        "Lancers",      "Crossbows", "Halberds", "Dragoons", "Musketeers", "Cannon",     "Frigate",
        "Rangers",      "Fusiliers", "Hussars",  "Mortar",   "Ironclad",   "Grenadiers", "Rifles",
        "Artillerymen", "Howitzer",  "Gunboat",  "Sappers",  "Scouts",     "Engineers",  "Balloon"};
    for (int t = 0; t < kUnitTypes; ++t) img.type_name(t, kTypes[t]);

    static constexpr std::array<std::string_view, 20> kCityNamesList = {
        "Kingsbridgend",  // exactly 13 characters
        "Ostmark",       "Veldhaven", "Tarrow", "Quillon",    "Brenna", "Soldane",   "Marrowfield",
        "Lisk",          "Ardmoor",   "Pellin", "Harrowgate", "Cobb",   "Thornwick", "Elsby",
        "Rundell",       "Saltcombe", "Yarrow", "Duskwater",  "Fenmoor"};
    // Name numbers from 20 up stay blank from the constructor.
    for (std::size_t n = 0; n < kCityNamesList.size(); ++n) {
        img.city_name(static_cast<int>(n), kCityNamesList[n]);
    }

    // Cities: k, x, y, owner, name number. Civ 1 (owner 0) owns three, civ 8 none.
    struct CityDef {
        int k, x, y, owner, name;
    };
    // Each name number here equals its record number, and record 6 is left out.
    static constexpr std::array<CityDef, 14> kCitiesList = {{{0, 12, 8, 0, 0},
                                                             {1, 30, 20, 1, 1},
                                                             {2, 45, 12, 2, 2},
                                                             {3, 60, 33, 3, 3},
                                                             {4, 20, 40, 4, 4},
                                                             {5, 70, 5, 5, 5},
                                                             {7, 8, 44, 6, 7},
                                                             {8, 14, 10, 0, 8},
                                                             {9, 33, 22, 1, 9},
                                                             {10, 50, 30, 2, 10},
                                                             {11, 65, 45, 3, 11},
                                                             {12, 25, 15, 0, 12},
                                                             {13, 40, 38, 1, 13},
                                                             {14, 55, 18, 2, 14}}};
    for (const auto& c : kCitiesList) img.city(c.k, c.x, c.y, c.owner, c.name);
    // Marked empty, but with a position and an owner that must not count.
    img.city(sample::kEmptyCityRecord, 36, 26, 4, 6, false);

    // Units of every civ, with gaps in each block.
    std::uint32_t seed = 7;
    // Gives 0 to mod - 1. The shift drops the weak low bits and leaves 24, so the cast to int
    // cannot turn negative. Each call moves the shared seed on, so an added or removed draw
    // changes everything drawn after it, the counters included.
    auto next = [&seed](int mod) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(mod));
    };
    for (int c = 1; c <= kCivCount; ++c) {
        const int first = first_slot(c);
        const int count = 4 + 2 * c;  // 6 to 20 units
        int place = 0;
        for (int i = 0; i < count; ++i) {
            // Places count from 1. The first two units take 1 and 2; the third adds 2 to 4 and
            // lands on 4 to 6, leaving one to three empty slots. Even with the widest gaps, civ
            // 8's 20 units end by place 38.
            place += 1 + (i % 3 == 2 ? 1 + next(3) : 0);  // every third leaves a gap
            // Civ 1 always gets 0 and uses no draw. For the others about one in four has no home,
            // and the rest get a record number from 0 to 14, whoever owns that city.
            const int home = c == 1 ? 0 : (next(4) == 0 ? kNoHomeCity : next(15));
            // One draw a statement: the order of a call's arguments is the compiler's choice,
            // and the sample must be the same whichever compiler built it.
            const int y = next(kMapHeight);
            const int x = next(kMapWidth);
            const int type = next(kUnitTypes);
            img.unit(first + place - 1, type, x, y, home);
        }
    }
    // Civ 2's first units share a square with civ 5's, and one stands in a city of civ 3.
    img.unit(first_slot(2), 2, 44, 44, 1);
    img.unit(first_slot(5), 6, 44, 44, 4);
    img.unit(first_slot(6), 5, 45, 12, kNoHomeCity);
    // A live unit in civ 3's last slot.
    img.unit(first_slot(sample::kFullLastSlotCiv) + kSlotsPerCiv - 1, 4, 61, 34, 2);
    // Deleted: type 255, but every other byte still set.
    img.unit(sample::kDeletedSlot,
             {kOpenedMark, 17, 9, kEmptyType, kTypeChangedMark, 0, 255, 0, 255, 0, 4, 0});

    // Counters as the game might have left them: close to the units, but not equal.
    for (int c = 1; c <= kCivCount; ++c) {
        // Each counter gets 0, 1 or 2 in place of the constructor's noise.
        for (int t = 0; t < kUnitTypes; ++t) img.counter(c, t, static_cast<std::uint8_t>(next(3)));
    }
    return img;
}

}  // namespace tessaly
