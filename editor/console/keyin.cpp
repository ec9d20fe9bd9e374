#include "console/keyin.hpp"

#include <string>

#include "console/keys.hpp"

namespace tessaly {

int keyin(Console& con, ConsoleState& s) {
    s.c1 = con.getkey();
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

}  // namespace tessaly
