// The dry run against the save itself: on generated saved games, damaged records among their
// units, each edited by a random key script through the screens, the report of -n must name
// exactly the units by which --list of the file written back differs from --list before.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "model/savegame.hpp"
#include "program/report.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace tessaly {
namespace {

using Random = std::mt19937;

int pick(Random& r, int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(r);
}

// A record the game could have written, or one damaged in one of the ways that matter to the
// save: all bytes 0 but the type (live, but dropped), an empty type over other bytes (kept,
// not live), or any bytes at all.
UnitRecord random_record(Random& r) {
    UnitRecord rec = kNewUnitRecord;
    rec[kUnitTypeByte] = static_cast<std::uint8_t>(pick(r, 0, kUnitTypes - 1));
    rec[kUnitXByte] = static_cast<std::uint8_t>(pick(r, 0, kMapWidth - 1));
    rec[kUnitYByte] = static_cast<std::uint8_t>(pick(r, 0, kMapHeight - 1));
    rec[kUnitHomeByte] = static_cast<std::uint8_t>(pick(r, 0, 1) ? pick(r, 0, 127) : kNoHomeCity);
    switch (pick(r, 0, 5)) {
        case 0:
            rec = {};
            rec[kUnitTypeByte] = static_cast<std::uint8_t>(pick(r, 0, 254));
            break;
        case 1:
            rec[kUnitTypeByte] = kEmptyType;
            break;
        case 2:
            for (auto& b : rec) b = static_cast<std::uint8_t>(pick(r, 0, 255));
            break;
        default:
            break;
    }
    return rec;
}

// The sample or an empty game, with records put where the screens soon reach them: the first
// slots of the first civs, and sometimes a civ's last slot or a whole block.
SaveImage random_save(Random& r, const SaveImage& sample) {
    SaveImage img = pick(r, 0, 1) ? sample : SaveImage();
    for (int n = pick(r, 0, 12); n > 0; --n) {
        const int civ = pick(r, 1, 3);
        const int place = pick(r, 0, 7) == 0 ? kSlotsPerCiv - 1 : pick(r, 0, 19);
        img.unit(first_slot(civ) + place, random_record(r));
    }
    if (pick(r, 0, 15) == 0) {
        const int civ = pick(r, 1, 2);
        for (int k = pick(r, 0, 1); k < kSlotsPerCiv; ++k) {
            img.unit(first_slot(civ) + k, random_record(r));
        }
    }
    return img;
}

// Keys of every screen, most of them several times, so that a script gets somewhere.
constexpr std::array<int, 28> kKeys = {
    kUp, kDown, kDown, kEnter, kEnter,  kEnter, kTab,  kTab,   kTab,  kShiftTab,
    kF1, kF2,   kF2,   kF3,    kF4,     kF5,    kF5,   kF6,    kAltA, kBackspace,
    '0', '3',   '7',   '9',    kEscape, kF10,   kDown, kEnter,
};

// Closes whatever screen a script ends on, then ends the edit.
constexpr std::array<int, 5> kEnding = {kEnter, kEnter, kF1, kF4, kF10};

std::vector<int> random_keys(Random& r) {
    std::vector<int> keys;
    for (int n = pick(r, 0, 40); n > 0; --n) {
        keys.push_back(kKeys[static_cast<std::size_t>(pick(r, 0, int{kKeys.size()} - 1))]);
    }
    for (int round = 0; round < 4; ++round) keys.insert(keys.end(), kEnding.begin(), kEnding.end());
    return keys;
}

// A unit of a report or of --list: civ, slot, type, home, x and y.
using Listed = std::tuple<int, int, int, std::optional<int>, int, int>;
// The same but for the slot, which the save renumbers.
using Edited = std::tuple<int, int, std::optional<int>, int, int>;

Listed unit_of(const UnitLine& u) {
    return {u.civ, u.slot, u.type, u.home, u.x, u.y};
}

Edited edited(const Listed& u) {
    return {std::get<0>(u), std::get<2>(u), std::get<3>(u), std::get<4>(u), std::get<5>(u)};
}

// A line as its characters, one string each, so that columns count as they show.
std::vector<std::string> characters(const std::string& line) {
    std::vector<std::string> out;
    for (const char c : line) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !out.empty()) {
            out.back() += c;
        } else {
            out.emplace_back(1, c);
        }
    }
    return out;
}

struct Report {
    std::vector<std::pair<char, Listed>> lines;  // sign and unit, in report order
    std::string last;
};

// The numbers of each line under the header's numeric columns, which are aligned to the right:
// a number ends where its title ends.
Report parsed_report(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    Report report;
    if (rows.empty()) return report;
    report.last = rows.back();
    rows.pop_back();
    if (rows.empty()) return report;
    const std::string& header = rows.front();
    const std::array<std::size_t, 6> ends = {header.find("CIV") + 3,  header.find("SLOT") + 4,
                                             header.find("TYPE") + 4, header.find("HOME") + 4,
                                             header.rfind(" X") + 2,  header.size()};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> cells = characters(rows[i]);
        std::array<std::string, 6> fields;
        for (std::size_t f = 0; f < ends.size(); ++f) {
            for (std::size_t at = std::min(ends[f], cells.size()); at > 0; --at) {
                const std::string& ch = cells[at - 1];
                if (ch != "-" && (ch.size() != 1 || !std::isdigit(ch[0]))) break;
                fields[f].insert(0, ch);
            }
        }
        const auto number = [&](std::size_t f) {
            return fields[f].empty() ? -1 : std::stoi(fields[f]);
        };
        const std::optional<int> home =
            fields[3] == "-" ? std::nullopt : std::optional<int>(number(3));
        report.lines.emplace_back(
            cells.empty() ? ' ' : cells[0][0],
            Listed{number(0), number(1), number(2), home, number(4), number(5)});
    }
    return report;
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The report against --list before and after the save. A unit the report does not name stands
// in the same slot before the save as in the file as loaded; with the units it adds, in slot
// order, they must be the file's units after the save, civ by civ, in its order.
testing::AssertionResult agrees(const std::string& report_text,
                                const std::vector<UnitLine>& listed_before,
                                const std::vector<UnitLine>& listed_after) {
    const Report report = parsed_report(report_text);
    std::map<std::pair<int, int>, Listed> before;
    for (const UnitLine& u : listed_before) before.emplace(std::pair{u.civ, u.slot}, unit_of(u));

    std::map<std::pair<int, int>, std::string> signs;  // each slot named: "-", "+" or "-+"
    std::map<std::pair<int, int>, Listed> removed, added;
    for (const auto& [sign, u] : report.lines) {
        const std::pair<int, int> at{std::get<0>(u), std::get<1>(u)};
        std::string& s = signs[at];
        s += sign;
        if (s != "-" && s != "+" && s != "-+") {
            return testing::AssertionFailure()
                   << "civ " << at.first << " slot " << at.second << " is named as " << s;
        }
        if (sign == '-') {
            const auto was = before.find(at);
            if (was == before.end() || was->second != u) {
                return testing::AssertionFailure()
                       << "civ " << at.first << " slot " << at.second
                       << " has a \"-\" line that --list before does not show";
            }
            removed.emplace(at, u);
        } else {
            added.emplace(at, u);
        }
    }
    for (const auto& [at, u] : added) {
        const auto was = removed.find(at);
        if (was != removed.end() && edited(was->second) == edited(u)) {
            return testing::AssertionFailure() << "civ " << at.first << " slot " << at.second
                                               << " named as changed, but is not";
        }
    }

    std::map<std::pair<int, int>, Listed> standing = added;
    for (const auto& [at, u] : before) {
        if (removed.count(at) != 0) continue;
        if (!standing.emplace(at, u).second) {
            return testing::AssertionFailure()
                   << "civ " << at.first << " slot " << at.second << " added over a unit it keeps";
        }
    }
    std::vector<Edited> expected, saved;
    for (const auto& entry : standing) expected.push_back(edited(entry.second));
    for (const UnitLine& u : listed_after) saved.push_back(edited(unit_of(u)));
    if (expected != saved) {
        return testing::AssertionFailure()
               << expected.size() << " units by the report, " << saved.size() << " after the save";
    }

    std::set<int> civs;
    for (const auto& entry : signs) civs.insert(entry.first.first);
    const std::string last = counted(signs.size(), "unit", "units") + " changed in " +
                             counted(civs.size(), "civ", "civs");
    if (report.last != last) {
        return testing::AssertionFailure()
               << "the last line is \"" << report.last << "\", not \"" << last << "\"";
    }
    return testing::AssertionSuccess();
}

TEST(DryRun, NamesWhatTheSaveChanges) {
    const SaveImage sample = sample_save();
    Random r(20240611);
    int changed = 0, dropped = 0;
    for (int run = 0; run < 3000; ++run) {
        const SaveImage img = random_save(r, sample);
        const std::vector<int> keys = random_keys(r);
        auto before = std::make_unique<Tables>();
        load_image(*before, img.bytes());
        auto tables = std::make_unique<Tables>(*before);

        VirtualScreen screen;
        testing_support::ScriptedKeys source(keys);
        VirtualConsole con(screen, source, {});
        Editor editor{*tables, con};
        try {
            run_edit(editor);
        } catch (const InputEnded&) {
            // A script whose screens its ending does not close: the edit as it stands.
        }
        const std::string report = changes_text(*before, *tables);

        std::vector<std::uint8_t> written = img.bytes();
        putciv_image(*tables, written);
        auto after = std::make_unique<Tables>();
        load_image(*after, written);

        const std::vector<UnitLine> listed_before = live_unit_lines(*before);
        const std::vector<UnitLine> listed_after = live_unit_lines(*after);
        ASSERT_TRUE(agrees(report, listed_before, listed_after)) << "run " << run << "\n" << report;
        changed += report.find("\n+") != std::string::npos ? 1 : 0;
        for (int slot = 1; slot <= kUnitSlots; ++slot) {
            const auto& tab = tables->units[slot].tab;
            const bool last = slot % kSlotsPerCiv == 0;
            dropped += tab[kUnitTypeByte] != kEmptyType && !kept_record(tab) && !last ? 1 : 0;
        }
    }
    // The runs must have reached what they are for: units added or changed at the screens, and
    // live units that the save drops.
    EXPECT_GT(changed, 300);
    EXPECT_GT(dropped, 100);
}

}  // namespace
}  // namespace tessaly
