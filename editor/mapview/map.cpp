#include "mapview/map.hpp"

#include "console/keys.hpp"
#include "console/picklist.hpp"

namespace tessaly {

namespace {

constexpr int kOverlayKey = 'G';  // upper case only

void set(Tables& t, int x, int y, int value) {
    // Positions read from the file may lie off the map: those squares are not drawn.
    if (on_map(x, y)) t.world[x][y] = static_cast<std::int16_t>(value);
}

}  // namespace

void maplod(Editor& e) {
    Tables& t = e.t;
    for (auto& column : t.world) column.fill(0);
    for (int e1 = 1; e1 <= kUnitSlots; ++e1) {
        const auto& tab = t.units[e1].tab;
        if (tab[kUnitTypeByte] == kEmptyType) continue;
        set(t, tab[kUnitXByte], tab[kUnitYByte], civ_of_slot(e1));
    }
    for (int k = 1; k <= kCityRecords; ++k) {
        const citdat& c = t.cits[k];
        // An owner above 7 has no civ colour: such a city is not shown.
        if (c.val == kNoCity || c.owner > kCivCount - 1) continue;
        set(t, c.citx, c.city, (c.owner + 1) * 10);
    }
}

void mapdraw(Editor& e) {
    Console& con = e.con;
    con.textmode(kMode80x50);
    con.window(1, 1, kMapWidth, kMapHeight);
    con.textbackground(0);
    con.clrscr();
    // x and y count in the shared c1 and c2, as the civ screen's loop expects afterwards.
    for (int x = 0; x < kMapWidth; ++x) {
        e.s.c1 = x;
        for (int y = 0; y < kMapHeight; ++y) {
            e.s.c2 = y;
            const int md = e.t.world[x][y];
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
            } else if (e.s.y1 == 1) {
                const char digit = static_cast<char>('0' + (x % 10 != 0 ? x % 10 : y % 10));
                con.cout(std::string_view(&digit, 1));
            }
        }
        e.s.c2 = kMapHeight;
    }
    e.s.c1 = kMapWidth;
    e.s.ct2 = keyin(con, e.s);
    e.s.y1 = e.s.ct2 == kOverlayKey ? 1 : 0;
    con.textmode(kMode80x25);
}

void map(Editor& e) {
    maplod(e);
    e.s.y1 = 0;
    do {
        mapdraw(e);
    } while (e.s.ct2 == kOverlayKey);
}

}  // namespace tessaly
