/*
 * Turns saved-game tables into text: unit lists as aligned columns or JSON, the occupancy map, and
 * the difference between two states of the tables. Unit records first become UnitLine values with
 * names already in UTF-8, and both list formats and the comparison work from those. One walk over
 * the slots, each_changed_unit, decides what counts as changed for both the totals and the table,
 * so the two agree. The tables are only read.
 */
#include "program/report.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "console/escapes.hpp"
#include "console/glyphs.hpp"
#include "console/utf8.hpp"
#include "mapview/map.hpp"
#include "model/savegame.hpp"
#include "model/units.hpp"

namespace tessaly {

namespace {

// Characters, not bytes: every glyph takes one column.
std::size_t columns_of(std::string_view utf8) {
    // Each character has exactly one byte that is not a continuation byte, so a glyph of three
    // bytes counts as 1.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return !is_utf8_continuation(static_cast<unsigned char>(c));
    }));
}

struct Column {
    std::string_view title;
    bool right;  // numbers are aligned to the right
};

// The order must match cells_of, since titles, widths and alignment are looked up by the same
// index. The count also fixes the size of Cells.
constexpr std::array<Column, 9> kColumns = {{{"CIV", true},
                                             {"CIV NAME", false},
                                             {"SLOT", true},
                                             {"TYPE", true},
                                             {"TYPE NAME", false},
                                             {"HOME", true},
                                             {"HOME NAME", false},
                                             {"X", true},
                                             {"Y", true}}};

using Cells = std::array<std::string, kColumns.size()>;

// A unit without a home shows "-" in the number column, while its home_name is still printed
// beside it.
Cells cells_of(const UnitLine& u) {
    return {std::to_string(u.civ),
            u.civ_name,
            std::to_string(u.slot),
            std::to_string(u.type),
            u.type_name,
            u.home ? std::to_string(*u.home) : "-",
            u.home_name,
            std::to_string(u.x),
            std::to_string(u.y)};
}

// Rows of cells in aligned columns, each row after its prefix.
class Table {
  public:
    // The header is an ordinary first row, so no column gets narrower than its title.
    Table() {
        Cells header;
        for (std::size_t i = 0; i < kColumns.size(); ++i) header[i] = kColumns[i].title;
        add("", header);
    }
    void add(std::string prefix, Cells cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Must run before the cells are moved away below. Since every row passes here, no cell
            // is wider than its column and the subtraction in text() cannot wrap.
            widths_[i] = std::max(widths_[i], columns_of(cells[i]));
        }
        rows_.emplace_back(std::move(prefix), std::move(cells));
    }
    // The header takes the prefixes' width, so that it stands over its columns.
    std::string text(std::size_t prefix_width) const {
        std::string out;
        for (const auto& [prefix, cells] : rows_) {
            std::string line = prefix;
            // std::min keeps the unsigned subtraction from wrapping when a prefix is wider than
            // prefix_width. With a width of 2, "-" gets one space and the header's empty prefix
            // gets two.
            line.append(prefix_width - std::min(prefix_width, columns_of(prefix)), ' ');
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0) line += "  ";
                const std::string pad(widths_[i] - columns_of(cells[i]), ' ');
                line += kColumns[i].right ? pad + cells[i] : cells[i] + pad;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line;
            out += '\n';
        }
        return out;
    }

  private:
    std::array<std::size_t, kColumns.size()> widths_{};
    std::vector<std::pair<std::string, Cells>> rows_;
};

// A JSON string of text that holds no control byte (shown_text never gives one).
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so none of them can be
        // mistaken for a quote or a backslash.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string shown_text(std::string_view bytes) {
    std::string out;
    // One byte gives one glyph, but the glyph may take several bytes: 0x80 is Ç in CP437, two
    // bytes in UTF-8.
    for (const char c : bytes) out += cp437_glyph(static_cast<std::uint8_t>(c));
    return out;
}

UnitLine unit_line(const Tables& t, int slot) {
    const auto& tab = t.units[slot].tab;
    UnitLine u;
    u.civ = civ_of_slot(slot);
    // With blocks of 128 slots, slot 130 is the second of civ 2: 130 - 129 + 1 = 2.
    u.slot = slot - first_slot(u.civ) + 1;
    u.type = tab[kUnitTypeByte];
    u.x = tab[kUnitXByte];
    u.y = tab[kUnitYByte];
    const int home = tab[kUnitHomeByte];
    // Byte 127 is still a city record; from 128 on, home stays empty.
    if (home < kCityRecords) u.home = home;
    u.civ_name = shown_text(field_text(t.civil[u.civ].civ));
    u.type_name = shown_text(type_text(t, tab[kUnitTypeByte]));
    u.home_name = shown_text(home_city_text(t, tab[kUnitHomeByte]));
    return u;
}

std::vector<UnitLine> live_unit_lines(const Tables& t) {
    std::vector<UnitLine> out;
    for (int slot = 1; slot <= kUnitSlots; ++slot) {
        if (is_live(t, slot)) out.push_back(unit_line(t, slot));
    }
    return out;
}

std::string list_text(const std::vector<UnitLine>& units) {
    Table table;
    // Without units the header line still comes out.
    for (const UnitLine& u : units) table.add("", cells_of(u));
    return table.text(0);
}

std::string list_json(const std::vector<UnitLine>& units) {
    if (units.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < units.size(); ++i) {
        const UnitLine& u = units[i];
        // A unit without a home gets null for both home and home_name, not the table's "-" and
        // "none", so a reader need not tell a placeholder from a city's name.
        out += "  {\"civ\": " + std::to_string(u.civ) +
               ", \"civ_name\": " + json_string(u.civ_name) +
               ", \"slot\": " + std::to_string(u.slot) + ", \"type\": " + std::to_string(u.type) +
               ", \"type_name\": " + json_string(u.type_name) +
               ", \"home\": " + (u.home ? std::to_string(*u.home) : "null") +
               ", \"home_name\": " + (u.home ? json_string(u.home_name) : "null") +
               ", \"x\": " + std::to_string(u.x) + ", \"y\": " + std::to_string(u.y) + "}";
        // JSON allows no comma after the last object.
        out += i + 1 < units.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

std::string map_text(const Tables& t, bool digits, bool colour, ColourForm form) {
    std::string out;
    for (int y = 0; y < kMapHeight; ++y) {
        // The colours in force on this line; each line starts in the terminal's own.
        Pen pen;
        for (int x = 0; x < kMapWidth; ++x) {
            const Occupant o = t.world.occupant(x, y);
            const MapSquare square = map_square(o);
            char ch = square.mark;
            if (o.kind == Occupant::Kind::none) ch = digits ? overlay_digit(x, y) : ' ';
            // Blanks get no colour sequence, so a line with no marks or digits stays free of
            // escapes.
            if (colour && ch != ' ') {
                std::array<char, 48> sgr;
                // put_colours returns the end of what it wrote. The array is not initialised, so
                // only the bytes before that end may be read.
                const char* end = put_colours(sgr.data(), pen, square.colour, -1, form);
                out.append(sgr.data(), static_cast<std::size_t>(end - sgr.data()));
            }
            out += ch;
        }
        // Resetting before the line end makes the next line's fresh Pen true again; a line that
        // set no colour needs no reset.
        if (colour && pen.fg >= 0) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

namespace {

// Calls f(slot, was, is) for each unit slot whose unit a save of `after` adds, changes or
// removes, where `was` and `is` say whether the slot holds a unit before and after.
template <typename F>
void each_changed_unit(const Tables& before, const Tables& after, F f) {
    for (int slot = 1; slot <= kUnitSlots; ++slot) {
        // `before` is the file as loaded, as --list shows it. Of `after`, only what the save
        // writes counts: a live record that it drops is a unit removed.
        const bool was = is_live(before, slot);
        const bool is = is_live(after, slot) && kept_by_save(after, slot);
        if (!was && !is) continue;
        // Compares what the list shows, not the raw record: a difference in the flag byte alone is
        // no change, while a different civ or city name is one.
        if (was && is && unit_line(before, slot) == unit_line(after, slot)) continue;
        f(slot, was, is);
    }
}

}  // namespace

UnitChanges unit_changes(const Tables& before, const Tables& after) {
    int units = 0;
    std::set<int> civs;
    each_changed_unit(before, after, [&](int slot, bool, bool) {
        ++units;
        // The set counts each civ once: changes in slots 1, 2 and 130 give 3 units in 2 civs.
        civs.insert(civ_of_slot(slot));
    });
    return {units, static_cast<int>(civs.size())};
}

std::string unit_changes_text(const UnitChanges& changes) {
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(changes.units, "unit", "units") + " changed in " +
           count(changes.civs, "civ", "civs");
}

std::string changes_text(const Tables& before, const Tables& after) {
    Table table;
    each_changed_unit(before, after, [&](int slot, bool was, bool is) {
        // A changed unit gives both lines, a removed one only "-", an added one only "+".
        if (was) table.add("-", cells_of(unit_line(before, slot)));
        if (is) table.add("+", cells_of(unit_line(after, slot)));
    });
    const UnitChanges changes = unit_changes(before, after);
    // Without changes the header is left out too, and only the count line remains.
    std::string out = changes.units > 0 ? table.text(2) : "";
    return out + unit_changes_text(changes) + "\n";
}

}  // namespace tessaly
