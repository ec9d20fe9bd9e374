#include "console/picklist.hpp"

#include <string>

namespace tessaly {

int read_key(Console& con) {
    const int ch = con.getch();
    if (ch != 0) return ch;
    return con.getch() << 8;
}

int keyin(Console& con, ConsoleState& s) {
    s.c1 = read_key(con);
    return s.c1;
}

void numin(Console& con, ConsoleState& s) {
    s.y8 = s.z1;
    con.cout(std::to_string(s.y8));
    for (;;) {
        s.c2 = keyin(con, s);
        s.z1 = s.c2 - '0';
        if (s.c2 == kBackspace) {
            s.y8 /= 10;
        } else if (s.z1 >= 0 && s.z1 <= 9 && s.y8 < 10) {
            s.y8 = s.y8 * 10 + s.z1;
        }
        con.clrscr();
        con.cout(std::to_string(s.y8));
        if (s.c2 == kEnter) return;
    }
}

void run_list(Console& con, ConsoleState& s, int& top, const ScrollingList& list) {
    const int n = list.n;
    for (;;) {
        con.setcursortype(0);
        if (s.c2 == kDown) {
            if (s.pos1 < kListRows) {
                ++s.pos1;
            } else {
                ++top;
                if (top > n - (kListRows - 1)) top = n - (kListRows - 1);
            }
        }
        if (n < kListRows + 1) {
            top = 1;
            if (s.pos1 > n) s.pos1 = n;
        }
        if (s.c2 == kUp) {
            if (s.pos1 > 1) {
                --s.pos1;
            } else if (top > 1) {
                --top;
            }
        }
        con.window(list.left, list.top, list.right, list.bottom);
        con.textcolor(kListText);
        con.textbackground(kListBackground);
        if (list.clear_each_pass) con.clrscr();
        for (int r = 1; r <= kListRows && r <= n; ++r) {
            con.gotoxy(1, r);
            con.textbackground(r == s.pos1 ? kListHighlight : kListBackground);
            con.clreol();
            list.draw(top + r - 1);
        }
        s.c2 = keyin(con, s);
        if (list.ends(s.c2)) return;
    }
}

void run_civ_list(Console& con, ConsoleState& s, const std::function<void(int r)>& name) {
    constexpr int kCivs = 8;
    for (;;) {
        con.setcursortype(0);
        if (s.c2 == kDown && s.pos1 < kCivs) ++s.pos1;
        if (s.c2 == kUp && s.pos1 > 1) --s.pos1;
        con.window(12, 6, 24, 13);
        con.textcolor(kListText);
        con.textbackground(kListBackground);
        if (s.st == 0) con.clrscr();
        for (int r = 1; r <= kCivs; ++r) {
            con.gotoxy(1, r);
            con.textbackground(r == s.pos1 ? kListHighlight : kListBackground);
            name(r);
            s.st = 1;
            con.clreol();
        }
        s.c2 = keyin(con, s);
        if (s.c2 == kEnter || s.c2 == kF10 || s.c2 == kF2 || s.c2 == kF6) return;
    }
}

}  // namespace tessaly
