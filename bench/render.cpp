// What the terminal gets: key sequences replayed through the real screens, each frame rendered
// as the terminal session renders it (an xterm-256color terminal of the screen's size), with
// the bytes sent and the cells changed per keystroke as counters. The time per iteration is
// one keystroke processed by the screens and rendered. Frames are rendered only when the
// screens wait for a key, so the map's 4,000 one-cell windows reach the terminal as one frame.
//
//   bench_render --benchmark_counters_tabular=true

#include "console/render.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "console/screen.hpp"
#include "mapview/map.hpp"
#include "model/savegame.hpp"
#include "model/tables.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace {

using namespace tessaly;
using testing_support::ScriptedKeys;

struct Replay {
    std::vector<int> warmup;    // keys to reach the screen measured, not timed
    std::vector<int> cycle;     // keys repeated while timed
    std::vector<bool> counted;  // which keys of the cycle the byte counters are about
};

// Keys that render every frame they are shown, as the terminal session does before it waits
// for a key: the warm-up keys, then the cycle for as long as the benchmark runs. The run
// ends with InputEnded when the benchmark has run enough keys.
class ReplayKeys {
  public:
    ReplayKeys(benchmark::State& state, Replay replay)
        : state_(state), replay_(std::move(replay)), keys_(replay_.warmup) {
        keys_.on_wait = [this](const VirtualScreen& frame) { render(frame); };
        keys_.more = [this]() -> std::optional<int> {
            if (!state_.KeepRunning()) return std::nullopt;
            const std::size_t i = cycle_next_++ % replay_.cycle.size();
            last_counted_ = replay_.counted[i];
            return replay_.cycle[i];
        };
    }

    KeySource& source() { return keys_; }
    // Whether the cycle was reached: the keys ended only because the benchmark had enough.
    bool reached_cycle() const { return cycle_next_ > 0; }

    void report() {
        const auto per_key = [this](long n) {
            return counted_keys_ > 0 ? static_cast<double>(n) / static_cast<double>(counted_keys_)
                                     : 0.0;
        };
        state_.counters["bytes_per_key"] = per_key(bytes_);
        state_.counters["cells_per_key"] = per_key(cells_);
        // Every case starts on the civ selection screen: its first frame, set-up included.
        state_.counters["first_frame_bytes"] = static_cast<double>(first_frame_bytes_);
    }

  private:
    void render(const VirtualScreen& frame) {
        std::string out;
        renderer_.render(frame, TerminalSize{kScreenWidth, frame.height()}, out);
        benchmark::DoNotOptimize(out.data());
        if (first_frame_bytes_ < 0) {
            first_frame_bytes_ = static_cast<long>(kEnterAlternateScreen.size() + out.size());
        }
        if (last_counted_) {
            bytes_ += static_cast<long>(out.size());
            cells_ += renderer_.changed_cells();
            ++counted_keys_;
        }
        last_counted_ = false;
    }

    benchmark::State& state_;
    Replay replay_;
    ScriptedKeys keys_;
    Renderer renderer_;
    std::size_t cycle_next_ = 0;
    bool last_counted_ = false;
    long first_frame_bytes_ = -1;
    long bytes_ = 0, cells_ = 0, counted_keys_ = 0;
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

void run_screens(benchmark::State& state, const SaveImage& image, Replay replay) {
    ReplayKeys keys(state, std::move(replay));
    Session session(image, keys.source());
    try {
        run_edit(session.editor);
        state.SkipWithError("the edit ended before the benchmark did");
    } catch (const InputEnded&) {
        if (!keys.reached_cycle()) state.SkipWithError("the keys ended");
    }
    keys.report();
}

std::vector<int> repeat(int key, int times) {
    return std::vector<int>(static_cast<std::size_t>(times), key);
}

std::vector<int> join(std::vector<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The sample, with civ 2's block full: a unit list of 128 entries.
SaveImage full_civ_two() {
    SaveImage image = sample_save();
    const int x5 = first_slot(2);
    for (int k = 0; k < kSlotsPerCiv; ++k) image.unit(x5 + k, k % 28, k % 80, k % 50);
    return image;
}

void civ_list_highlight_move(benchmark::State& state) {
    run_screens(state, sample_save(), {{}, {kDown, kUp}, {true, true}});
}

void civ_list_unchanged_frame(benchmark::State& state) {
    run_screens(state, sample_save(), {{}, {'x'}, {true}});
}

void unit_list_move(benchmark::State& state) {
    run_screens(state, full_civ_two(),
                {join({{kDown, kEnter}, repeat(kDown, 5)}), {kDown, kUp}, {true, true}});
}

void unit_list_scroll(benchmark::State& state) {
    // From row 15 at the top: scroll to the end, up to row 1, scroll back, down to row 15.
    constexpr int kScrolls = kSlotsPerCiv - kListRows;
    constexpr int kMoves = kListRows - 1;
    Replay replay;
    replay.warmup = join({{kDown, kEnter}, repeat(kDown, kMoves)});
    replay.cycle = join({repeat(kDown, kScrolls), repeat(kUp, kMoves), repeat(kUp, kScrolls),
                         repeat(kDown, kMoves)});
    for (int part = 0; part < 4; ++part) {
        const bool scrolls = part % 2 == 0;
        replay.counted.insert(replay.counted.end(), scrolls ? kScrolls : kMoves, scrolls);
    }
    run_screens(state, full_civ_two(), replay);
}

void unit_form_tab(benchmark::State& state) {
    run_screens(state, full_civ_two(), {{kDown, kEnter, kEnter}, {kTab}, {true}});
}

void map_without_digits(benchmark::State& state) {
    run_screens(state, sample_save(), {{}, {kF6, 'G', 'x'}, {true, false, false}});
}

void map_with_digits(benchmark::State& state) {
    run_screens(state, sample_save(), {{}, {kF6, 'G', 'x'}, {false, true, false}});
}

// The renderer alone on the map's frames: the share of a map keystroke that the terminal
// output takes.
void render_map_frames(benchmark::State& state) {
    ScriptedKeys grab{kF6, 'G'};  // frames: the civ screen, the map, the map with digits
    grab.record = true;
    Session session(sample_save(), grab);
    try {
        run_edit(session.editor);
    } catch (const InputEnded&) {
    }
    Renderer renderer;
    const TerminalSize size{kScreenWidth, kMaxScreenHeight};
    long bytes = 0, frames = 0;
    for (auto _ : state) {
        std::string out;
        renderer.render(grab.frames[1], size, out);  // from the civ screen or the digits
        renderer.render(grab.frames[2], size, out);
        bytes += static_cast<long>(out.size());
        frames += 2;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] =
        frames > 0 ? static_cast<double>(bytes) / static_cast<double>(frames) : 0.0;
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The screens' share of a map keystroke: one draw of the 4,000 one-cell windows, with the
// digits, on the virtual screen, rendered never.
void mapdraw_alone(benchmark::State& state) {
    ScriptedKeys keys;
    keys.more = []() -> std::optional<int> { return 'G'; };
    Session session(sample_save(), keys);
    Editor& e = session.editor;
    maplod(e.t);
    for (auto _ : state) {
        e.s.map.digits = 1;
        mapdraw(e.t, e.con, e.s, e.s.map);
        benchmark::DoNotOptimize(session.screen.at(1, 1));
    }
}

BENCHMARK(civ_list_highlight_move);
BENCHMARK(civ_list_unchanged_frame);
BENCHMARK(unit_list_move);
BENCHMARK(unit_list_scroll);
BENCHMARK(unit_form_tab);
BENCHMARK(map_without_digits);
BENCHMARK(map_with_digits);
BENCHMARK(render_map_frames);
BENCHMARK(mapdraw_alone);

}  // namespace

BENCHMARK_MAIN();
