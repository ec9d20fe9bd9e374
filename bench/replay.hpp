#pragma once

// Key sequences replayed through the real screens, each frame rendered as the terminal session
// renders it, with the bytes and cells that every counted keystroke sends. Shared by the
// benchmark programs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/key_source.hpp"
#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "console/render.hpp"
#include "console/screen.hpp"
#include "console/terminal_options.hpp"
#include "model/savegame.hpp"
#include "model/tables.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace bench {

using namespace tessaly;

struct Replay {
    std::vector<int> warmup;    // keys to reach the screen measured, not counted
    std::vector<int> cycle;     // keys repeated while measured
    std::vector<bool> counted;  // which keys of the cycle the counters are about
    int terminal_rows = 0;      // the terminal's rows; 0: as many as the screen has
};

// What the counted keystrokes sent, in total.
struct ReplayCounts {
    long bytes = 0, cells = 0, keys = 0;
    long most_bytes = 0;  // of one keystroke
    // The same frames each sent whole, onto a cleared screen: the floor of a screen switch.
    long repaint_bytes = 0;
    long first_frame_bytes = -1;  // the first civ screen, terminal set-up included
    // A hash (FNV-1a) of every byte sent, counted keys or not: two builds that send the same
    // bytes give the same digest.
    std::uint64_t digest = 0xcbf29ce484222325u;
    std::string first_counted;  // the bytes of the first counted keystroke

    double per_key(long n) const {
        return keys > 0 ? static_cast<double>(n) / static_cast<double>(keys) : 0.0;
    }
};

// What the session chooses for an xterm-256color terminal, in the colour form `colours` names
// as TESSALY_COLOURS does (16, 256 or 24bit); empty, the terminal's own (256).
inline RenderOptions xterm_options(const std::string& colours = "") {
    TerminalEnvironment env{"xterm-256color", "", "", ""};
    env.colours = colours;
    return terminal_options(env).render;
}

// Keys that render every frame they are shown, as the terminal session does before it waits
// for a key: the warm-up keys, then the cycle while `more` says so; then the keys end
// (InputEnded). `on_counted` is told when a counted key's work starts (true: the key is
// given) and ends (false: its frame has been rendered).
class ReplayKeys {
  public:
    ReplayKeys(Replay replay, std::function<bool()> more, std::function<void(bool)> on_counted = {},
               bool with_repaint = false, RenderOptions options = xterm_options())
        : replay_(std::move(replay)),
          more_(std::move(more)),
          on_counted_(std::move(on_counted)),
          with_repaint_(with_repaint),
          keys_(replay_.warmup),
          renderer_(options),
          repaint_(options) {
        keys_.on_wait = [this](const VirtualScreen& frame) { render(frame); };
        keys_.more = [this]() -> std::optional<int> {
            if (!more_()) return std::nullopt;
            const std::size_t i = cycle_next_++ % replay_.cycle.size();
            last_counted_ = replay_.counted[i];
            if (last_counted_ && on_counted_) on_counted_(true);
            return replay_.cycle[i];
        };
    }

    KeySource& source() { return keys_; }
    int terminal_rows() const { return replay_.terminal_rows; }
    // Whether the cycle was reached: the keys ended only because the run had enough.
    bool reached_cycle() const { return cycle_next_ > 0; }
    const ReplayCounts& counts() const { return counts_; }

  private:
    TerminalSize size_for(const VirtualScreen& frame) const {
        return {kScreenWidth, replay_.terminal_rows > 0 ? replay_.terminal_rows : frame.height()};
    }

    void render(const VirtualScreen& frame) {
        // One buffer for every frame, as the terminal session keeps one.
        std::string& out = out_;
        out.clear();
        renderer_.render(frame, size_for(frame), out);
        benchmark::DoNotOptimize(out.data());
        if (counts_.first_frame_bytes < 0) {
            counts_.first_frame_bytes =
                static_cast<long>(kEnterAlternateScreen.size() + out.size());
        }
        if (last_counted_ && on_counted_) on_counted_(false);
        for (const char c : out) {
            counts_.digest = (counts_.digest ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        }
        if (with_repaint_) {
            // A second renderer that follows every frame, made to forget before counted ones.
            if (last_counted_) repaint_.invalidate();
            const std::string whole = repaint_.render(frame, size_for(frame));
            if (last_counted_) counts_.repaint_bytes += static_cast<long>(whole.size());
        }
        if (last_counted_) {
            if (counts_.keys == 0) counts_.first_counted = out;
            counts_.bytes += static_cast<long>(out.size());
            counts_.most_bytes = std::max(counts_.most_bytes, static_cast<long>(out.size()));
            counts_.cells += renderer_.changed_cells();
            ++counts_.keys;
        }
        last_counted_ = false;
    }

    Replay replay_;
    std::function<bool()> more_;
    std::function<void(bool)> on_counted_;
    bool with_repaint_;
    testing_support::ScriptedKeys keys_;
    Renderer renderer_;
    Renderer repaint_;
    std::string out_;
    std::size_t cycle_next_ = 0;
    bool last_counted_ = false;
    ReplayCounts counts_;
};

// The screens over a loaded saved game, their keys from `keys`; standard output is the screen.
struct Session {
    Session(const SaveImage& image, KeySource& keys) : con(screen, keys) {
        load_image(*tables, image.bytes());
    }
    std::unique_ptr<Tables> tables = std::make_unique<Tables>();
    VirtualScreen screen;
    VirtualConsole con;
    Editor editor{*tables, con};
};

// Runs the edit over `keys` until they end; false when it ended before the cycle was reached
// or by itself.
inline bool replay(const SaveImage& image, KeySource& keys, int terminal_rows = 0) {
    Session session(image, keys);
    session.con.set_terminal_rows(terminal_rows);
    try {
        run_edit(session.editor);
    } catch (const InputEnded&) {
        return true;
    }
    return false;
}

inline bool replay(const SaveImage& image, ReplayKeys& keys) {
    return replay(image, keys.source(), keys.terminal_rows()) && keys.reached_cycle();
}

inline std::vector<int> repeat(int key, int times) {
    return std::vector<int>(static_cast<std::size_t>(times), key);
}

inline std::vector<int> join(std::vector<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The sample, with civ 2's block full: a unit list of 128 entries.
inline SaveImage full_civ_two() {
    SaveImage image = sample_save();
    const int x5 = first_slot(2);
    for (int k = 0; k < kSlotsPerCiv; ++k) image.unit(x5 + k, k % 28, k % 80, k % 50);
    return image;
}

struct KeystrokeCase {
    const char* name;
    SaveImage (*image)();
    Replay replay;
};

// The keystrokes measured, each from the civ selection screen of its saved game.
inline std::vector<KeystrokeCase> keystroke_cases() {
    // From row 15 at the top: scroll to the end, up to row 1, scroll back, down to row 15.
    constexpr int kScrolls = kSlotsPerCiv - kListRows;
    constexpr int kMoves = kListRows - 1;
    Replay scroll;
    scroll.warmup = join({{kDown, kEnter}, repeat(kDown, kMoves)});
    scroll.cycle = join({repeat(kDown, kScrolls), repeat(kUp, kMoves), repeat(kUp, kScrolls),
                         repeat(kDown, kMoves)});
    for (int part = 0; part < 4; ++part) {
        const bool scrolls = part % 2 == 0;
        scroll.counted.insert(scroll.counted.end(), scrolls ? kScrolls : kMoves, scrolls);
    }
    // Only key i of a cycle of n is counted.
    const auto only = [](std::size_t n, std::size_t i) {
        std::vector<bool> counted(n, false);
        counted[i] = true;
        return counted;
    };
    // The form opened from the unit list, closed on DONE, back in the list.
    const std::vector<int> form = {kEnter, kTab, kTab, kTab, kTab, kEnter};
    const std::vector<int> list_open = {kDown, kEnter};
    const std::vector<int> form_open = {kDown, kEnter, kEnter};
    const std::vector<int> base_field = {kDown, kEnter, kEnter, kTab};
    const std::vector<int> list_cycle = {kEnter, kF4};
    const std::vector<int> choose = {kEnter, kEnter};
    const std::vector<int> map_cycle = {kF6, 'G', 'x'};
    return {
        {"civ_list_highlight_move", sample_save, {{}, {kDown, kUp}, {true, true}}},
        {"civ_list_unchanged_frame", sample_save, {{}, {'x'}, {true}}},
        {"unit_list_move",
         full_civ_two,
         {join({list_open, repeat(kDown, 5)}), {kDown, kUp}, {true, true}}},
        {"unit_list_scroll", full_civ_two, scroll},
        {"unit_form_tab", full_civ_two, {form_open, {kTab}, {true}}},
        // Screen switches: the counted key opens or leaves a screen.
        {"open_unit_list", sample_save, {{kDown}, list_cycle, only(2, 0)}},
        {"open_unit_list_full", full_civ_two, {{kDown}, list_cycle, only(2, 0)}},
        {"leave_unit_list", full_civ_two, {{kDown}, list_cycle, only(2, 1)}},
        {"open_form", sample_save, {list_open, form, only(6, 0)}},
        {"open_form_full", full_civ_two, {list_open, form, only(6, 0)}},
        {"close_form", full_civ_two, {list_open, form, only(6, 5)}},
        {"open_type_chooser", full_civ_two, {form_open, choose, only(2, 0)}},
        {"leave_type_chooser", full_civ_two, {form_open, choose, only(2, 1)}},
        {"open_city_chooser", full_civ_two, {base_field, choose, only(2, 0)}},
        {"leave_city_chooser", full_civ_two, {base_field, choose, only(2, 1)}},
        {"map_without_digits", sample_save, {{}, map_cycle, only(3, 0)}},
        {"map_with_digits", sample_save, {{}, map_cycle, only(3, 1)}},
        {"leave_map", sample_save, {{}, map_cycle, only(3, 2)}},
        // The map on a terminal of 25 rows: scrolled by a row, and shown with F6.
        {"map_scroll_at_80x25", sample_save, {{kF6}, {kDown, kUp}, {true, true}, 25}},
        {"map_at_80x25", sample_save, {{}, {kF6, 'x'}, only(2, 0), 25}},
    };
}

}  // namespace bench
