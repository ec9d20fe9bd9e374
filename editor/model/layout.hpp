#pragma once

// Where the editor's six regions lie in a saved game, and how long their records are.
// Every offset is an absolute byte position from the start of the file.

#include <cstddef>

namespace tessaly {

inline constexpr int kCivCount = 8;
inline constexpr int kSlotsPerCiv = 128;
inline constexpr int kUnitSlots = kCivCount * kSlotsPerCiv;  // 1024
inline constexpr int kCityRecords = 128;
inline constexpr int kUnitTypes = 28;
inline constexpr int kCityNames = 256;
inline constexpr int kMapWidth = 80;
inline constexpr int kMapHeight = 50;

inline constexpr std::size_t kCivNameSize = 12;
inline constexpr std::size_t kCounterRecordSize = 56;
inline constexpr std::size_t kCityRecordSize = 28;
inline constexpr std::size_t kTypeRecordSize = 34;
inline constexpr std::size_t kTypeNameSize = 12;
inline constexpr std::size_t kUnitRecordSize = 12;
inline constexpr std::size_t kCityNameSize = 13;

inline constexpr std::size_t kCivNamesOffset = 128;     // 0x80
inline constexpr std::size_t kCountersOffset = 344;     // 0x158
inline constexpr std::size_t kCitiesOffset = 5384;      // 0x1508
inline constexpr std::size_t kTypesOffset = 8968;       // 0x2308
inline constexpr std::size_t kUnitsOffset = 9920;       // 0x26C0
inline constexpr std::size_t kCityNamesOffset = 26992;  // 0x6970

// Byte 2t of a civ's counter record counts its units of type t; byte 2t + 1 is not interpreted.
inline constexpr int counter_byte(int type) {
    return 2 * type;
}

inline constexpr std::size_t kCountersSize = kCivCount * kCounterRecordSize;  // 448
inline constexpr std::size_t kCivBlockSize = kSlotsPerCiv * kUnitRecordSize;  // 1536
inline constexpr std::size_t kUnitsSize = kUnitSlots * kUnitRecordSize;       // 12288

// A file from which every region can be read whole.
inline constexpr std::size_t kMinFileSize = kCityNamesOffset + kCityNames * kCityNameSize;  // 30320

// Bytes of a unit record.
inline constexpr int kUnitMarkByte = 0;  // kOpenedMark once the unit has been opened in the form
inline constexpr int kUnitXByte = 1;
inline constexpr int kUnitYByte = 2;
inline constexpr int kUnitTypeByte = 3;
inline constexpr int kUnitFlagByte = 4;       // kTypeChangedMark once the type has been chosen
inline constexpr int kUnitPositionByte = 10;  // place in the civ block, renumbered on write-back
inline constexpr int kUnitHomeByte = 11;

// What the editor stores in the uninterpreted bytes 0 and 4 of a unit record.
inline constexpr unsigned char kOpenedMark = 32;
inline constexpr unsigned char kTypeChangedMark = 6;

inline constexpr unsigned char kEmptyType = 255;  // type byte of an empty slot
inline constexpr unsigned char kNoHomeCity = 255;
inline constexpr int kNoCity = 255;  // presence mark of an empty city record

// Bytes of a city record that the editor reads.
inline constexpr int kCityXByte = 4;
inline constexpr int kCityYByte = 5;
inline constexpr int kCityMarkByte = 6;
inline constexpr int kCityOwnerByte = 11;
inline constexpr int kCityNameByte = 22;

}  // namespace tessaly
