// The shell's view of a saved game: the unit lines and JSON against the screens, the map's
// text against the map view, and the changes an edit makes.

#include "program/report.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "mapview/map.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace tessaly {
namespace {

using testing_support::ScriptedKeys;

std::unique_ptr<Tables> loaded(const SaveImage& img) {
    auto t = std::make_unique<Tables>();
    load_image(*t, img.bytes());
    return t;
}

// The screen's text of columns [from, to] of a row, trailing blanks dropped, as shown text.
std::string shown_cells(const VirtualScreen& s, int row, int from, int to) {
    std::string bytes = s.text(from, row, to - from + 1);
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    return shown_text(bytes);
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A save whose names hold control bytes, a CSI, an OSC and bytes 0x80-0xFF.
SaveImage hostile_names() {
    SaveImage img = sample_save();
    img.civ_name(2, "\x1b[2J\x1b]0;X\a");
    img.type_name(3,
                  "\x9b"
                  "31m\xff\x80\"\\");
    img.city_name(1, "\n\r\t\x7f\x1b");
    return img;
}

TEST(List, EveryCivAgreesWithItsUnitList) {
    for (const SaveImage& img : {sample_save(), hostile_names()}) {
        const auto t = loaded(img);
        const std::vector<UnitLine> lines = live_unit_lines(*t);
        for (int civ = 1; civ <= kCivCount; ++civ) {
            std::vector<UnitLine> mine;
            for (const UnitLine& u : lines) {
                if (u.civ == civ) mine.push_back(u);
            }
            // The unit list, walked from its first to its last entry with Down.
            auto edited = loaded(img);
            VirtualScreen screen;
            ScriptedKeys keys(std::vector<int>(mine.size(), kDown));
            keys.add(kF4);
            std::vector<std::string> rows;  // the highlighted row at each wait
            keys.on_wait = [&](const VirtualScreen& s) {
                for (int row = 4; row <= 18; ++row) {
                    if (s.at(12, row).attr != make_attr(15, 4)) continue;
                    const std::string home = civ == 1 ? "" : shown_cells(s, row, 26, 40);
                    rows.push_back(shown_cells(s, row, 12, 25) + "|" + home + "|" +
                                   trimmed(s.text(41, row, 4)) + "|" + trimmed(s.text(45, row, 4)));
                }
            };
            VirtualConsole con(screen, keys);
            Editor e{*edited, con};
            e.s.pos1 = e.s.civs.posh = civ;
            united(e);
            if (mine.empty()) {
                EXPECT_TRUE(rows.empty());
                continue;
            }
            ASSERT_EQ(rows.size(), mine.size() + 1) << civ;  // the last Down moves nothing
            for (std::size_t i = 0; i < mine.size(); ++i) {
                const UnitLine& u = mine[i];
                const std::string home = civ == 1 ? "" : u.home_name;
                EXPECT_EQ(rows[i], u.type_name + "|" + home + "|" + std::to_string(u.x) + "|" +
                                       std::to_string(u.y))
                    << "civ " << civ << " entry " << i + 1;
                EXPECT_EQ(u.slot, e.s.list.warr[static_cast<std::size_t>(i + 1)]);
            }
        }
    }
}

TEST(List, TextAndJsonCarryTheSameUnits) {
    const auto t = loaded(hostile_names());
    const std::vector<UnitLine> lines = live_unit_lines(*t);
    ASSERT_FALSE(lines.empty());
    const std::string text = list_text(lines);
    const std::string json = list_json(lines);
    // One line a unit after the header, and one object a unit.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(lines.size() + 1));
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), static_cast<long>(lines.size()));
    EXPECT_EQ(text.substr(0, 5), "CIV  ");
    for (const std::string& out : {text, json}) {
        for (const char c : out) {
            ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
            ASSERT_NE(c, 0x7f);
        }
    }
    // The quote and the backslash of a type name are escaped in JSON, the glyphs are not.
    EXPECT_NE(json.find("\"type_name\": \"¢31m\xc2\xa0Ç\\\"\\\\\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("home": null, "home_name": null)"), std::string::npos);
    EXPECT_EQ(list_json({}), "[]\n");
}

TEST(List, ColumnsAreAligned) {
    SaveImage img;
    img.civ_name(1, "A").civ_name(2, "Ironhavenese").type_name(0, "Militia").type_name(1, "X");
    img.city(3, 1, 1, 1, 7).city_name(7, "Ostmark");
    img.unit(1, 0, 5, 6).unit(first_slot(2) + 99, 1, 79, 49, 3).unit(3, 200, 200, 3);
    const auto t = loaded(img);
    EXPECT_EQ(list_text(live_unit_lines(*t)),
              "CIV  CIV NAME      SLOT  TYPE  TYPE NAME  HOME  HOME NAME    X   Y\n"
              "  1  A                1     0  Militia       -  none         5   6\n"
              "  1  A                3   200  ?200          -  none       200   3\n"
              "  2  Ironhavenese   100     1  X             3  Ostmark     79  49\n");
}

TEST(MapText, AgreesWithTheMapViewCellByCell) {
    for (const bool digits : {false, true}) {
        auto t = loaded(sample_save());
        maplod(*t);
        const std::string plain = map_text(*t, digits, false);
        const std::string coloured = map_text(*t, digits, true);

        ScriptedKeys keys{digits ? 'G' : 'x', 'x'};
        keys.record = true;
        VirtualScreen screen;
        VirtualConsole con(screen, keys);
        ConsoleState s;
        MapState m;
        map(*t, con, s, m);
        const VirtualScreen& view = keys.frames.at(digits ? 1 : 0);

        // Lines of 80 characters; the coloured text is the plain one with SGR around runs.
        std::size_t at = 0, c = 0;
        int colour = -1;
        for (int y = 0; y < kMapHeight; ++y) {
            for (int x = 0; x < kMapWidth; ++x, ++at) {
                while (coloured.compare(c, 2, "\x1b[") == 0) {
                    const std::size_t end = coloured.find('m', c);
                    const int code = std::stoi(coloured.substr(c + 2, end - c - 2));
                    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
                    colour = -1;
                    for (int pc = 0; pc < 16; ++pc) {
                        if ((pc >= 8 ? 90 : 30) + ansi[pc & 7] == code) colour = pc;
                    }
                    c = end + 1;
                }
                ASSERT_EQ(coloured[c], plain[at]);
                ++c;
                const Cell& cell = view.at(x + 1, y + 1);
                if (x == kMapWidth - 1 && y == kMapHeight - 1) continue;  // never drawn
                ASSERT_EQ(plain[at], static_cast<char>(cell.ch)) << x << "," << y;
                if (cell.ch != ' ') {
                    ASSERT_EQ(colour, attr_text(cell.attr)) << x << "," << y;
                }
            }
            ASSERT_EQ(plain[at], '\n');
            ++at;
            if (coloured.compare(c, 4, "\x1b[0m") == 0) c += 4;
            ASSERT_EQ(coloured[c], '\n');
            ++c;
            colour = -1;
        }
        EXPECT_EQ(at, plain.size());
        EXPECT_EQ(c, coloured.size());
    }
}

TEST(MapText, ShowsTheBottomRightSquare) {
    SaveImage img;
    img.unit(first_slot(5), 0, 79, 49);
    auto t = loaded(img);
    maplod(*t);
    const std::string text = map_text(*t, false, false);
    EXPECT_EQ(text.size(), 50u * 81u);
    EXPECT_EQ(text[49 * 81 + 79], '*');
}

// A city of any owner byte prints as X over the unit beneath it; one of no civ in light grey.
TEST(MapText, EveryCityIsAnXWhateverItsOwner) {
    const struct {
        int owner;
        int sgr;  // civ 1 red, civ 8 dark grey, no civ light grey
    } cases[] = {{0, 31}, {7, 90}, {8, 37}, {9, 37}, {19, 37}, {79, 37}, {254, 37}};
    SaveImage img;
    int y = 2;
    for (const auto& c : cases) {
        img.city(y, 10, y, c.owner, 0).unit(first_slot(y % kCivCount + 1), 0, 10, y);
        ++y;
    }
    auto t = loaded(img);
    maplod(*t);
    const std::string plain = map_text(*t, false, false);
    const std::string coloured = map_text(*t, false, true);
    const auto line = [](const std::string& text, int row) {
        std::size_t at = 0;
        for (int r = 0; r < row; ++r) at = text.find('\n', at) + 1;
        return text.substr(at, text.find('\n', at) - at);
    };
    y = 2;
    for (const auto& c : cases) {
        EXPECT_EQ(line(plain, y), std::string(10, ' ') + "X" + std::string(69, ' ')) << c.owner;
        EXPECT_EQ(line(coloured, y), std::string(10, ' ') + "\x1b[" + std::to_string(c.sgr) +
                                         "mX" + std::string(69, ' ') + "\x1b[0m")
            << c.owner;
        ++y;
    }
}

TEST(Changes, NameEachUnitWhereItStoodBeforeTheSave) {
    SaveImage img;
    img.civ_name(2, "Belmora").type_name(0, "Militia").type_name(4, "Legion");
    const int x5 = first_slot(2);
    img.unit(x5, 0, 1, 1).unit(x5 + 1, 0, 2, 2).unit(x5 + 2, 4, 3, 3);
    const auto before = loaded(img);
    auto after = loaded(img);
    EXPECT_EQ(changes_text(*before, *after), "0 units changed in 0 civs\n");

    after->units[x5].tab[kUnitTypeByte] = kEmptyType;       // deleted: the save closes the gap up
    after->units[x5 + 2].tab[kUnitXByte] = 42;              // moved
    after->units[x5 + 2].tab[kUnitMarkByte] = kOpenedMark;  // opened: nothing to show
    after->units[first_slot(4) + 4].tab = kNewUnitRecord;   // added in slot 5 of civ 4
    EXPECT_EQ(changes_text(*before, *after),
              "  CIV  CIV NAME  SLOT  TYPE  TYPE NAME  HOME  HOME NAME   X  Y\n"
              "-   2  Belmora      1     0  Militia       -  none        1  1\n"
              "-   2  Belmora      3     4  Legion        -  none        3  3\n"
              "+   2  Belmora      3     4  Legion        -  none       42  3\n"
              "+   4               5     0  Militia       -  none        0  0\n"
              "3 units changed in 2 civs\n");
}

TEST(Changes, AUnitTheSaveDropsIsRemoved) {
    SaveImage img;
    img.civ_name(2, "Belmora").civ_name(3, "Ostrava").type_name(5, "Galley");
    // All bytes 0 but the type: live in memory, dropped by the save unless in a last slot.
    const UnitRecord bare = {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    img.unit(first_slot(2) + 2, bare).unit(first_slot(3) + kSlotsPerCiv - 1, bare);
    const auto before = loaded(img);
    auto after = loaded(img);
    EXPECT_EQ(changes_text(*before, *after),
              "  CIV  CIV NAME  SLOT  TYPE  TYPE NAME  HOME  HOME NAME  X  Y\n"
              "-   2  Belmora      3     5  Galley        0             0  0\n"
              "1 unit changed in 1 civ\n");

    // Opened in the form, the record is kept: the save leaves it where it is.
    after->units[first_slot(2) + 2].tab[kUnitMarkByte] = kOpenedMark;
    EXPECT_EQ(changes_text(*before, *after), "0 units changed in 0 civs\n");
}

}  // namespace
}  // namespace tessaly
