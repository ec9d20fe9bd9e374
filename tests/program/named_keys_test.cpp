#include "program/named_keys.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "console/keys.hpp"
#include "console/screen.hpp"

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
        // Every combination the PC has a key for, with the code the PC gives it.
        {"M-Enter M-Tab M-BSpace M-1 M-0 M-Space C-Space C-@ S-Enter KPEnter",
         {kAltEnter, kAltTab, kAltBackspace, 0x7800, 0x8100, ' ', ' ', kCtrlAt, kEnter, kEnter}},
        {"C-Enter C-BSpace S-BSpace C-Tab C-S-Tab C-BTab M-BTab M-Escape C-Escape M-KPEnter",
         {kCtrlEnter, kCtrlBackspace, kBackspace, kCtrlTab, kCtrlTab, kCtrlTab, kAltTab, kAltEscape,
          kEscape, kAltKeypadEnter}},
        // Ctrl with a character is its control byte as a key script gives it: C-j is Enter,
        // as LF is. Alt wins over Ctrl and Shift.
        {"C-j C-m C-h C-i C-[ C-2 C-6 C-_ C-S-a M-S-a C-M-a C-M-5",
         {kEnter, kEnter, kBackspace, kTab, kEscape, kCtrlAt, 30, 31, 1, kAltA, kAltA, 0x7C00}},
        // Typed as a key script types: a whole UTF-8 character is one key.
        {"a\xc3\xa9z", {'a', kOtherCharacter, 'z'}},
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

TEST(NamedKeys, RefusesUnknownNamesCombinationsWithoutAKeyAndNoKeys) {
    const std::string shift = "(Shift with a character types another character: type that one)";
    const std::string alt = "(Alt goes with a letter, a digit, Space or a key name)";
    const std::string ctrl = "(Ctrl goes with a letter, @ [ \\ ] ^ _, 2, 6, Space or a key name)";
    const std::pair<const char*, std::string> cases[] = {
        {"Down Entr F10", "unknown key name: Entr"},
        {"F13", "unknown key name: F13"},
        {"Gg", "unknown key name: Gg"},
        {"M-Entr", "unknown key name: M-Entr"},
        {"C-", "unknown key name: C-"},
        // A word with control bytes is quoted: none reaches the terminal.
        {"X\x1b]0;T\a", "unknown key name: 'X'$'\\033'']0;T'$'\\a'"},
        {"S-a", "not a key: S-a " + shift},
        {"S-5", "not a key: S-5 " + shift},
        {"M-,", "not a key: M-, " + alt},
        {"C-M-,", "not a key: C-M-, " + alt},
        {"C-1", "not a key: C-1 " + ctrl},
        {"C-?", "not a key: 'C-?' " + ctrl},
        {"Down S-a F10", "not a key: S-a " + shift},
        {"", "no keys given"},
    };
    for (const auto& [text, error] : cases) {
        EXPECT_EQ(parse_named_keys(text, false).error, error) << text;
    }
    EXPECT_EQ(parse_named_keys("  # only a comment\n", true).error, "no keys given");
}

// A text of keys is taken up to 1 MiB and refused past it, comments and blanks included.
TEST(NamedKeys, RefusedPastOneMebibyte) {
    std::string text(kMaxNamedKeysText - 4, ' ');
    text += "F10\n";
    const NamedKeys at_the_cap = parse_named_keys(text, true);
    EXPECT_EQ(at_the_cap.error, "");
    EXPECT_EQ(at_the_cap.keys, std::vector<int>{kF10});
    text.insert(0, "#");
    const NamedKeys past = parse_named_keys(text, true);
    EXPECT_EQ(past.error, "more than 1 MiB of keys (1048576 bytes): refused");
    EXPECT_TRUE(past.keys.empty());
}

// Played as a key script plays its bytes: Ctrl-L reaches no screen, Ctrl-C interrupts.
TEST(NamedKeys, SourceDropsCtrlLAndInterruptsOnCtrlC) {
    const VirtualScreen frame;
    NamedKeySource keys(parse_named_keys("F6 C-l G C-l", false).keys);
    EXPECT_EQ(keys.next_key(frame), kF6);
    EXPECT_EQ(keys.next_key(frame), 'G');
    EXPECT_THROW(keys.next_key(frame), InputEnded);

    NamedKeySource interrupted({'x', kCtrlC, 'y'});
    EXPECT_EQ(interrupted.next_key(frame), 'x');
    EXPECT_THROW(interrupted.next_key(frame), Interrupted);
}

}  // namespace
}  // namespace tessaly
