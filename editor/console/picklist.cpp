#include "console/picklist.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "console/keys.hpp"

namespace tessaly {

namespace {

// Where a list stands: its top entry and highlighted row, over n entries.
struct ListPlace {
    int& top;
    int& pos1;
    int n;

    int chosen() const { return top + pos1 - 1; }
    int last_top() const { return std::max(1, n - (kListRows - 1)); }

    void down() {
        if (pos1 < kListRows) {
            ++pos1;
        } else {
            ++top;
            if (top > n - (kListRows - 1)) top = n - (kListRows - 1);
        }
    }
    void up() {
        if (pos1 > 1) {
            --pos1;
        } else if (top > 1) {
            --top;
        }
    }
    // A short list shows every entry from its first row; the highlight stays on one of them.
    void fit() {
        if (n < kListRows + 1) {
            top = 1;
            if (pos1 > n) pos1 = n;
        }
    }
    // The highlight and the rows shown move together, as far as the list goes.
    void page(int rows) {
        const int entry = std::clamp(chosen() + rows, 1, n);
        top = std::clamp(top + rows, 1, last_top());
        pos1 = entry - top + 1;
    }
    // Highlights entry e, scrolling no further than it takes to show it.
    void show(int e) {
        if (e < top) top = e;
        if (e > top + kListRows - 1) top = e - (kListRows - 1);
        pos1 = e - top + 1;
    }
};

// The row of the list's window a click is on: 0 when it is on none of the window's rows that
// hold an entry, -1 when it is outside the window.
int row_clicked(const ScrollingList& list, const MouseEvent& m) {
    if (m.column < list.left || m.column > list.right || m.row < list.top || m.row > list.bottom) {
        return -1;
    }
    const int r = m.row - list.top + 1;
    return r <= kListRows && r <= list.n ? r : 0;
}

// What the key read last does to the list before it is drawn again, besides Up and Down.
void move(const ScrollingList& list, ListPlace& at, int key) {
    if (const std::optional<MouseEvent> m = mouse_event(key)) {
        if (m->action == MouseAction::click) {
            if (const int r = row_clicked(list, *m); r > 0) at.pos1 = r;
            return;
        }
        for (int i = 0; i < kWheelStep; ++i) {
            if (m->action == MouseAction::wheel_down) {
                at.down();
            } else {
                at.up();
            }
        }
        at.fit();
        return;
    }
    if (list.paging) {
        switch (key) {
            case kHome:
                return at.show(1);
            case kEnd:
                return at.show(at.n);
            case kPageUp:
                return at.page(-kListRows);
            case kPageDown:
                return at.page(kListRows);
            default:
                break;
        }
    }
    if (list.find) {
        if (const int e = list.find(key, at.chosen()); e >= 1 && e <= at.n) at.show(e);
    }
}

// The key a click stands for: Enter on the highlighted entry, or the key whose name it is on
// outside the window. A click on another row stays a click, which the next pass takes.
int clicked_key(Console& con, ConsoleState& s, const ScrollingList& list, int key) {
    const std::optional<MouseEvent> m = mouse_event(key);
    if (!m || m->action != MouseAction::click) return key;
    const int r = row_clicked(list, *m);
    if (r == s.pos1) return pressed(s, kEnter, true);
    if (r < 0) return press_named_key(con, s, key, true);
    return key;
}

}  // namespace

void run_list(Console& con, ConsoleState& s, int& top, const ScrollingList& list) {
    ListPlace at{top, s.pos1, list.n};
    // The top entry and highlighted row of the window as last drawn; 0 before the first pass.
    int drawn_top = 0, drawn_pos = 0;
    for (;;) {
        con.setcursortype(0);
        if (s.c2 == kDown) at.down();
        at.fit();
        if (s.c2 == kUp) at.up();
        move(list, at, s.c2);
        con.window(list.left, list.top, list.right, list.bottom);
        con.textcolor(kListText);
        con.textbackground(kListBackground);
        if (list.clear_each_pass) con.clrscr();
        // Between passes only the key and `on_key` run, and neither draws on the window nor
        // changes an entry, so the rows drawn last pass still show their entries: where the
        // entries shown moved by fewer rows than the window shows, those rows are copied to
        // their entries' new rows, and only the rows that show a new entry, or whose highlight
        // changed, are drawn again. Not where standard output is redirected: the entries'
        // numbers go there on every pass, as every row is drawn.
        const int shown = std::min(kListRows, list.n);
        const int shift = top - drawn_top;  // the rows the entries moved up
        bool kept = !list.clear_each_pass && drawn_top > 0 && con.cout_on_screen();
        if (kept && shift != 0) {
            const int moved = shown - std::abs(shift);
            kept = moved > 0 &&
                   con.copy_rows(shift > 0 ? 1 + shift : 1, moved, shift > 0 ? 1 : 1 - shift);
        }
        for (int r = 1; r <= shown; ++r) {
            const int was = r + shift;  // the row that showed the entry last pass
            if (kept && was >= 1 && was <= shown && (was == drawn_pos) == (r == s.pos1)) continue;
            con.gotoxy(1, r);
            con.textbackground(r == s.pos1 ? kListHighlight : kListBackground);
            con.clreol();
            list.draw(top + r - 1);
        }
        drawn_top = top;
        drawn_pos = s.pos1;
        s.c2 = clicked_key(con, s, list, keyin(con, s));
        if (list.on_key) list.on_key(s.c2);
        if (list.ends(s.c2)) return;
    }
}

}  // namespace tessaly
