/*
 * Writes the terminal escape sequences for colours, scroll margins and cursor moves straight into
 * a caller's buffer, each writer returning the position after its last byte. No length is checked,
 * so the caller must leave room. Pen holds the colours, bold state and cursor position the
 * terminal will have once these bytes arrive; sequences are shortened or dropped against it, so
 * the bytes must be sent in full and in order. A move takes two steps: plan_far_move picks the
 * cheapest form, and put_move writes it.
 */
#include "console/escapes.hpp"

namespace tessaly {

namespace {

// Red comes from the top byte: 0xAA5500 gives 170;85;0 after the prefix.
char* put_rgb(char* w, std::string_view prefix, std::uint32_t rgb) {
    w = put_text(w, prefix);
    w = put_int(w, static_cast<int>((rgb >> 16) & 0xFF));
    *w++ = ';';
    w = put_int(w, static_cast<int>((rgb >> 8) & 0xFF));
    *w++ = ';';
    return put_int(w, static_cast<int>(rgb & 0xFF));
}

char* put_palette256(char* w, std::string_view prefix, int colour) {
    w = put_text(w, prefix);
    return put_int(w, kPalette256OfPc[static_cast<std::size_t>(colour & 15)]);
}

// The SGR parameters of a text colour, for a sequence already begun.
char* put_fg(char* w, Pen& pen, int fg, ColourForm form) {
    pen.fg = fg;
    switch (form) {
        case ColourForm::truecolour:
            return put_rgb(w, "38;2;", vga_rgb(fg));
        case ColourForm::palette256:
            return put_palette256(w, "38;5;", fg);
        case ColourForm::ansi_bright_by_bold: {
            const bool bright = fg >= 8;
            // Bright colours are bold plus a basic colour here, so bold is switched only when
            // brightness changes. Going from 7 to 12 puts "1;" before the colour; going back puts
            // "22;".
            if (bright != pen.bold) {
                w = put_text(w, bright ? "1;" : "22;");
                pen.bold = bright;
            }
            *w++ = '3';
            break;
        }
        // Bright colours have their own codes, 90 to 97, so bold stays untouched.
        case ColourForm::ansi:
            *w++ = fg >= 8 ? '9' : '3';
            break;
    }
    *w++ = static_cast<char>('0' + ansi_colour(fg));
    return w;
}

// The SGR parameters of a background, for a sequence already begun.
char* put_bg(char* w, Pen& pen, int bg, ColourForm form) {
    pen.bg = bg;
    if (form == ColourForm::truecolour) return put_rgb(w, "48;2;", vga_rgb(bg & 7));
    if (form == ColourForm::palette256) return put_palette256(w, "48;5;", bg & 7);
    *w++ = '4';
    *w++ = static_cast<char>('0' + ansi_colour(bg));
    return w;
}

}  // namespace

// Terminals home the cursor when the margins are set. No Pen is updated here, so the caller must
// allow for that.
char* put_scroll_region(char* w, int top, int bottom) {
    *w++ = '\x1b';
    *w++ = '[';
    w = put_int(w, top);
    *w++ = ';';
    w = put_int(w, bottom);
    *w++ = 'r';
    return w;
}

char* put_colours(char* w, Pen& pen, int fg, int bg, ColourForm form) {
    // A negative fg means the text colour does not matter, so the pen keeps its own.
    const bool new_fg = fg >= 0 && fg != pen.fg;
    const bool new_bg = bg != pen.bg;
    if (!new_fg && !new_bg) return w;
    *w++ = '\x1b';
    *w++ = '[';
    if (new_fg) w = put_fg(w, pen, fg, form);
    if (new_bg) {
        if (new_fg) *w++ = ';';
        w = put_bg(w, pen, bg, form);
    }
    *w++ = 'm';
    return w;
}

char* put_colours_reset(char* w, Pen& pen, int bg, ColourForm form) {
    w = put_text(w, "\x1b[0");
    // With -1 here, the next colour asked for differs from the pen and is written again.
    pen.fg = -1;
    pen.bg = -1;
    pen.bold = false;
    if (bg >= 0) {
        *w++ = ';';
        w = put_bg(w, pen, bg, form);
    }
    *w++ = 'm';
    return w;
}

MovePlan plan_far_move(int from_row, int from_column, int row, int column) {
    MovePlan plan;
    const int right = column - from_column;
    // Counts the bytes put_move writes: home is 3, and row 12, column 40 is 3 + 2 + 1 + 2 = 8.
    plan.cost = row == 1 && column == 1
                    ? 3
                    : 3 + decimal_digits(row) + (column != 1 ? 1 + decimal_digits(column) : 0);
    // From an unknown position only an absolute move is right.
    if (from_row < 1 || from_column < 1) return plan;

    int cost = 0;
    MovePlan::Rows rows = MovePlan::Rows::none;
    const int down = row - from_row;
    // A line feed keeps the column only if the terminal driver adds no carriage return.
    if (down > 0 && down <= 4) {
        rows = MovePlan::Rows::line_feeds;
        cost = down;
    } else if (down > 0) {
        rows = MovePlan::Rows::down;
        cost = csi_cost(down);
    } else if (down < 0) {
        rows = MovePlan::Rows::up;
        cost = csi_cost(-down);
    }
    MovePlan::Columns columns = MovePlan::Columns::none;
    if (right != 0 && column == 1) {
        columns = MovePlan::Columns::carriage_return;
        cost += 1;
    } else if (right < 0 && right >= -4) {
        columns = MovePlan::Columns::backspaces;
        cost += -right;
    } else if (right != 0) {
        const int relative = csi_cost(right > 0 ? right : -right);
        // From column 80 to 9 the distance, 71, has two digits and the target one, so the absolute
        // column wins; ties stay relative.
        const int absolute = csi_cost(column);
        if (absolute < relative) {
            columns = MovePlan::Columns::absolute;
            cost += absolute;
        } else {
            columns = right > 0 ? MovePlan::Columns::right : MovePlan::Columns::left;
            cost += relative;
        }
    }
    // From row 10, column 40 to row 12, column 1, two line feeds and a carriage return cost 3
    // against 5. A tie stays absolute.
    if (cost < plan.cost) {
        plan.absolute = false;
        plan.rows = rows;
        plan.columns = columns;
        plan.cost = cost;
    }
    return plan;
}

char* put_move(char* w, const MovePlan& plan, Pen& pen, int row, int column) {
    // The plan holds no distances, so the pen must still be where the plan started, and both are
    // taken before it is overwritten.
    const int down = row - pen.row;
    const int right = column - pen.column;
    pen.row = row;
    pen.column = column;
    if (plan.absolute) {
        *w++ = '\x1b';
        *w++ = '[';
        if (row != 1 || column != 1) w = put_int(w, row);
        if (column != 1) {
            *w++ = ';';
            w = put_int(w, column);
        }
        *w++ = 'H';
        return w;
    }
    switch (plan.rows) {
        case MovePlan::Rows::none:
            break;
        case MovePlan::Rows::line_feeds:
            for (int k = 0; k < down; ++k) *w++ = '\n';
            break;
        case MovePlan::Rows::down:
            w = put_csi(w, down, 'B');
            break;
        case MovePlan::Rows::up:
            w = put_csi(w, -down, 'A');
            break;
    }
    switch (plan.columns) {
        case MovePlan::Columns::none:
            break;
        case MovePlan::Columns::carriage_return:
            *w++ = '\r';
            break;
        case MovePlan::Columns::backspaces:
            for (int k = 0; k < -right; ++k) *w++ = '\b';
            break;
        case MovePlan::Columns::right:
            w = put_csi(w, right, 'C');
            break;
        case MovePlan::Columns::left:
            w = put_csi(w, -right, 'D');
            break;
        case MovePlan::Columns::absolute:
            w = put_csi(w, column, 'G');
            break;
    }
    return w;
}

}  // namespace tessaly
