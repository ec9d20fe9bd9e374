// The mouse on the screens: clicks on list rows, form fields and the keys' names the screens
// show, and the wheel in the lists.

#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

constexpr int click(int column, int row) {
    return mouse_key({MouseAction::click, column, row});
}
constexpr int kWheelDown = mouse_key({MouseAction::wheel_down, 40, 10});
constexpr int kWheelUp = mouse_key({MouseAction::wheel_up, 40, 10});

// The civ list's row of civ c, the unit list's row r, a chooser's row r.
constexpr int civ_row(int c) {
    return 5 + c;
}
constexpr int list_row(int r) {
    return 3 + r;
}

constexpr int kMouseCiv = 4;
const int kMouseX5 = first_slot(kMouseCiv);

// Civ 4 with `units` units, unit k of type k % 28 at (k, k); types named "Type<t>".
SaveImage civ4_units(int units) {
    SaveImage img;
    img.civ_name(kMouseCiv, "Dunmarch");
    for (int t = 0; t < kUnitTypes; ++t) img.type_name(t, "Type" + std::to_string(t));
    for (int k = 0; k < units; ++k) img.unit(kMouseX5 + k, k % kUnitTypes, k, k);
    for (int t = 0; t < kUnitTypes; ++t) img.counter(kMouseCiv, t, 50);
    return img;
}

int highlighted_civ(const VirtualScreen& s) {
    for (int c = 1; c <= kCivCount; ++c) {
        if (s.at(12, civ_row(c)).attr == kHighAttr) return c;
    }
    return 0;
}

bool is_unit_list(const VirtualScreen& s) {
    return s.text(8, 2, 24) == "Edit military units for ";
}
bool is_form(const VirtualScreen& s) {
    return s.text(8, 6, 5) == "UNIT:";
}
bool is_civ_screen(const VirtualScreen& s) {
    return s.text(12, 5, 10) == "SELECT CIV";
}

TEST(Mouse, ClickOnACivHighlightsItAndASecondClickOpensIt) {
    Harness h(civ4_units(3));
    ASSERT_FALSE(h.run({click(20, civ_row(kMouseCiv)), click(13, civ_row(kMouseCiv))}));
    EXPECT_EQ(highlighted_civ(h.frame(1)), kMouseCiv);
    EXPECT_TRUE(is_unit_list(h.last()));
    EXPECT_EQ(h.s().list.ctv, kMouseCiv);
    EXPECT_EQ(h.s().c1, kEnter);
}

TEST(Mouse, ClicksOutsideTheListAndOnItsEdgeDoNothing) {
    Harness h(civ4_units(3));
    // Beside the window, below it, on the title, on a blank of the legend.
    ASSERT_FALSE(h.run({kDown, click(25, civ_row(2)), click(11, civ_row(2)), click(15, 14),
                        click(10, 2), click(23, 23)}));
    for (std::size_t w = 1; w < h.waits(); ++w) {
        EXPECT_TRUE(is_civ_screen(h.frame(w))) << w;
        EXPECT_EQ(highlighted_civ(h.frame(w)), 2) << w;
    }
    EXPECT_EQ(h.s().c1, kDown);
}

TEST(Mouse, WheelMovesTheCivListByThree) {
    Harness h(civ4_units(0));
    ASSERT_FALSE(h.run({kWheelDown, kWheelDown, kWheelDown, kWheelUp}));
    EXPECT_EQ(highlighted_civ(h.frame(1)), 4);
    EXPECT_EQ(highlighted_civ(h.frame(2)), 7);
    EXPECT_EQ(highlighted_civ(h.frame(3)), 8);
    EXPECT_EQ(highlighted_civ(h.last()), 5);
}

// The legend's names press their keys: F6 opens the map, a click leaves it (without counting
// as F10's key), and F10 ends the edit.
TEST(Mouse, ClicksOnTheCivScreensLegendPressItsKeys) {
    Harness h(civ4_units(1));
    ASSERT_TRUE(h.run({click(38, 23), click(40, 20), click(12, 23)}));
    EXPECT_EQ(h.frame(1).height(), 50);
    EXPECT_TRUE(is_civ_screen(h.frame(2)));
    EXPECT_EQ(h.waits(), 3u);
    EXPECT_EQ(h.s().c1, kF10);
}

TEST(Mouse, UnitListClicksWheelAndItsLegend) {
    Harness h(civ4_units(30));
    std::vector<int> keys = repeat(kDown, kMouseCiv - 1) + std::vector<int>{kEnter};
    keys = keys + repeat(kWheelDown, 6);              // 18 down: entries 5 to 19, on 19
    keys = keys + std::vector<int>{click(50, list_row(2)), click(12, list_row(2))};
    ASSERT_FALSE(h.run(keys + repeat(kTab, 4) + std::vector<int>{kEnter, click(14, 20)}));
    const std::size_t first = kMouseCiv;  // the unit list's first wait
    EXPECT_EQ(highlighted_row(h.frame(first + 6), 12), 15);
    EXPECT_EQ(h.frame(first + 6).text(12, list_row(1), 6), "Type4 ");
    EXPECT_EQ(highlighted_row(h.frame(first + 7), 12), 2);
    EXPECT_TRUE(is_form(h.frame(first + 8)));
    EXPECT_EQ(h.s().form.x4, kMouseX5 + 5);  // entry 6
    // DONE, the list again from its top, then "f4 DONE": back at the civ screen.
    EXPECT_TRUE(is_unit_list(h.frame(h.waits() - 2)));
    EXPECT_TRUE(is_civ_screen(h.last()));
    EXPECT_EQ(h.s().c2, kF4);
    EXPECT_EQ(h.s().c1, kF4);
}

std::vector<int> open_civ4_form(const std::vector<int>& keys) {
    return repeat(kDown, kMouseCiv - 1) + std::vector<int>{kEnter, kEnter} + keys;
}

FormField first_focus(const VirtualScreen& s) {
    const int rows[] = {6, 8, 10, 12, 14};
    for (int f = 1; f <= 5; ++f) {
        if (s.at(14, rows[f - 1]).attr == kFocusAttr) return static_cast<FormField>(f);
    }
    return FormField{};
}

// A click on a field or its label focuses it; one on the focused field is Enter there. None
// of the form's clicks counts as F10's key.
TEST(Mouse, ClicksFocusTheFormsFields) {
    Harness h(civ4_units(2));
    ASSERT_FALSE(
        h.run(open_civ4_form({click(15, 10), click(9, 12), click(26, 8), click(10, 6),
                              click(17, 14), click(13, 10), click(16, 14), click(14, 14)})));
    const std::size_t first = kMouseCiv + 1;  // the form's first wait
    EXPECT_EQ(first_focus(h.frame(first)), FormField::type);
    EXPECT_EQ(first_focus(h.frame(first + 1)), FormField::x);
    EXPECT_EQ(first_focus(h.frame(first + 2)), FormField::y);
    EXPECT_EQ(first_focus(h.frame(first + 3)), FormField::home);
    EXPECT_EQ(first_focus(h.frame(first + 4)), FormField::type);
    EXPECT_EQ(first_focus(h.frame(first + 5)), FormField::done);
    EXPECT_EQ(first_focus(h.frame(first + 6)), FormField::x);
    EXPECT_EQ(first_focus(h.frame(first + 7)), FormField::done);
    // The second click on DONE closed the form: the list is back.
    EXPECT_TRUE(is_unit_list(h.last()));
    EXPECT_EQ(h.s().c1, kEnter);  // the Enter that opened the form
}

TEST(Mouse, ClickOnTheFocusedTypeFieldOpensTheChooser) {
    Harness h(civ4_units(2));
    ASSERT_FALSE(h.run(open_civ4_form({click(20, 6)})));
    EXPECT_EQ(h.last().text(25, 4, 5), "Type0");
    EXPECT_EQ(highlighted_row(h.last(), 25), 1);
}

TEST(Mouse, ClicksOnTheFormsLegendPressItsKeys) {
    struct Case {
        int column;
        int deleted;  // units of type 1 deleted (0: the form stays)
    };
    // Units 0..3 of types 0, 1, 2, 1: the form on unit 2 (type 1).
    for (const Case c : {Case{8, 1}, Case{18, 1}, Case{22, 2}, Case{38, 2}, Case{20, 0},
                         Case{39, 0}}) {
        SaveImage img = civ4_units(3);
        img.unit(kMouseX5 + 3, 1, 5, 5);
        Harness h(img);
        ASSERT_FALSE(h.run(repeat(kDown, kMouseCiv - 1) +
                           std::vector<int>{kEnter, kDown, kEnter, click(c.column, 20)}));
        EXPECT_EQ(h.unit(kMouseX5 + 1)[kUnitTypeByte], c.deleted > 0 ? kEmptyType : 1) << c.column;
        EXPECT_EQ(h.unit(kMouseX5 + 3)[kUnitTypeByte], c.deleted > 1 ? kEmptyType : 1) << c.column;
        EXPECT_EQ(h.counter(kMouseCiv, 1), 50 - c.deleted) << c.column;
        EXPECT_EQ(is_form(h.last()), c.deleted == 0) << c.column;
    }
    // <f5> dup: a form on the copy.
    Harness h(civ4_units(1));
    ASSERT_FALSE(h.run(open_civ4_form({click(44, 20)})));
    EXPECT_EQ(h.s().form.x4, kMouseX5 + 1);
    EXPECT_EQ(h.unit(kMouseX5 + 1)[kUnitTypeByte], 0);
}

TEST(Mouse, ChoosersTakeClicksAndTheWheel) {
    Harness h(civ4_units(1));
    // The type chooser: the wheel, a click on row 2 and on it again takes type 4.
    ASSERT_FALSE(h.run(open_civ4_form({kEnter, kWheelDown, kWheelDown, kWheelUp,
                                       click(39, list_row(2)), click(25, list_row(2))})));
    EXPECT_EQ(highlighted_row(h.frame(h.waits() - 3), 25), 4);
    EXPECT_EQ(h.unit(kMouseX5)[kUnitTypeByte], 1);
    EXPECT_TRUE(is_form(h.last()));

    // The home city chooser, with the civ's two cities: a click beyond its entries does nothing.
    SaveImage img = civ4_units(1);
    img.city(3, 1, 2, kMouseCiv - 1, 3).city_name(3, "Harrowgate");
    img.city(9, 7, 8, kMouseCiv - 1, 4).city_name(4, "Tessmoor");
    Harness c(img);
    ASSERT_FALSE(c.run(open_civ4_form(
        {kTab, kEnter, click(30, list_row(5)), click(54, list_row(3)), click(40, list_row(3))})));
    EXPECT_EQ(highlighted_row(c.frame(c.waits() - 2), 25), 3);
    EXPECT_EQ(c.unit(kMouseX5)[kUnitHomeByte], 9);
}

// F10 in a chooser counts as the edit's last key, a click that takes the entry as Enter does
// not: the edit goes on after the form of an added unit closes.
TEST(Mouse, ChooserTakenByAClickIsEnterForF10sRule) {
    for (const bool by_click : {false, true}) {
        Harness h(civ4_units(0));
        const int take = by_click ? click(30, list_row(1)) : kF10;
        const bool ended = h.run(
            std::vector<int>{kF2, kEnter, take} + repeat(kTab, 4) + std::vector<int>{kEnter});
        EXPECT_EQ(ended, !by_click);
        EXPECT_EQ(h.s().c1, by_click ? kEnter : kF10);
    }
}

}  // namespace
}  // namespace screens_test
