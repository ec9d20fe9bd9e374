// The key reader and the number entry, checked on the screen as it stood at each wait for a
// key.

#include "console/keyin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "support/scripted_keys.hpp"

namespace tessaly {
namespace {

using testing_support::ScriptedKeys;

constexpr std::uint8_t kMark = make_attr(2, 6);

TEST(Keyin, ExtendedKeysAreScanCodeTimes256AndLandInC1) {
    VirtualScreen screen;
    ScriptedKeys keys{kF1, kUp, kEnter, 'G', 'g'};
    VirtualConsole con(screen, keys);
    ConsoleState s;
    for (int want : {0x3B00, 0x4800, 13, 71, 103}) {
        EXPECT_EQ(keyin(con, s), want);
        EXPECT_EQ(s.c1, want);
    }
}

// A key that does not count for F10 is returned as any other, and c1 keeps the key before it.
TEST(Keyin, AKeyThatDoesNotCountLeavesTheLastKey) {
    VirtualScreen screen;
    ScriptedKeys keys{kF10, 'a', kDown, kF10};
    VirtualConsole con(screen, keys);
    ConsoleState s;
    s.c1 = 'z';
    EXPECT_EQ(keyin_not_for_f10(con, s), kF10);
    EXPECT_EQ(s.c1, 'z');
    const auto not_down = [](int key) { return key != kDown; };
    EXPECT_EQ(keyin(con, s, not_down), 'a');
    EXPECT_EQ(s.c1, 'a');
    EXPECT_EQ(keyin(con, s, not_down), kDown);
    EXPECT_EQ(s.c1, 'a');
    EXPECT_EQ(keyin(con, s, not_down), kF10);
    EXPECT_EQ(s.c1, kF10);
}

// numin in a two-cell field; the field's text at each wait shows the value so far.
struct NuminRun {
    std::vector<std::string> shown;  // the field before each key
    ConsoleState s;
    int returned = -1;
    std::vector<std::string> outside_changes;
};

NuminRun run_numin(int start, std::vector<int> keys) {
    VirtualScreen screen;
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) screen.at(c, r) = {'.', kMark};
    }
    ScriptedKeys source(std::move(keys));
    source.record = true;
    VirtualConsole con(screen, source);
    NuminRun run;
    con.window(14, 10, 15, 10);
    con.textcolor(15);
    con.textbackground(0);
    con.clrscr();
    run.s.z1 = start;
    try {
        run.returned = numin(con, run.s);
    } catch (const InputEnded&) {
        ADD_FAILURE() << "numin wanted more keys";
    }
    for (const VirtualScreen& f : source.frames) run.shown.push_back(f.text(14, 10, 2));
    run.shown.push_back(screen.text(14, 10, 2));
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const bool field = r == 10 && (c == 14 || c == 15);
            if (field) {
                EXPECT_EQ(screen.at(c, r).attr, make_attr(15, 0));
            } else if (screen.at(c, r) != Cell{'.', kMark}) {
                run.outside_changes.push_back(std::to_string(c) + "," + std::to_string(r));
            }
        }
    }
    return run;
}

TEST(Numin, AppendsWhileOneDigitAndBackspaceDivides) {
    const NuminRun run = run_numin(7, {'3', '5', kBackspace, kBackspace, '0', '4', '2', kEnter});
    EXPECT_EQ(run.shown,
              (std::vector<std::string>{"7 ", "73", "73", "7 ", "0 ", "0 ", "4 ", "42", "42"}));
    EXPECT_EQ(run.s.y8, 42);
    EXPECT_EQ(run.returned, 42);
    EXPECT_EQ(run.s.c1, kEnter);
    EXPECT_EQ(run.s.c2, kEnter);
    EXPECT_TRUE(run.outside_changes.empty());
}

TEST(Numin, LeadingZerosUseNoPlaceAndOtherKeysLeaveTheValue) {
    const NuminRun run = run_numin(0, {'0', '0', '9', 'a', kUp, kF1, '/', ':', kEnter});
    EXPECT_EQ(run.shown, (std::vector<std::string>{"0 ", "0 ", "0 ", "9 ", "9 ", "9 ", "9 ", "9 ",
                                                   "9 ", "9 "}));
    EXPECT_EQ(run.s.y8, 9);
    EXPECT_EQ(run.s.c1, kEnter);
    EXPECT_EQ(run.s.c2, kEnter);
    EXPECT_TRUE(run.outside_changes.empty());
}

// Keys that move a list, and the mouse, mean nothing to a number entry.
TEST(Numin, ListKeysAndTheMouseLeaveTheValue) {
    const int click = mouse_key({MouseAction::click, 14, 10});
    const int wheel = mouse_key({MouseAction::wheel_down, 14, 10});
    const NuminRun run =
        run_numin(4, {kHome, kEnd, kPageUp, kPageDown, 'r', click, wheel, '2', kEnter});
    EXPECT_EQ(run.shown, (std::vector<std::string>{"4 ", "4 ", "4 ", "4 ", "4 ", "4 ", "4 ", "4 ",
                                                   "42", "42"}));
    EXPECT_EQ(run.returned, 42);
}

// A mouse key is read as any key, but is never the last key; a click on a key's name drawn on
// the screen is that key, pressed.
TEST(Keyin, MouseKeysNeverCountButTheKeysTheyPressDo) {
    VirtualScreen screen;
    const int on_name = mouse_key({MouseAction::click, 12, 3});
    const int off_name = mouse_key({MouseAction::click, 20, 3});
    ScriptedKeys keys{on_name, off_name, mouse_key({MouseAction::wheel_up, 12, 3}), on_name};
    VirtualConsole con(screen, keys);
    con.gotoxy(10, 3);
    con.cprintf("<f6> MAP");
    ConsoleState s;
    s.c1 = kDown;
    EXPECT_EQ(keyin(con, s), on_name);
    EXPECT_EQ(s.c1, kDown);
    EXPECT_EQ(press_named_key(con, s, on_name, true), kF6);
    EXPECT_EQ(s.c1, kF6);
    EXPECT_EQ(press_named_key(con, s, keyin(con, s), true), off_name);
    const int wheel = keyin(con, s);
    EXPECT_EQ(press_named_key(con, s, wheel, true), wheel);  // the wheel presses nothing
    EXPECT_EQ(s.c1, kF6);
    EXPECT_EQ(press_named_key(con, s, keyin(con, s), false), kF6);
    EXPECT_EQ(s.c1, kF6);
    EXPECT_EQ(press_named_key(con, s, 'a', true), 'a');
    EXPECT_EQ(s.c1, kF6);
}

TEST(Numin, BackspaceOnZeroStaysZero) {
    const NuminRun run = run_numin(0, {kBackspace, '5', kEnter});
    EXPECT_EQ(run.s.y8, 5);
    EXPECT_EQ(run.shown.front(), "0 ");
}

// On a taller screen (the map) the question stands on the first row the terminal shows, on a
// copy of the frame: the screen itself never holds it.
TEST(QuitQuestion, AsksOnACopyOnTheFirstRowShown) {
    VirtualScreen screen;
    screen.set_mode(kMode80x50);
    screen.set_view({true, 10, "", ""});
    ScriptedKeys keys{kCtrlC, 'x', kCtrlC, kCtrlC};
    keys.record = true;
    int changes = 3;
    QuitQuestion ask(
        keys, [&] { return changes; }, 24);
    EXPECT_EQ(ask.next_key(screen), 'x');
    const std::string question = "CTRL-C AGAIN QUITS WITHOUT SAVING 3 CHANGES";
    EXPECT_EQ(keys.frames.at(1).text(8, 11, static_cast<int>(question.size())), question);
    EXPECT_EQ(keys.frames.at(1).at(8, 11).attr, make_attr(15, 4));
    EXPECT_EQ(screen.text(8, 11, 6), "      ");
    EXPECT_THROW(ask.next_key(screen), Interrupted);
    EXPECT_EQ(keys.left(), 0u);
    EXPECT_EQ(quit_question(1), "CTRL-C AGAIN QUITS WITHOUT SAVING 1 CHANGE");
}

// The map reads with a short wait for a lone Escape; the question in between the screens and
// the terminal keeps that read, for the key and for the answer to the question.
TEST(QuitQuestion, KeepsTheMapsShortEscapeWait) {
    struct Reads : KeySource {
        std::vector<bool> escape_acts;
        std::vector<int> keys{kCtrlC, kEscape, kEscape};
        int next(bool acts) {
            escape_acts.push_back(acts);
            const int key = keys.front();
            keys.erase(keys.begin());
            return key;
        }
        int next_key(const VirtualScreen&) override { return next(false); }
        int next_key_escape_acts(const VirtualScreen&) override { return next(true); }
    } reads;
    QuitQuestion ask(
        reads, [] { return 1; }, 24);
    const VirtualScreen screen;
    EXPECT_EQ(ask.next_key_escape_acts(screen), kEscape);  // the question taken back
    EXPECT_EQ(ask.next_key(screen), kEscape);
    EXPECT_EQ(reads.escape_acts, (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace tessaly
