#pragma once

// A small terminal for the renderer's tests: it understands exactly the sequences the
// renderer may send and nothing else, so a stray byte, a sequence it does not know, a move
// off the terminal, a glyph written past the last column or an index away from the scroll
// region's edge is an error, not a guess. Colours are read back as the palette entries they
// show. Scrolled-in rows and erases take the current background, as on the terminals that
// erase in it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace console_test {

struct SimCell {
    char32_t glyph = U'?';
    int fg = -2;  // palette number, -1 the terminal's default, -2 never painted
    int bg = -2;
};

struct SimStats {
    int moves = 0;    // cursor jumps: runs of CUP, CUU/CUD/CUF/CUB, CHA, CR, LF, BS
    int colours = 0;  // SGR sequences
    int erases = 0;   // ED, EL, ECH
    int scrolls = 0;  // IND and RI that scrolled the region
    int clears = 0;   // of the erases, ED
    int glyphs = 0;
};

class TermSim {
  public:
    TermSim(int columns, int rows)
        : columns_(columns),
          rows_(rows),
          bottom_(rows),
          cells_(static_cast<std::size_t>(columns * rows)) {}

    // Interprets `bytes`; false with error() set at the first thing it does not accept.
    bool feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // A jump is a run of moves with nothing between them.
            continues_jump_ = last_was_move_;
            last_was_move_ = false;
            if (b == 0x1B) {
                if (!sequence(bytes, i)) return false;
            } else if (b == '\r') {
                column_ = 1;
                moved();
                ++i;
            } else if (b == '\n') {
                if (row_ >= rows_ || row_ == bottom_) return fail("LF at the bottom scrolls");
                ++row_;
                moved();
                ++i;
            } else if (b == '\b') {
                if (column_ > 1) --column_;
                moved();
                ++i;
            } else if (b < 0x20 || b == 0x7F) {
                return fail("raw control byte " + std::to_string(b));
            } else {
                char32_t cp = 0;
                if (!utf8(bytes, i, cp)) return false;
                if (!put(cp)) return false;
            }
        }
        return true;
    }

    const SimCell& at(int column, int row) const {
        return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
    }
    int row() const { return row_; }
    int column() const { return column_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_; }
    // The scroll region is the whole terminal (no frame may leave one behind).
    bool whole_region() const { return top_ == 1 && bottom_ == rows_; }
    const std::string& error() const { return error_; }
    const SimStats& stats() const { return stats_; }
    void reset_stats() { stats_ = {}; }

    // The text of a row as UTF-8, for messages and searches.
    std::string row_text(int row) const {
        std::string out;
        for (int c = 1; c <= columns_; ++c) append_utf8(out, at(c, row).glyph);
        return out;
    }

    static void append_utf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Decodes one UTF-8 character of `s` (whole), or returns 0xFFFFFFFF.
    static char32_t decode(std::string_view s) {
        std::size_t i = 0;
        char32_t cp = 0;
        TermSim sim(1, 1);
        if (!sim.utf8(s, i, cp) || i != s.size()) return 0xFFFFFFFF;
        return cp;
    }

  private:
    static constexpr std::array<int, 8> kPcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
    static constexpr std::array<std::uint32_t, 16> kVga = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    void moved() {
        pending_wrap_ = false;
        if (!continues_jump_) ++stats_.moves;
        last_was_move_ = true;
    }

    SimCell& cell(int column, int row) {
        return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
    }

    int shown_fg() const { return fg_ >= 0 && fg_ < 8 && bold_ ? fg_ + 8 : fg_; }

    bool put(char32_t cp) {
        if (pending_wrap_) return fail("a glyph after the last column would wrap");
        SimCell& c = cell(column_, row_);
        c.glyph = cp;
        c.fg = shown_fg();
        c.bg = bg_;
        ++stats_.glyphs;
        if (column_ == columns_) {
            pending_wrap_ = true;
        } else {
            ++column_;
        }
        return true;
    }

    void erase(int column, int row) { cell(column, row) = SimCell{U' ', shown_fg(), bg_}; }

    bool utf8(std::string_view s, std::size_t& i, char32_t& cp) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            more = 2;
        } else {
            return fail("bad UTF-8 lead byte");
        }
        ++i;
        for (int k = 0; k < more; ++k, ++i) {
            if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
                return fail("cut UTF-8 character");
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        }
        if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800)) return fail("overlong UTF-8");
        return true;
    }

    // Index and reverse index: only at the region's bottom or top row, where they scroll it.
    bool index(bool up) {
        if (row_ != (up ? bottom_ : top_)) return fail("IND or RI off the region's edge");
        const auto row_start = [this](int row) {
            return cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_);
        };
        if (up) {
            std::copy(row_start(top_ + 1), row_start(bottom_ + 1), row_start(top_));
        } else {
            std::copy_backward(row_start(top_), row_start(bottom_), row_start(bottom_ + 1));
        }
        for (int c = 1; c <= columns_; ++c) erase(c, row_);
        pending_wrap_ = false;
        ++stats_.scrolls;
        return true;
    }

    bool sequence(std::string_view s, std::size_t& i) {
        if (i + 1 < s.size() && (s[i + 1] == 'D' || s[i + 1] == 'M')) {
            i += 2;
            return index(s[i - 1] == 'D');
        }
        if (i + 1 >= s.size() || s[i + 1] != '[') return fail("ESC not followed by [, D or M");
        i += 2;
        bool private_mode = false;
        if (i < s.size() && s[i] == '?') {
            private_mode = true;
            ++i;
        }
        std::vector<int> params;
        std::string digits;
        bool any = false;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
            any = true;
            if (s[i] == ';') {
                params.push_back(digits.empty() ? 0 : std::stoi(digits));
                digits.clear();
            } else {
                digits += s[i];
            }
            ++i;
        }
        if (any) params.push_back(digits.empty() ? 0 : std::stoi(digits));
        if (i >= s.size()) return fail("cut sequence");
        const char final = s[i++];
        const auto param = [&](std::size_t k, int fallback) {
            return k < params.size() && params[k] != 0 ? params[k] : fallback;
        };
        if (private_mode) {
            if (params.size() != 1) return fail("private mode with other than one number");
            const bool on = final == 'h';
            if (final != 'h' && final != 'l') return fail("unknown private final");
            if (params[0] == 25) {
                cursor_visible_ = on;
            } else if (params[0] == 1049) {
                alternate_ = on;
            } else {
                return fail("unknown private mode " + std::to_string(params[0]));
            }
            return true;
        }
        switch (final) {
            case 'H': {
                const int r = param(0, 1), c = param(1, 1);
                if (params.size() > 2 || r > rows_ || c > columns_)
                    return fail("CUP off the terminal");
                row_ = r;
                column_ = c;
                moved();
                return true;
            }
            case 'A':
            case 'B':
            case 'C':
            case 'D': {
                if (params.size() > 1) return fail("relative move with two numbers");
                const int n = param(0, 1);
                int r = row_, c = column_;
                if (final == 'A') r -= n;
                if (final == 'B') r += n;
                if (final == 'C') c += n;
                if (final == 'D') c -= n;
                if (r < 1 || r > rows_ || c < 1 || c > columns_)
                    return fail("move off the terminal");
                row_ = r;
                column_ = c;
                moved();
                return true;
            }
            case 'G': {
                const int c = param(0, 1);
                if (params.size() > 1 || c > columns_) return fail("CHA off the terminal");
                column_ = c;
                moved();
                return true;
            }
            case 'X': {
                if (params.size() > 1) return fail("ECH with two numbers");
                const int n = param(0, 1);
                if (column_ + n - 1 > columns_) return fail("ECH past the row");
                for (int c = column_; c < column_ + n; ++c) erase(c, row_);
                pending_wrap_ = false;
                ++stats_.erases;
                return true;
            }
            case 'K':
                if (!params.empty()) return fail("EL other than to the end");
                for (int c = column_; c <= columns_; ++c) erase(c, row_);
                pending_wrap_ = false;
                ++stats_.erases;
                return true;
            case 'J':
                if (params.size() != 1 || params[0] != 2) return fail("ED other than 2");
                for (int r = 1; r <= rows_; ++r) {
                    for (int c = 1; c <= columns_; ++c) erase(c, r);
                }
                ++stats_.erases;
                ++stats_.clears;
                return true;
            case 'm':
                ++stats_.colours;
                return colours(params);
            case 'r': {
                // DECSTBM: the region's rows, or the whole terminal; the cursor goes home.
                if (params.empty()) {
                    top_ = 1;
                    bottom_ = rows_;
                } else if (params.size() == 2 && params[0] >= 1 && params[0] < params[1] &&
                           params[1] <= rows_) {
                    top_ = params[0];
                    bottom_ = params[1];
                } else {
                    return fail("DECSTBM other than two rows top < bottom, or none");
                }
                row_ = 1;
                column_ = 1;
                moved();
                return true;
            }
            default:
                return fail(std::string("unknown final ") + final);
        }
    }

    // An entry of the 256-colour palette as an xterm shows it, from 16 on: the 6 x 6 x 6 cube,
    // then 24 greys.
    static std::array<int, 3> entry_rgb(int n) {
        if (n >= 232) {
            const int grey = 8 + 10 * (n - 232);
            return {grey, grey, grey};
        }
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        return {levels[n / 36], levels[n / 6 % 6], levels[n % 6]};
    }

    // 38;2;r;g;b must be a palette colour exactly; 38;5;n an entry within 10 of one in each
    // channel, and not one of the first sixteen, which a terminal may show as anything.
    bool extended(const std::vector<int>& p, std::size_t& k, int& colour, int limit) {
        if (k + 2 < p.size() && p[k + 1] == 5) {
            const int n = p[k + 2];
            k += 2;
            if (n < 16 || n > 255) return fail("256-colour entry " + std::to_string(n));
            const std::array<int, 3> got = entry_rgb(n);
            for (int i = 0; i < limit; ++i) {
                const std::uint32_t want = kVga[static_cast<std::size_t>(i)];
                bool near = true;
                for (int c = 0; c < 3; ++c) {
                    const int channel = static_cast<int>((want >> (16 - 8 * c)) & 0xFF);
                    near = near && std::abs(got[static_cast<std::size_t>(c)] - channel) <= 10;
                }
                if (near) {
                    colour = i;
                    return true;
                }
            }
            return fail("256-colour entry " + std::to_string(n) + " far from the palette");
        }
        if (k + 4 >= p.size() || p[k + 1] != 2) return fail("bad extended colour");
        const std::uint32_t value =
            static_cast<std::uint32_t>((p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4]);
        k += 4;
        for (int i = 0; i < limit; ++i) {
            if (kVga[static_cast<std::size_t>(i)] == value) {
                colour = i;
                return true;
            }
        }
        return fail("24-bit colour outside the palette");
    }

    bool colours(const std::vector<int>& p) {
        if (p.empty()) return fail("SGR without numbers");
        for (std::size_t k = 0; k < p.size(); ++k) {
            const int v = p[k];
            if (v == 0) {
                fg_ = bg_ = -1;
                bold_ = false;
            } else if (v == 1) {
                bold_ = true;
            } else if (v == 22) {
                bold_ = false;
            } else if (v >= 30 && v <= 37) {
                fg_ = kPcOfAnsi[static_cast<std::size_t>(v - 30)];
            } else if (v >= 90 && v <= 97) {
                fg_ = kPcOfAnsi[static_cast<std::size_t>(v - 90)] + 8;
            } else if (v >= 40 && v <= 47) {
                bg_ = kPcOfAnsi[static_cast<std::size_t>(v - 40)];
            } else if (v == 38) {
                if (!extended(p, k, fg_, 16)) return false;
            } else if (v == 48) {
                if (!extended(p, k, bg_, 8)) return false;
            } else {
                return fail("unknown SGR " + std::to_string(v));
            }
        }
        return true;
    }

    int columns_, rows_;
    int top_ = 1, bottom_;  // the scroll region
    std::vector<SimCell> cells_;
    int row_ = 1, column_ = 1;
    bool pending_wrap_ = false;
    bool last_was_move_ = false;
    bool continues_jump_ = false;
    int fg_ = -1, bg_ = -1;
    bool bold_ = false;
    bool cursor_visible_ = true;
    bool alternate_ = false;
    std::string error_;
    SimStats stats_;
};

}  // namespace console_test
