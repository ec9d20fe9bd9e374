#include "mapview/map.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "console/keys.hpp"

namespace tessaly {

namespace {

constexpr int kOverlayKey = 'G';  // upper case only

// The status row of a map taller than the terminal.
constexpr std::string_view kViewBefore = "Map rows ";
constexpr std::string_view kViewAfter = " of 0 to 49: Up Down PgUp PgDn Home End scroll";

// Where a scroll key or a turn of the wheel puts the first row shown, of `fit` rows; -1 for
// any other key (a click included).
int scrolled_top(int key, int top, int fit) {
    const int last = kMapHeight - fit;
    if (const std::optional<MouseEvent> m = mouse_event(key);
        m && m->action != MouseAction::click) {
        const int rows = m->action == MouseAction::wheel_up ? -kWheelStep : kWheelStep;
        return std::clamp(top + rows, 0, last);
    }
    switch (key) {
        case kUp:
            return std::max(top - 1, 0);
        case kDown:
            return std::min(top + 1, last);
        case kPageUp:
            return std::max(top - fit, 0);
        case kPageDown:
            return std::min(top + fit, last);
        case kHome:
            return 0;
        case kEnd:
            return last;
        default:
            return -1;
    }
}

// The rows of the map the terminal shows above the status row, or 0 when the whole map shows.
int rows_that_fit(Console& con) {
    const int rows = con.terminal_rows();
    return rows > 0 && rows < kMapHeight ? std::max(rows - 1, 1) : 0;
}

// The key that ends the draw. Where the map does not fit the terminal, the scroll keys move
// the rows shown instead: they are read through keyin as every key is, but they do not count
// for F10, so that c1 only ever holds a key that ended a draw. Escape alone leaves the map,
// so a lone Escape is taken after the short wait. The terminal may change its size while the
// key is awaited (it may follow the request for 50 rows late, or never): the map is drawn
// again as it then fits, and a key means what the rows shown when it came make it mean.
int map_key(Console& con, ConsoleState& keys, MapState& m) {
    for (;;) {
        if (const int fit = rows_that_fit(con); fit > 0) {
            m.top = std::clamp(m.top, 0, kMapHeight - fit);
            con.scroll_view(m.top, kViewBefore, kViewAfter);
        } else {
            con.scroll_view_off();
        }
        int scrolled = -1;
        const auto not_a_scroll_key = [&](int key) {
            // Asked again: the terminal may have changed its size while the key was awaited.
            if (const int fit = rows_that_fit(con); fit > 0)
                scrolled = scrolled_top(key, m.top, fit);
            return scrolled < 0;
        };
        const int key = keyin_escape_acts(con, keys, not_a_scroll_key);
        if (scrolled < 0) return key;
        m.top = scrolled;
    }
}

}  // namespace

void maplod(Tables& t) {
    rebuild_occupancy(t);
}

namespace {

// The grid's two frames, without the digits and with them, as the console paints them: each
// square as if in a one-cell window of its colour, cleared, with its mark or digit written
// through the standard output. Built once a view, from the squares that hold something, row
// by row as the screen holds them, and painted from for every draw of the view.
struct MapFrames {
    static constexpr std::size_t kSquares = std::size_t{kMapWidth} * kMapHeight;
    // Every square is set by build_frames.
    std::array<std::uint8_t, kSquares> colours;  // [y * kMapWidth + x]
    std::array<char, kSquares> marks, digits;
};

void build_frames(const Tables& t, MapFrames& f) {
    // Empty squares, digits and all, then the marks of the squares that hold something.
    f.colours.fill(static_cast<std::uint8_t>(civcol[0]));
    f.marks.fill('\0');
    // Every row has the columns' digits, but on the columns 0, 10, 20, ... the row's.
    std::array<char, kMapWidth> columns_digits;
    for (int x = 0; x < kMapWidth; ++x) {
        columns_digits[static_cast<std::size_t>(x)] = overlay_digit(x, 1);
    }
    for (int y = 0; y < kMapHeight; ++y) {
        char* row = f.digits.data() + static_cast<std::size_t>(y * kMapWidth);
        std::memcpy(row, columns_digits.data(), columns_digits.size());
        for (int x = 0; x < kMapWidth; x += 10) row[x] = overlay_digit(x, y);
    }
    for (int x = 0; x < kMapWidth; ++x) {
        const Occupancy::Column& stored = t.world[static_cast<std::size_t>(x)];
        for (int y = 0; y < kMapHeight; ++y) {
            if (stored[static_cast<std::size_t>(y)] == 0) continue;  // nothing stands there
            const Occupant o = t.world.occupant(x, y);
            if (o.kind == Occupant::Kind::none) continue;
            const MapSquare mc = map_square(o);
            const auto k = static_cast<std::size_t>(y * kMapWidth + x);
            f.colours[k] = static_cast<std::uint8_t>(mc.colour & 15);  // on black
            f.marks[k] = mc.mark;
            f.digits[k] = mc.mark;
        }
    }
}

void draw_frame(const MapFrames& f, Console& con, ConsoleState& keys, MapState& m) {
    con.textmode(kMode80x50);
    con.window(1, 1, kMapWidth, kMapHeight);
    con.textbackground(0);
    con.clrscr();
    const auto& marks = m.digits == 1 ? f.digits : f.marks;
    // Column by column, the last one without its bottom cell: that stays blank from the clear.
    constexpr auto width = static_cast<std::size_t>(kMapWidth);
    con.paint_block(1, 1, kMapWidth - 1, width, f.colours,
                    std::string_view(marks.data(), marks.size()));
    constexpr auto last = width - 1;
    std::array<std::uint8_t, kMapHeight - 1> colours;
    std::array<char, kMapHeight - 1> column;
    for (std::size_t y = 0; y < colours.size(); ++y) {
        colours[y] = f.colours[y * width + last];
        column[y] = marks[y * width + last];
    }
    con.paint_column(kMapWidth, 1, colours, std::string_view(column.data(), column.size()));
    m.ct2 = map_key(con, keys, m);
    m.digits = m.ct2 == kOverlayKey ? 1 : 0;
    con.textmode(kMode80x25);
}

}  // namespace

void mapdraw(const Tables& t, Console& con, ConsoleState& keys, MapState& m) {
    MapFrames frames;
    build_frames(t, frames);
    draw_frame(frames, con, keys, m);
}

void map(Tables& t, Console& con, ConsoleState& keys, MapState& m) {
    maplod(t);
    m.digits = 0;
    m.top = 0;
    MapFrames frames;
    build_frames(t, frames);
    do {
        draw_frame(frames, con, keys, m);
    } while (m.ct2 == kOverlayKey);
}

}  // namespace tessaly
