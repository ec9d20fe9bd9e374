#include "console/keys.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void run_edit(Editor& e) {
    // c1 is the key last read through keyin anywhere, so F10 on the map, or on a chooser in a
    // form that then closes without another keyin, ends the edit too.
    do {
        disp(e);
        win1(e);
    } while (e.s.c1 != kF10);
}

}  // namespace tessaly
