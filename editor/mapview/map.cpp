#include "mapview/map.hpp"

#include <string_view>

#include "console/keys.hpp"

namespace tessaly {

namespace {

constexpr int kOverlayKey = 'G';  // upper case only

}  // namespace

void maplod(Tables& t) {
    for (auto& column : t.world) column.fill(0);
    for (int e1 = 1; e1 <= kUnitSlots; ++e1) {
        const auto& tab = t.units[e1].tab;
        if (tab[kUnitTypeByte] == kEmptyType) continue;
        mark_square(t, tab[kUnitXByte], tab[kUnitYByte], civ_of_slot(e1));
    }
    for (int k = 1; k <= kCityRecords; ++k) {
        const Citdat& c = t.cits[k];
        // An owner above 7 has no civ colour: such a city is not shown.
        if (c.val == kNoCity || c.owner > kCivCount - 1) continue;
        mark_square(t, c.citx, c.city, (c.owner + 1) * 10);
    }
}

void mapdraw(const Tables& t, Console& con, ConsoleState& keys, MapState& m) {
    con.textmode(kMode80x50);
    con.window(1, 1, kMapWidth, kMapHeight);
    con.textbackground(0);
    con.clrscr();
    for (int x = 0; x < kMapWidth; ++x) {
        for (int y = 0; y < kMapHeight; ++y) {
            // The bottom-right cell is never drawn: it stays blank from the clear.
            if (x == kMapWidth - 1 && y == kMapHeight - 1) continue;
            const int md = t.world[x][y];
            const MapSquare mc = map_square(md);
            con.window(x + 1, y + 1, x + 1, y + 1);
            con.textcolor(mc.colour);
            con.clrscr();
            if (md > 0) {
                con.cout(std::string_view(&mc.mark, 1));
            } else if (m.digits == 1) {
                const char digit = overlay_digit(x, y);
                con.cout(std::string_view(&digit, 1));
            }
        }
    }
    m.ct2 = keyin(con, keys);
    m.digits = m.ct2 == kOverlayKey ? 1 : 0;
    con.textmode(kMode80x25);
}

void map(Tables& t, Console& con, ConsoleState& keys, MapState& m) {
    maplod(t);
    m.digits = 0;
    do {
        mapdraw(t, con, keys, m);
    } while (m.ct2 == kOverlayKey);
}

}  // namespace tessaly
