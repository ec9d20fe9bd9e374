/*
 * Writes text and numbers for several screens and runs the pick list the choosers share.
 * run_chooser borrows pos1 for its own highlight, so each call needs a close_chooser with the same
 * right edge to clear the window and restore the row.
 */
#include "screens/common.hpp"

#include <array>
#include <charconv>
#include <string>

#include "console/keys.hpp"
#include "console/picklist.hpp"

namespace tessaly {

void put_number(Console& con, int n) {
    std::array<char, 12> digits;  // an int's sign and digits
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    con.cout(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

void print_at(Console& con, int column, int row, std::string_view text) {
    con.gotoxy(column, row);
    con.cprintf(text);
}

void cout_at(Console& con, int column, int row, std::string_view text) {
    con.gotoxy(column, row);
    con.cout(text);
}

namespace {

constexpr int kChooserLeft = 25;
constexpr int kChooserTop = 4;
constexpr int kChooserBottom = kChooserTop + kListRows - 1;

}  // namespace

int run_chooser(Editor& e, int n, int right, bool clear_each_pass,
                const std::function<void(int entry)>& draw,
                const std::function<int(int key, int chosen)>& find) {
    e.s.chooser.pos2 = e.s.pos1;
    e.s.chooser.y1 = 1;
    e.s.pos1 = 1;
    ScrollingList list;
    list.n = n;
    list.left = kChooserLeft;
    list.top = kChooserTop;
    list.right = right;
    list.bottom = kChooserBottom;
    list.clear_each_pass = clear_each_pass;
    list.paging = true;
    list.find = find;
    list.ends = [](int key) { return key == kEnter || key == kF10; };
    list.draw = draw;
    run_list(e.con, e.s, e.s.chooser.y1, list);
    // Top entry and row both count from 1: with entry 6 on top, row 3 is entry 6 + 3 - 1 = 8.
    return e.s.chooser.y1 + e.s.pos1 - 1;
}

void close_chooser(Editor& e, int right) {
    e.con.window(kChooserLeft, kChooserTop, right, kChooserBottom);
    e.con.textbackground(kLightGrey);
    e.con.clrscr();
    e.s.pos1 = e.s.chooser.pos2;
}

}  // namespace tessaly
