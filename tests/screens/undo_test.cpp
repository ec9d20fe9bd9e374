#include <gtest/gtest.h>

#include <map>
#include <set>

#include "console/keyin.hpp"
#include "harness.hpp"
#include "screens/changes.hpp"

namespace screens_test {
namespace {

constexpr int kUndoCiv = 2;
const int kUndoX5 = first_slot(kUndoCiv);
constexpr std::uint8_t kNoteAttr = attr(15, 0);  // white on black

// Civ 2 with units 1..5 of types Rifles, Bowmen, Rifles, Rifles, Militia, each at (k, k) with
// home city record 4 (a city of civ 2).
SaveImage civ2() {
    SaveImage img;
    img.type_name(0, "Militia").type_name(2, "Bowmen").type_name(5, "Rifles");
    img.city(4, 9, 9, kUndoCiv - 1, 2).city_name(2, "Veldhaven");
    int k = 0;
    for (int type : {5, 2, 5, 5, 0}) {
        ++k;
        img.unit(kUndoX5 + k - 1, type, k, k, 4);
    }
    for (int t = 0; t < kUnitTypes; ++t)
        img.counter(kUndoCiv, t, static_cast<std::uint8_t>(10 + t));
    return img;
}

struct Snapshot {
    std::vector<UnitRecord> units;
    Counters counters;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The tables whole at the waits asked for, by the index of the key then asked for.
struct Snapshots {
    Snapshots(Harness& h, std::set<std::size_t> waits) : wanted(std::move(waits)) {
        h.keys.on_wait = [this, &h](const VirtualScreen&) {
            if (wanted.count(count) != 0) at[count] = {units_of(h.t()), counters_of(h.t())};
            ++count;
        };
    }
    std::set<std::size_t> wanted;
    std::map<std::size_t, Snapshot> at;
    std::size_t count = 0;
};

std::string note(const VirtualScreen& s) {
    return trimmed(s, 8, kNoteRow, 80);
}

// Which screen a frame shows.
std::string screen_of(const VirtualScreen& s) {
    if (s.text(12, 5, 10) == "SELECT CIV") return "civ";
    if (s.text(8, 2, 24) == "Edit military units for ") return "list";
    if (s.text(8, 6, 5) == "UNIT:") return "form";
    return "?";
}

TEST(Undo, EveryKindOfChangeUndoneAndRedoneWhole) {
    struct Case {
        std::string name;
        std::vector<int> before;  // up to the change
        std::vector<int> change;
        std::vector<int> to;  // from the change to where F9 is pressed
        std::string screen;   // where that is
        std::string undone;   // the note after F9
    };
    const Case cases[] = {
        {"type",
         open_form(1),
         {kEnter, kDown, kDown, kEnter},
         {},
         "form",
         "UNDONE: TYPE CHANGE TO BOWMEN"},
        {"home city",
         open_form(1) + std::vector<int>{kTab},
         {kEnter, kEnter},
         {},
         "form",
         "UNDONE: HOME CITY OF RIFLES"},
        {"x", open_form(1) + repeat(kTab, 2), typed("73\r"), {}, "form", "UNDONE: X OF RIFLES"},
        {"y", open_form(2) + repeat(kTab, 3), typed("4\r"), {}, "form", "UNDONE: Y OF BOWMEN"},
        {"delete", open_form(2), {kF1}, {}, "list", "UNDONE: DELETE OF BOWMEN"},
        {"group delete", open_form(1), {kF3}, {}, "list", "UNDONE: DELETE OF 3 RIFLES"},
        {"duplicate", open_form(4), {kF5}, {kUp, kEnter}, "list", "UNDONE: COPY OF RIFLES"},
        {"add", {kDown}, {kF2}, {kUp, kEnter}, "civ", "UNDONE: NEW UNIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(civ2());
        const std::size_t before = c.before.size();
        const std::size_t at = before + c.change.size() + c.to.size();
        Snapshots snaps(h, {before, at, at + 1, at + 2});
        ASSERT_FALSE(h.run(c.before + c.change + c.to + std::vector<int>{kF9, kShiftF9}));
        ASSERT_EQ(h.waits(), at + 3);
        ASSERT_NE(snaps.at[before], snaps.at[at]) << "the change changed nothing";
        EXPECT_EQ(snaps.at[at + 1], snaps.at[before]);
        EXPECT_EQ(snaps.at[at + 2], snaps.at[at]);
        // Each step stays on its screen, drawn again from the tables, and says what it did.
        EXPECT_EQ(screen_of(h.frame(at + 1)), c.screen);
        EXPECT_EQ(screen_of(h.frame(at + 2)), c.screen);
        EXPECT_EQ(note(h.frame(at + 1)), c.undone);
        EXPECT_EQ(note(h.frame(at + 2)), "RE" + c.undone.substr(2));
        EXPECT_TRUE(row_attr(h.frame(at + 1), kNoteRow, 8, 7 + static_cast<int>(c.undone.size()),
                             kNoteAttr));
    }
}

TEST(Undo, ScreensShowTheStepsTables) {
    Harness h(civ2());
    // The Bowmen (entry 2) deleted; on the rebuilt list, F9 with the highlight on entry 4.
    ASSERT_FALSE(h.run(open_form(2) + std::vector<int>{kF1, kDown, kDown, kDown, kF9}));
    const VirtualScreen& list = h.last();
    EXPECT_EQ(trimmed(list, 8, 2, 80), "Edit military units for   5");
    EXPECT_EQ(list.text(12, 5, 6), "Bowmen");
    EXPECT_EQ(list.at(12, 7).attr, kHighAttr);  // entry 4 stays highlighted

    // In the form the fields are drawn again: X back at 1 after 42.
    Harness form(civ2());
    ASSERT_FALSE(form.run(open_form(1) + repeat(kTab, 2) + typed("42\r") + std::vector<int>{kF9}));
    EXPECT_EQ(form.last().text(14, 10, 2), "1 ");
    EXPECT_EQ(form.unit(kUndoX5)[kUnitXByte], 1);
}

TEST(Undo, ThousandChangesUndoneAndRedone) {
    Harness h(civ2());
    const std::vector<int> start = open_form(1) + repeat(kTab, 2);
    const int changes = kHistoryChanges + 100;
    std::vector<int> keys = start;
    // X of the first unit (1) set to 2, 1, 2, ...: every entry a change.
    for (int k = 1; k <= changes; ++k) keys = keys + typed(k % 2 == 1 ? "2\r" : "1\r");
    keys = keys + repeat(kF9, kHistoryChanges + 1) + repeat(kShiftF9, kHistoryChanges + 1);
    const std::size_t p = start.size();
    // The wait before change k is p + 2 (k - 1); after all of them the steps begin.
    const auto before_change = [&](int k) { return p + 2 * static_cast<std::size_t>(k - 1); };
    const std::size_t undos = before_change(changes + 1);
    const std::size_t redos = undos + kHistoryChanges + 1;
    const int forgotten = changes - kHistoryChanges;
    Snapshots snaps(
        h, {before_change(forgotten + 1), before_change(changes - 9), before_change(changes + 1),
            undos + 10, undos + kHistoryChanges, redos + kHistoryChanges});
    std::vector<std::string> notes;
    const auto snap_wait = h.keys.on_wait;
    h.keys.on_wait = [&](const VirtualScreen& s) {
        notes.push_back(note(s));
        snap_wait(s);
    };
    // Not h.run: it would keep thousands of frames.
    h.keys.set(keys);
    EXPECT_THROW(run_edit(h.editor), InputEnded);

    EXPECT_EQ(snaps.at[undos + 10], snaps.at[before_change(changes - 9)]);
    EXPECT_EQ(snaps.at[undos + kHistoryChanges], snaps.at[before_change(forgotten + 1)]);
    EXPECT_EQ(notes[undos + kHistoryChanges + 1], "NOTHING TO UNDO");
    EXPECT_EQ(snaps.at[redos + kHistoryChanges], snaps.at[before_change(changes + 1)]);
    EXPECT_EQ(notes[redos + kHistoryChanges + 1], "NOTHING TO REDO");
    EXPECT_EQ(h.s().history.unsaved, changes);
}

TEST(Undo, AFormNeverUndoesTheMakingOfItsOwnUnit) {
    Harness h(civ2());
    const auto units = units_of(h.t());
    const auto counters = counters_of(h.t());
    // F2 on civ 2, F9 in the new unit's form; F5 there, F9 in the copy's form; both forms
    // closed, then F9 three times on the civ screen.
    const std::vector<int> keys = {kDown, kF2, kF9, kF5, kF9, kUp, kEnter, kF9, kF9, kF9};
    Snapshots snaps(h, {2, 3, 4, 5});
    ASSERT_FALSE(h.run(keys));
    EXPECT_EQ(note(h.frame(3)), "NOTHING TO UNDO HERE");
    EXPECT_EQ(screen_of(h.frame(3)), "form");
    EXPECT_EQ(snaps.at[3], snaps.at[2]);
    EXPECT_EQ(note(h.frame(5)), "NOTHING TO UNDO HERE");
    EXPECT_EQ(snaps.at[5], snaps.at[4]);
    EXPECT_EQ(note(h.frame(8)), "UNDONE: COPY OF MILITIA");
    EXPECT_EQ(note(h.frame(9)), "UNDONE: NEW UNIT");
    EXPECT_EQ(note(h.frame(10)), "NOTHING TO UNDO");
    EXPECT_EQ(screen_of(h.frame(10)), "civ");
    EXPECT_EQ(units_of(h.t()), units);
    EXPECT_EQ(counters_of(h.t()), counters);

    // Nor redoes the delete of its unit: that is done from the list.
    Harness r(civ2());
    ASSERT_FALSE(r.run(open_form(2) +
                       std::vector<int>{kF1, kF9, kDown, kEnter, kShiftF9, kUp, kEnter, kShiftF9}));
    EXPECT_EQ(note(r.frame(9)), "NOTHING TO REDO HERE");
    EXPECT_EQ(screen_of(r.frame(9)), "form");
    EXPECT_EQ(note(r.last()), "REDONE: DELETE OF BOWMEN");
    EXPECT_FALSE(is_live(r.t(), kUndoX5 + 1));
}

TEST(Undo, AListThatAStepEmptiesWaitsForF4) {
    Harness h(civ2());
    // A unit added to civ 3, which had none; its list; F9 takes the unit away, Shift-F9 puts
    // it back, F4 leaves.
    ASSERT_FALSE(h.run({kDown, kDown, kF2, kUp, kEnter, kEnter, kF9, kDown, kShiftF9, kF4}));
    EXPECT_EQ(trimmed(h.frame(7), 8, 2, 80), "Edit military units for   0");
    EXPECT_EQ(note(h.frame(7)), "UNDONE: NEW UNIT");
    EXPECT_EQ(trimmed(h.frame(8), 8, 2, 80), "Edit military units for   0");  // Down: no leaving
    EXPECT_EQ(trimmed(h.frame(9), 8, 2, 80), "Edit military units for   1");
    EXPECT_EQ(screen_of(h.last()), "civ");
    EXPECT_EQ(h.s().pos1, 3);
}

TEST(Undo, TheNoteStandsOnItsRowUntilTheNextKeyAndNeverOnStandardOutput) {
    Harness h(civ2(), StandardOutput::collected);
    ASSERT_FALSE(h.run(open_form(1) + std::vector<int>{kF3, kDown, kF9}));
    const VirtualScreen& deleted = h.frame(4);
    EXPECT_EQ(note(deleted), "DELETED 3 RIFLES: F9 UNDOES");
    EXPECT_TRUE(row_attr(deleted, kNoteRow, 8, 34, kNoteAttr));
    EXPECT_TRUE(row_attr(deleted, kNoteRow, 35, 80, kFrameAttr));
    EXPECT_EQ(h.frame(5).row_text(kNoteRow), std::string(80, ' '));
    EXPECT_TRUE(row_attr(h.frame(5), kNoteRow, 1, 80, kFrameAttr));
    EXPECT_EQ(note(h.last()), "UNDONE: DELETE OF 3 RIFLES");
    EXPECT_EQ(h.standard_output.find("DELETE"), std::string::npos);
    EXPECT_EQ(h.standard_output.find("UNDONE"), std::string::npos);
}

// The editor with Ctrl-C asked about, as at the terminal.
struct Asking {
    explicit Asking(Harness& h)
        : ask(
              h.keys, [this] { return editor.s.history.unsaved; }, kNoteRow),
          con(h.screen, ask),
          editor{h.t(), con} {}
    QuitQuestion ask;
    VirtualConsole con;
    Editor editor;
};

TEST(Undo, CtrlCAsksWhileAChangeWouldBeLost) {
    Harness h(civ2());
    Asking a(h);
    h.keys.record = true;
    h.keys.set(open_form(2) + std::vector<int>{kF1, kCtrlC, kDown, kCtrlC, kCtrlC});
    EXPECT_THROW(run_edit(a.editor), Interrupted);
    EXPECT_EQ(h.keys.left(), 0u);
    // Asked after the delete, on the note's row; Down then takes the question back and moves
    // the highlight.
    const VirtualScreen& asked = h.frame(6);
    EXPECT_EQ(note(asked), "CTRL-C AGAIN QUITS WITHOUT SAVING 1 CHANGE");
    EXPECT_TRUE(row_attr(asked, kNoteRow, 8, 49, attr(15, 4)));
    EXPECT_EQ(h.frame(7).at(12, 5).attr, kHighAttr);
    EXPECT_EQ(note(h.frame(7)), "");

    // With nothing to lose, or everything undone, the first Ctrl-C ends the edit.
    for (const std::vector<int>& keys :
         {std::vector<int>{kDown, kCtrlC, kDown},
          open_form(2) + std::vector<int>{kF1, kF9, kCtrlC, kDown}}) {
        Harness again(civ2());
        Asking b(again);
        again.keys.set(keys);
        EXPECT_THROW(run_edit(b.editor), Interrupted);
        EXPECT_EQ(again.keys.left(), 1u);
    }
}

}  // namespace
}  // namespace screens_test
