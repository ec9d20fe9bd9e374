#pragma once

// The edit's changes, for undo and redo. A change keeps only what it touched: the records of
// the unit slots it changed and the counters of its civ, as they stood before it. Undoing it
// swaps them with the tables, so that the same bytes then hold what the change made, for a
// redo to swap back. Both kinds of storage are rings of a fixed size, made once: the oldest
// change is forgotten when a new one finds no room.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/tables.hpp"

namespace tessaly {

// What a change was, in the words of the one action that made it.
enum class ChangeKind : std::uint8_t {
    type,           // a type taken in the chooser
    home,           // a home city taken in the chooser
    x,              // an X entered
    y,              // a Y entered
    deleted,        // F1
    deleted_group,  // F3
    duplicated,     // F5
    added,          // F2
};

// What the note about a change names.
struct ChangeFacts {
    ChangeKind kind = ChangeKind::type;
    int civ = 0;    // the civ whose units and counters it changed, 1..8
    int type = 0;   // the type byte it is about: the unit's, or the new one for a type taken
    int units = 0;  // the unit records it changed, filled in when it is kept
    friend bool operator==(const ChangeFacts&, const ChangeFacts&) = default;
};

enum class Step { undo, redo };

// Changes held at least.
inline constexpr int kHistoryChanges = 1024;
// Records held for them. Of the changes, only deletes touch more than one record, and a delete
// touches live units only. The changes held were made one after the other, so the units they
// delete are at most the slots live before the first of them and the units the others added:
// their records are at most the slots and two for each change.
inline constexpr int kHistoryRecords = kUnitSlots + 2 * kHistoryChanges;

struct History {
    using Counters = std::array<std::uint8_t, kCounterRecordSize>;

    // A record as it stood, by slot.
    struct Kept {
        std::uint16_t slot = 0;
        UnitRecord tab{};
    };
    // A change held: its records are kept[first..first + facts.units), round the ring.
    struct Change {
        ChangeFacts facts;
        int first = 0;
        Counters counters{};
    };

    std::vector<Change> changes = std::vector<Change>(kHistoryChanges);
    std::vector<Kept> kept = std::vector<Kept>(kHistoryRecords);
    int oldest = 0;      // ring index of the oldest change held
    int held = 0;        // changes held, those undone included
    int done = 0;        // of those, the ones in effect, from the oldest
    int kept_first = 0;  // ring index of the oldest kept record
    int kept_held = 0;   // records kept by the changes held
    // Changes in effect, the forgotten ones included: what a quit without saving would lose.
    int unsaved = 0;

    // The change being made: its records and counters before it, until it is kept.
    bool open = false;
    Change next;
    std::array<Kept, kSlotsPerCiv> before{};
    int before_count = 0;
};

// Starts a change of civ `facts.civ`, with its counters as they stand now. The slots it
// touches follow with keep_slot, before they are written.
void begin_change(History& h, const Tables& t, ChangeFacts facts);
// Keeps the record of `slot` as it stands now, for the change begun.
void keep_slot(History& h, const Tables& t, int slot);
// Ends the change begun: the records that differ now are kept with the counters, and what was
// undone can no longer be redone. A change that changed nothing is dropped. Returns its facts
// (units counts the records it changed), nothing when it was dropped.
std::optional<ChangeFacts> end_change(History& h, const Tables& t);

// The change that `step` would apply next: the last one done, or the last one undone.
std::optional<ChangeFacts> next_change(const History& h, Step step);
// Whether applying that change leaves unit slot `slot` empty.
bool empties_slot(const History& h, Step step, int slot);
// Undoes or redoes it, in the tables; returns its facts, nothing when there is none.
std::optional<ChangeFacts> apply_step(History& h, Tables& t, Step step);

}  // namespace tessaly
