#pragma once

// The input of fuzz_editor, shared with the seed maker: byte 0 picks the base game and a few
// shapes, byte 1 counts patches of 3 bytes each, and every byte after them is one key of
// kEditorKeys (taken modulo its size).

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/keys.hpp"
#include "samplegame.hpp"

namespace tessaly::fuzzing {

// Bits of byte 0.
inline constexpr std::uint8_t kSampleBase = 1;        // the sample saved game, not a fresh one
inline constexpr std::uint8_t kFullBlock = 2;         // one civ with all 128 slots taken
inline constexpr std::uint8_t kEveryCity = 4;         // all 128 city records present
inline constexpr std::uint8_t kRedirectedOutput = 8;  // standard output not a terminal
inline constexpr int kFullBlockCivShift = 4;          // bits 4..6: that civ, less 1

// The saved game that byte 0 asks for, before any patch.
inline SaveImage base_game(std::uint8_t shape) {
    SaveImage img = (shape & kSampleBase) != 0 ? sample_save() : SaveImage();
    if ((shape & kFullBlock) != 0) {
        // A full block: 128-entry lists and no free slot.
        const int civ = ((shape >> kFullBlockCivShift) & 7) + 1;
        for (int k = 0; k < kSlotsPerCiv; ++k) {
            img.unit(first_slot(civ) + k, k % kUnitTypes, k % kMapWidth, k % kMapHeight, k);
        }
    }
    if ((shape & kEveryCity) != 0) {
        // Every city present: the chooser's 129 entries.
        for (int k = 0; k < kCityRecords; ++k) img.city(k, k % kMapWidth, k % kMapHeight, k % 9, k);
    }
    return img;
}

// The keys the editor reacts to, some it ignores, and a few that end a screen.
inline constexpr std::array<int, 40> kEditorKeys = {
    kUp,     kDown, kUp,   kDown,     kEnter, kEnter, kEnter, kTab,  kTab,       kShiftTab,
    kF1,     kF2,   kF3,   kF4,       kF5,    kF6,    kF10,   kAltA, kBackspace, 'G',
    'g',     '0',   '1',   '2',       '3',    '4',    '5',    '7',   '8',        '9',
    kEscape, 'a',   kLeft, kPageDown, kF7,    0x0100, 255,    kDown, kTab,       kEnter,
};

// The input byte that stands for `key`, which must be one of kEditorKeys.
inline constexpr std::uint8_t editor_key_byte(int key) {
    for (std::size_t i = 0; i < kEditorKeys.size(); ++i) {
        if (kEditorKeys[i] == key) return static_cast<std::uint8_t>(i);
    }
    return 0xFF;  // no such key: the seed maker refuses it
}

}  // namespace tessaly::fuzzing
