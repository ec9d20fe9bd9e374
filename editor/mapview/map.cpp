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
            const int md = t.world[x][y];
            std::string_view mc = " ";
            int colour = 0;
            if (md >= 10) {
                mc = "X";
                colour = md / 10;
            } else if (md > 0) {
                mc = "*";
                colour = md;
            }
            if (colour >= static_cast<int>(civcol.size())) colour = 0;
            if (x == kMapWidth - 1 && y == kMapHeight - 1) continue;
            con.window(x + 1, y + 1, x + 1, y + 1);
            con.textcolor(civcol[static_cast<std::size_t>(colour)]);
            con.clrscr();
            if (md > 0) {
                con.cout(mc);
            } else if (m.digits == 1) {
                const char digit = static_cast<char>('0' + (x % 10 != 0 ? x % 10 : y % 10));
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
