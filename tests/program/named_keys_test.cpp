#include "program/named_keys.hpp"

#include <gtest/gtest.h>

#include "console/keys.hpp"

namespace tessaly {
namespace {

struct WordsCase {
    const char* text;
    std::vector<int> keys;
};

TEST(NamedKeys, NamesAndTypedWords) {
    const WordsCase cases[] = {
        {"Down Enter Enter Tab Tab 42 Enter Tab 7 Enter Tab Enter F4 F10",
         {kDown, kEnter, kEnter, kTab, kTab, '4', '2', kEnter, kTab, '7', kEnter, kTab, kEnter, kF4,
          kF10}},
        {"Up Down Left Right BTab Escape BSpace Home End PgUp PgDn Space",
         {kUp, kDown, kLeft, kRight, kShiftTab, kEscape, kBackspace, kHome, kEnd, kPageUp,
          kPageDown, ' '}},
        {"PageUp PPage PageDown NPage IC DC F1 F11 F12",
         {kPageUp, kPageUp, kPageDown, kPageDown, kInsert, kDelete, kF1, kF11, kF12}},
        {"M-a M-A M-x C-c C-l", {kAltA, kAltA, alt_letter_key('x'), 3, 12}},
        // Modified keys are the PC's own keys, in any order of the prefixes.
        {"S-F1 C-F3 M-F10 S-F10 C-S-F12 S-Up C-Up M-Down C-M-Up S-Tab",
         {kShiftF1, kCtrlF3, kAltF10, kShiftF10, kCtrlF12, kUp, kCtrlUp, kAltDown, kAltUp,
          kShiftTab}},
        // A single character is typed, whatever it is; a lower-case word too.
        {"G g x \t\n  gG", {'G', 'g', 'x', 'g', 'G'}},
        // Typed as a key script types: a whole UTF-8 character gives no key.
        {"a\xc3\xa9z", {'a', 'z'}},
    };
    for (const WordsCase& c : cases) {
        const NamedKeys k = parse_named_keys(c.text, false);
        EXPECT_EQ(k.error, "") << c.text;
        EXPECT_EQ(k.keys, c.keys) << c.text;
    }
}

TEST(NamedKeys, CommentsInAFile) {
    const NamedKeys k = parse_named_keys("# open civ 2\nDown Enter # its list\n#F10\nF4#x\n", true);
    EXPECT_EQ(k.error, "");
    EXPECT_EQ(k.keys, (std::vector<int>{kDown, kEnter, kF4}));
    // Without comments a '#' is typed.
    EXPECT_EQ(parse_named_keys("#", false).keys, (std::vector<int>{'#'}));
}

TEST(NamedKeys, RefusesUnknownNamesAndNoKeys) {
    EXPECT_EQ(parse_named_keys("Down Entr F10", false).error, "unknown key name: Entr");
    EXPECT_EQ(parse_named_keys("F13", false).error, "unknown key name: F13");
    EXPECT_EQ(parse_named_keys("M-1", false).error, "unknown key name: M-1");
    EXPECT_EQ(parse_named_keys("Gg", false).error, "unknown key name: Gg");
    // A word with control bytes is quoted: none reaches the terminal.
    EXPECT_EQ(parse_named_keys("X\x1b]0;T\a", false).error, "unknown key name: 'X'$'\\033'']0;T'$'\\a'");
    EXPECT_EQ(parse_named_keys("S-Enter", false).error, "unknown key name: S-Enter");
    EXPECT_EQ(parse_named_keys("S-a", false).error, "unknown key name: S-a");
    EXPECT_EQ(parse_named_keys("", false).error, "no keys given");
    EXPECT_EQ(parse_named_keys("  # only a comment\n", true).error, "no keys given");
}

}  // namespace
}  // namespace tessaly
