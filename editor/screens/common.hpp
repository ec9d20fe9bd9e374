#pragma once

// Small pieces that several screens share: numbers through standard output, how a unit's type
// and home city are named, the per-type counters, and the list of a civ's live units.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "screens/state.hpp"

namespace tessaly {

using UnitList = decltype(EditorState::warr);

// Colours of the editor's screens.
inline constexpr int kBlack = 0;
inline constexpr int kCyan = 3;
inline constexpr int kLightGrey = 7;
inline constexpr int kWhite = 15;

// Writes n in decimal through standard output.
void put_number(Console& con, int n);

// Writes text at (column, row) of the current window: through the console, or through
// standard output.
void print_at(Console& con, int column, int row, std::string_view text);
void cout_at(Console& con, int column, int row, std::string_view text);

// The two choosers' pick list: n entries in the window (25, 4) to (right, 18), ending on
// Enter or F10, which takes the entry as Enter does (read through keyin, it also ends the
// edit once the form closes). Saves the caller's pos1 in pos2, opens on the first entry and
// returns the entry taken.
int run_chooser(Editor& e, int n, int right, bool clear_each_pass,
                const std::function<void(int entry)>& draw);

// Clears the chooser's window to light grey and gives the caller its pos1 back.
void close_chooser(Editor& e, int right);

// The text of a unit's type: its name, or "?" and the number for a byte that names no type.
std::string type_text(const Tables& t, std::uint8_t type);

// The name shown for a home-city byte: the city's name, or citn[0] ("none") for a byte that
// names no city record.
std::string_view home_city_text(const Tables& t, std::uint8_t home);

// citn[0]: what a unit without a home city shows.
void set_none_name(Tables& t);

// Adds delta (modulo 256) to civ's counter of `type`; a byte that names no type has no
// counter, and nothing is changed for it.
void count_unit(Tables& t, int civ, int type, int delta);

// Fills warr[1..ctw] with the civ-relative numbers of the live units in the block at x5.
void live_units(const Tables& t, int x5, UnitList& warr, int& ctw);

// The civ-relative number a new unit takes: the first free number of the last gap in the
// live numbers, else one past the last live unit, 1 when there is none. 129 means no slot.
int new_unit_number(const UnitList& warr, int ctw);

// new_unit_number for the block at x5 as it stands now.
int new_unit_number(const Tables& t, int x5);

}  // namespace tessaly
