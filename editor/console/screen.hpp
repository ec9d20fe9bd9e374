#pragma once

// The virtual text screen and the console that draws on it. The screen is what the renderer
// sends to the terminal; in tests it is read back cell by cell.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.hpp"
#include "console/key_source.hpp"

namespace tessaly {

inline constexpr int kScreenWidth = 80;
inline constexpr int kMaxScreenHeight = 50;

// An attribute byte as a PC stores it: background in bits 4..6, text colour in bits 0..3.
inline constexpr std::uint8_t make_attr(int text, int background) {
    return static_cast<std::uint8_t>(((background & 7) << 4) | (text & 15));
}
inline constexpr int attr_text(std::uint8_t attr) {
    return attr & 15;
}
inline constexpr int attr_background(std::uint8_t attr) {
    return (attr >> 4) & 7;
}

inline constexpr std::uint8_t kLightGreyOnBlack = make_attr(7, 0);

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = kLightGreyOnBlack;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Rows of a screen taller than the terminal, shown above a status row: from `top` (counted
// from 0), with the status reading `before`, the first and last row shown and `after`.
struct ScrollView {
    bool on = false;
    int top = 0;
    std::string before, after;
    friend bool operator==(const ScrollView&, const ScrollView&) = default;
};

// What tells one screen from another, for those that remember what they saw of one: a copy
// is another screen, and no screen made later is taken for one that is gone (the token's
// control block outlives it while anything remembers it).
class ScreenIdentity {
  public:
    ScreenIdentity() : token_(std::make_shared<const char>()) {}
    ScreenIdentity(const ScreenIdentity&) : ScreenIdentity() {}
    ScreenIdentity& operator=(const ScreenIdentity&) {
        token_ = std::make_shared<const char>();
        return *this;
    }
    ~ScreenIdentity() = default;
    std::weak_ptr<const char> remember() const { return token_; }
    bool is(const std::weak_ptr<const char>& remembered) const {
        return !remembered.owner_before(token_) && !token_.owner_before(remembered);
    }

  private:
    std::shared_ptr<const char> token_;
};

class VirtualScreen {
  public:
    VirtualScreen() { clear_all(); }

    int width() const { return kScreenWidth; }
    int height() const { return height_; }
    int mode() const { return mode_; }

    // Cells by screen position, (1, 1) at the top left. Out-of-range positions are not allowed.
    // The cells of a row may be written through the reference the second gives: it counts as
    // a write of the row (of that row alone: writes through it to other rows call
    // rows_written).
    const Cell& at(int column, int row) const { return cells_[index(column, row)]; }
    Cell& at(int column, int row) {
        ++writes_[static_cast<std::size_t>(row)];
        return cells_[index(column, row)];
    }
    // How often a row may have been written: a row whose count has not moved since it was
    // looked at holds what it held then. Every change to a row's cells moves it.
    std::uint64_t writes(int row) const { return writes_[static_cast<std::size_t>(row)]; }
    void rows_written(int first, int last) {
        for (int row = first; row <= last; ++row) ++writes_[static_cast<std::size_t>(row)];
    }
    const ScreenIdentity& identity() const { return identity_; }

    // The text of a row, or of part of it, as its character bytes.
    std::string text(int column, int row, int count) const;
    std::string row_text(int row) const { return text(1, row, kScreenWidth); }

    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }
    bool cursor_hidden() const { return cursor_hidden_; }

    void set_cursor(int column, int row) {
        cursor_column_ = column;
        cursor_row_ = row;
    }
    void set_cursor_hidden(bool hidden) { cursor_hidden_ = hidden; }

    // Switches the mode (3 or 64; other values are ignored), clears every cell and ends the
    // scroll view.
    void set_mode(int mode);

    const ScrollView& view() const { return view_; }
    void set_view(ScrollView view) { view_ = std::move(view); }
    // The same, in place: the texts keep their room, so a view set again for every key (the
    // map's) allocates nothing.
    void set_view(int top, std::string_view before, std::string_view after) {
        view_.on = true;
        view_.top = top;
        view_.before.assign(before);
        view_.after.assign(after);
    }
    void clear_view() {
        view_.on = false;
        view_.top = 0;
        view_.before.clear();
        view_.after.clear();
    }

  private:
    static int index(int column, int row) { return (row - 1) * kScreenWidth + (column - 1); }
    void clear_all();

    std::array<Cell, kScreenWidth * kMaxScreenHeight> cells_{};
    std::array<std::uint64_t, kMaxScreenHeight + 1> writes_{};  // by row (0 unused)
    ScreenIdentity identity_;
    int height_ = 25;
    int mode_ = kMode80x25;
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    bool cursor_hidden_ = false;
    ScrollView view_;
};

// The console over a virtual screen.
class VirtualConsole : public Console {
  public:
    // Bytes for a redirected standard output; an empty function means standard output is the
    // screen itself.
    using StdoutSink = std::function<void(std::string_view)>;

    VirtualConsole(VirtualScreen& screen, KeySource& keys, StdoutSink redirected = {})
        : screen_(screen), keys_(keys), redirected_(std::move(redirected)) {}

    void window(int left, int top, int right, int bottom) override;
    void textcolor(int colour) override { text_ = colour & 15; }
    void textbackground(int colour) override { background_ = colour & 7; }
    void clrscr() override;
    void clreol() override;
    void gotoxy(int column, int row) override;
    bool copy_rows(int from, int count, int to) override;
    void cprintf(std::string_view text) override { put(text, true); }
    void cout(std::string_view text) override;
    bool cout_on_screen() const override { return !redirected_; }
    void setcursortype(int type) override { screen_.set_cursor_hidden(type == 0); }
    void textmode(int mode) override;
    int getkey() override { return keys_.next_key(screen_); }
    int getkey_escape_acts() override { return keys_.next_key_escape_acts(screen_); }
    int key_named_at(int column, int row) const override;
    void paint_column(int column, int top, std::span<const std::uint8_t> attrs,
                      std::string_view marks) override;
    void paint_block(int left, int top, int columns, std::size_t stride,
                     std::span<const std::uint8_t> attrs, std::string_view marks) override;
    void paint_cells(int left, int top, int columns, std::size_t stride,
                     std::span<const std::uint8_t> cells) override;
    // The rows set for a test, else what the key source says.
    int terminal_rows() override { return rows_ >= 0 ? rows_ : keys_.rows_shown(screen_); }
    void scroll_view(int top, std::string_view before, std::string_view after) override {
        screen_.set_view(top, before, after);
    }
    void scroll_view_off() override { screen_.clear_view(); }

    // A terminal of that many rows for a test (0: every row shows; -1: ask the key source).
    void set_terminal_rows(int rows) { rows_ = rows; }

  private:
    void put(std::string_view text, bool with_colours);
    std::uint8_t attr() const { return make_attr(text_, background_); }

    VirtualScreen& screen_;
    KeySource& keys_;
    StdoutSink redirected_;
    int left_ = 1, top_ = 1, right_ = kScreenWidth, bottom_ = 25;
    int text_ = 7, background_ = 0;
    int rows_ = -1;
};

}  // namespace tessaly
