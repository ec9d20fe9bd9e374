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
        // Where the key puts the first row shown, -1 for a key that leaves. The test below
        // captures one reference only, which std::function holds without the heap.
        struct Scroll {
            Console& con;
            const MapState& m;
            int to = -1;
        } scroll{con, m};
        const auto not_a_scroll_key = [&scroll](int key) {
            // Asked again: the terminal may have changed its size while the key was awaited.
            if (const int fit = rows_that_fit(scroll.con); fit > 0)
                scroll.to = scrolled_top(key, scroll.m.top, fit);
            return scroll.to < 0;
        };
        const int key = keyin_escape_acts(con, keys, not_a_scroll_key);
        if (scroll.to < 0) return key;
        m.top = scroll.to;
    }
}

}  // namespace

void maplod(Tables& t) {
    rebuild_occupancy(t);
}

namespace {

// A frame of the grid as the console paints it: each square as if in a one-cell window of its
// colour, cleared, with its mark or digit written through the standard output. Two bytes a
// square, row by row as the screen holds them: the character (a blank where the square has
// no mark) and the colour on black.
constexpr std::size_t kRowBytes = 2 * std::size_t{kMapWidth};
using MapFrame = std::array<std::uint8_t, kRowBytes * kMapHeight>;

// A frame of the empty grid: blank, or with every square's digit.
constexpr MapFrame empty_frame(bool with_digits) {
    MapFrame frame{};
    for (int y = 0; y < kMapHeight; ++y) {
        for (int x = 0; x < kMapWidth; ++x) {
            const auto k = 2 * static_cast<std::size_t>(y * kMapWidth + x);
            frame[k] = static_cast<std::uint8_t>(with_digits ? overlay_digit(x, y) : ' ');
            frame[k + 1] = static_cast<std::uint8_t>(civcol[0]);  // on black
        }
    }
    return frame;
}

// Worked out once, by the compiler: they hold nothing of the game.
constexpr MapFrame kEmptyPlain = empty_frame(false);
constexpr MapFrame kEmptyDigits = empty_frame(true);

// The view's two frames, without the digits and with them. Nothing can change the squares
// while the map shows, so each frame is built the first time a draw of the view shows it and
// copied by every draw after; most views never show the digits.
class MapFrames {
  public:
    // `marked` lists every square of t.world that holds something.
    MapFrames(const Tables& t, const MarkedSquares& marked) : t_(t), marked_(marked) {}

    std::span<const std::uint8_t> frame(bool with_digits) {
        if (with_digits) return built(digits_, digits_built_, kEmptyDigits);
        return built(plain_, plain_built_, kEmptyPlain);
    }

  private:
    const MapFrame& built(MapFrame& frame, bool& done, const MapFrame& empty) {
        if (!done) build(frame, empty);
        done = true;
        return frame;
    }
    void build(MapFrame& frame, const MapFrame& empty) const;

    const Tables& t_;
    const MarkedSquares& marked_;
    MapFrame plain_, digits_;  // set when built
    bool plain_built_ = false, digits_built_ = false;
};

void MapFrames::build(MapFrame& frame, const MapFrame& empty) const {
    // The empty grid, a row copied at a time (a row is a short copy, which the library makes
    // with a few wide moves); then the marks of the squares listed, each as the grid holds it
    // now.
    for (std::size_t row = 0; row < frame.size(); row += kRowBytes) {
        std::memcpy(frame.data() + row, empty.data() + row, kRowBytes);
    }
    for (std::size_t i = 0; i < marked_.count; ++i) {
        const int x = marked_.squares[i] / kMapHeight;
        const int y = marked_.squares[i] % kMapHeight;
        const Occupant o = t_.world.occupant(x, y);
        if (o.kind == Occupant::Kind::none) continue;  // a later mark emptied it
        const MapSquare mc = map_square(o);
        const auto k = 2 * static_cast<std::size_t>(y * kMapWidth + x);
        frame[k] = static_cast<std::uint8_t>(mc.mark);
        frame[k + 1] = static_cast<std::uint8_t>(mc.colour & 15);
    }
}

void draw_frame(MapFrames& frames, Console& con, ConsoleState& keys, MapState& m) {
    con.textmode(kMode80x50);
    con.window(1, 1, kMapWidth, kMapHeight);
    con.textbackground(0);
    con.clrscr();
    const std::span<const std::uint8_t> cells = frames.frame(m.digits == 1);
    // Column by column, the last one without its bottom cell: that stays blank from the clear.
    constexpr auto width = std::size_t{kMapWidth};
    con.paint_cells(1, 1, kMapWidth - 1, width, cells);
    con.paint_cells(kMapWidth, 1, 1, width,
                    cells.subspan(2 * (width - 1), (kMapHeight - 1) * kRowBytes));
    m.ct2 = map_key(con, keys, m);
    m.digits = m.ct2 == kOverlayKey ? 1 : 0;
    con.textmode(kMode80x25);
}

}  // namespace

void mapdraw(const Tables& t, Console& con, ConsoleState& keys, MapState& m) {
    MarkedSquares marked;
    t.world.list_marked(marked);
    MapFrames frames(t, marked);
    draw_frame(frames, con, keys, m);
}

void map(Tables& t, Console& con, ConsoleState& keys, MapState& m) {
    // maplod's rebuild, listing the squares it marks for the frames.
    MarkedSquares marked;
    rebuild_occupancy(t, marked);
    m.digits = 0;
    m.top = 0;
    MapFrames frames(t, marked);
    do {
        draw_frame(frames, con, keys, m);
    } while (m.ct2 == kOverlayKey);
}

}  // namespace tessaly
