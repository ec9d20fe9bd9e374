#include <string>

#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "mapview/map.hpp"
#include "screens/changes.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

namespace {

constexpr int kListLeft = 12, kListTop = 6, kListRight = 24;
constexpr int kListBottom = kListTop + kCivCount - 1;

// The civ screen's own lines stand on free rows between the list and the key legend.
constexpr int kLineColumn = 8;
constexpr int kNoticeRow = 16;
constexpr int kMessageRow = 18;

void draw_line(Console& con, int row, const ScreenNote& note) {
    if (note.text.empty()) return;
    con.window(1, 1, 80, 25);
    con.textcolor(note.text_colour);
    con.textbackground(note.background);
    print_at(con, kLineColumn, row, note.text);
}

// The message lasts until the next key: its row goes back to the frame's light grey.
void clear_message(Editor& e) {
    if (e.s.message.text.empty()) return;
    e.s.message = {};
    e.con.window(1, kMessageRow, 80, kMessageRow);
    e.con.textcolor(kBlack);
    e.con.textbackground(kLightGrey);
    e.con.clrscr();
}

}  // namespace

void disp(Editor& e) {
    Console& con = e.con;
    con.textbackground(kLightGrey);
    con.textcolor(kBlack);
    con.window(1, 1, 80, 25);
    con.clrscr();
    cout_at(con, 8, 2, "KALDERON TROOP DEPLOYMENT EDITOR");
    cout_at(con, 12, 5, "SELECT CIV");
    cout_at(con, 12, 23, "<f10> DONE   <f2> ADD   <f6> MAP");
    draw_line(con, kNoticeRow, e.s.notice);
    draw_line(con, kMessageRow, e.s.message);
    show_note(e);
}

void run_civ_list(Editor& e) {
    Console& con = e.con;
    EditorState& s = e.s;
    // The window is cleared once, before the list first draws; from then on its rows cover it.
    if (s.civs.st == 0) {
        con.window(kListLeft, kListTop, kListRight, kListBottom);
        con.textcolor(kListText);
        con.textbackground(kListBackground);
        con.clrscr();
        s.civs.st = 1;
    }
    // Eight rows in a list of fifteen: the list never scrolls, its top stays the first civ.
    ScrollingList list;
    list.n = kCivCount;
    list.left = kListLeft;
    list.top = kListTop;
    list.right = kListRight;
    list.bottom = kListBottom;
    list.ends = [](int key) {
        return key == kEnter || key == kF10 || key == kF2 || key == kF6 || is_step_key(key);
    };
    list.on_key = [&](int) {
        clear_message(e);
        take_note_back(e);
    };
    list.draw = [&](int civ) { con.cprintf(field_text(e.t.civil[civ].civ)); };
    int top = 1;
    run_list(con, s, top, list);
}

void win1(Editor& e) {
    run_civ_list(e);
    e.s.civs.posh = e.s.pos1;
    if (e.s.c2 == kEnter) {
        // The list comes back after every form, until F4 or until the civ has no unit left.
        do {
            united(e);
        } while (e.s.list.ctw > 0 && e.s.c2 != kF4);
    }
    if (e.s.c2 == kF2) {
        // Adding would do nothing: say why, as the unit form's F5 does, until the next key.
        if (new_unit_number(e.t, first_slot(e.s.pos1)) > kSlotsPerCiv) {
            e.s.message = {std::string(kNoFreeSlotText), kWhite, kBlack};
        } else {
            unadd(e);
        }
    }
    if (e.s.c2 == kF6) map(e.t, e.con, e.s, e.s.map);
    if (is_step_key(e.s.c2)) take_step(e, e.s.c2);
}

}  // namespace tessaly
