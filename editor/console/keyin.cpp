/*
 * Fetches keys for the screens and keeps c1, the last key that counts. The keyin forms pass what
 * the console returns through counted, while a click reaches c1 only later, once press_named_key
 * or pressed has turned it into a key. numin builds its number on keyin. QuitQuestion wraps
 * another key source and holds back Ctrl-C, throwing Interrupted when the edit is to end.
 */
#include "console/keyin.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "console/keys.hpp"
#include "console/screen.hpp"

namespace tessaly {

namespace {

int counted(int key, ConsoleState& s, const std::function<bool(int key)>& counts_for_f10) {
    // The predicate is asked before the mouse test, so it sees mouse keys too, though they leave
    // c1 alone.
    if (counts_for_f10(key) && !is_mouse_key(key)) s.c1 = key;
    return key;
}

}  // namespace

int keyin(Console& con, ConsoleState& s, const std::function<bool(int key)>& counts_for_f10) {
    return counted(con.getkey(), s, counts_for_f10);
}

int keyin_escape_acts(Console& con, ConsoleState& s,
                      const std::function<bool(int key)>& counts_for_f10) {
    return counted(con.getkey_escape_acts(), s, counts_for_f10);
}

int pressed(ConsoleState& s, int key, bool counts_for_f10) {
    if (counts_for_f10) s.c1 = key;
    return key;
}

int press_named_key(Console& con, ConsoleState& s, int key, bool counts_for_f10) {
    const std::optional<MouseEvent> m = mouse_event(key);
    if (!m || m->action != MouseAction::click) return key;
    const int named = con.key_named_at(m->column, m->row);
    return named != 0 ? pressed(s, named, counts_for_f10) : key;
}

int keyin(Console& con, ConsoleState& s) {
    return keyin(con, s, [](int) { return true; });
}

int keyin_not_for_f10(Console& con, ConsoleState& s) {
    return keyin(con, s, [](int) { return false; });
}

int numin(Console& con, ConsoleState& s) {
    s.y8 = s.z1;
    con.cout(std::to_string(s.y8));
    for (;;) {
        s.c2 = keyin(con, s);
        // z1 doubles as scratch for the digit, so the start value is gone after one key and must
        // be set again before another entry.
        s.z1 = s.c2 - '0';
        if (s.c2 == kBackspace) {
            s.y8 /= 10;
        } else if (s.z1 >= 0 && s.z1 <= 9 && s.y8 < 10) {
            // Reached only while y8 is below 10: from 0, the keys 4 and 2 give 4 and then 42, and
            // a third digit is ignored until Backspace brings back 4.
            s.y8 = s.y8 * 10 + s.z1;
        }
        con.clrscr();
        con.cout(std::to_string(s.y8));
        if (s.c2 == kEnter) return s.y8;
    }
}

std::string quit_question(int changes) {
    return "CTRL-C AGAIN QUITS WITHOUT SAVING " + std::to_string(changes) +
           (changes == 1 ? " CHANGE" : " CHANGES");
}

int QuitQuestion::read(const VirtualScreen& frame, bool escape_acts) {
    const int key = read_from(frame, escape_acts);
    if (key != kCtrlC) return key;
    const int changes = unsaved_();
    if (changes <= 0) throw Interrupted();
    // Asked on a copy of the frame: the next frame shown is the screens' own again.
    VirtualScreen asking = frame;
    const ScrollView& view = frame.view();
    // Rows count from 1 but view.top from 0, hence the + 1.
    const int shown = frame.mode() == kMode80x25 ? row_ : view.on ? view.top + 1 : 1;
    const int row = std::clamp(shown, 1, frame.height());
    const std::string text = quit_question(changes);
    constexpr int kColumn = 8;
    const int length = std::min(static_cast<int>(text.size()), kScreenWidth - kColumn + 1);
    for (int i = 0; i < length; ++i) {
        const auto ch = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]);
        asking.at(kColumn + i, row) = Cell{ch, make_attr(15, 4)};
    }
    const int answer = read_from(asking, escape_acts);
    if (answer == kCtrlC) throw Interrupted();
    // The unsaved count is not asked for again here.
    return answer;
}

}  // namespace tessaly
