#include "console/picklist.hpp"

#include "console/keys.hpp"

namespace tessaly {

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
        if (list.on_key) list.on_key(s.c2);
        if (list.ends(s.c2)) return;
    }
}

}  // namespace tessaly
