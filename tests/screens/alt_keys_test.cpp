// Keys that a terminal sends in one read and the PC has as one key (Alt with Enter, Backspace,
// Tab or a digit; a character the PC has no key for) reach the screens as that one key: a
// screen that does not act on them shows what it showed, and the map leaves on them as on any
// key but G.

#include <gtest/gtest.h>

#include <string_view>

#include "console/keydecode.hpp"
#include "harness.hpp"

namespace screens_test {
namespace {

using namespace std::literals;

const std::string_view kOneRead[] = {
    "\033\r"sv,    // Alt-Enter
    "\033\x7f"sv,  // Alt-Backspace
    "\033\b"sv,    // Alt-Backspace
    "\033\t"sv,    // Alt-Tab
    "\0331"sv,     // Alt-1
    "\0330"sv,     // Alt-0
    "\033 "sv,     // Alt-Space
    "\xc3\xa9"sv,
    "\xe2\x82\xac"sv,
    "\xf0\x9f\x98\x80"sv,
};

// The one key a terminal's read gives, decoded as the terminal session decodes it.
int at_terminal(std::string_view bytes) {
    KeyDecoder decoder(KeyDecoder::Source::kTerminal);
    decoder.feed(bytes);
    decoder.finish();
    const std::optional<int> key = decoder.next();
    EXPECT_TRUE(key.has_value()) << "no key";
    EXPECT_FALSE(decoder.next().has_value()) << "more than one key";
    return key.value_or(kNoKey);
}

// The same cells, and the same cursor where it shows (a hidden cursor's place is not sent).
bool same_screen(const VirtualScreen& a, const VirtualScreen& b) {
    if (a.height() != b.height() || a.cursor_hidden() != b.cursor_hidden()) return false;
    if (!a.cursor_hidden() &&
        (a.cursor_column() != b.cursor_column() || a.cursor_row() != b.cursor_row())) {
        return false;
    }
    for (int row = 1; row <= a.height(); ++row) {
        for (int column = 1; column <= a.width(); ++column) {
            if (!(a.at(column, row) == b.at(column, row))) return false;
        }
    }
    return true;
}

SaveImage one_unit_of_civ2() {
    SaveImage img;
    img.unit(first_slot(2), 1, 10, 10);
    return img;
}

TEST(AltKeys, ScreensThatDoNotActOnThemShowWhatTheyShowed) {
    const std::vector<int> open_form = {kDown, kEnter, kEnter};
    struct Place {
        const char* what;
        std::vector<int> keys;
    };
    // Enter closes the form on DONE, a digit starts a number on X, Tab moves the focus.
    const Place places[] = {
        {"the civ list", {kDown}},
        {"the form on DONE", open_form + repeat(kTab, 4)},
        {"the form on X", open_form + repeat(kTab, 2)},
    };
    for (const Place& place : places) {
        for (const std::string_view bytes : kOneRead) {
            Harness h(one_unit_of_civ2());
            ASSERT_FALSE(h.run(place.keys + std::vector<int>{at_terminal(bytes)}));
            const std::size_t before = place.keys.size();
            ASSERT_EQ(h.waits(), before + 2);
            EXPECT_TRUE(same_screen(h.frame(before), h.frame(before + 1)))
                << place.what << ", bytes " << testing::PrintToString(bytes);
            EXPECT_EQ(h.unit(first_slot(2))[kUnitXByte], 10);
        }
    }
}

TEST(AltKeys, TheMapLeavesOnThem) {
    for (const std::string_view bytes : kOneRead) {
        Harness h(one_unit_of_civ2());
        ASSERT_FALSE(h.run({kF6, at_terminal(bytes)}));
        ASSERT_EQ(h.waits(), 3u);
        EXPECT_EQ(h.frame(1).height(), 50);
        EXPECT_EQ(h.last().height(), 25) << testing::PrintToString(bytes);
        EXPECT_EQ(h.last().text(12, 5, 10), "SELECT CIV") << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace screens_test
