#include "console/keyin.hpp"

#include <string>

#include "console/keys.hpp"

namespace tessaly {

namespace {

int counted(int key, ConsoleState& s, const std::function<bool(int key)>& counts_for_f10) {
    if (counts_for_f10(key)) s.c1 = key;
    return key;
}

}  // namespace

int keyin(Console& con, ConsoleState& s, const std::function<bool(int key)>& counts_for_f10) {
    return counted(con.getkey(), s, counts_for_f10);
}

int keyin_escape_acts(Console& con, ConsoleState& s,
                      const std::function<bool(int key)>& counts_for_f10) {
    return counted(con.getkey_escape_acts(), s, counts_for_f10);
}

int keyin(Console& con, ConsoleState& s) {
    return keyin(con, s, [](int) { return true; });
}

int keyin_not_for_f10(Console& con, ConsoleState& s) {
    return keyin(con, s, [](int) { return false; });
}

int numin(Console& con, ConsoleState& s) {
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
        if (s.c2 == kEnter) return s.y8;
    }
}

}  // namespace tessaly
