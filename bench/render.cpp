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
#include <string>
#include <utility>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "mapview/map.hpp"
#include "model/savegame.hpp"
#include "model/tables.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"

namespace {

using namespace tessaly;

// Thrown by the key source when the benchmark has run enough keys; it unwinds the screens.
struct StopReplay {};

struct Replay {
    std::vector<int> warmup;    // keys to reach the screen measured, not timed
    std::vector<int> cycle;     // keys repeated while timed
    std::vector<bool> counted;  // which keys of the cycle the byte counters are about
};

// A key source that renders every frame it is shown, as the terminal session does before it
// waits for a key.
class ReplayKeys : public KeySource {
  public:
    ReplayKeys(benchmark::State& state, Replay replay)
        : state_(state), replay_(std::move(replay)) {}

    int next_key(const VirtualScreen& frame) override {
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
        if (warmup_next_ < replay_.warmup.size()) return replay_.warmup[warmup_next_++];
        if (!state_.KeepRunning()) throw StopReplay{};
        const std::size_t i = cycle_next_++ % replay_.cycle.size();
        last_counted_ = replay_.counted[i];
        return replay_.cycle[i];
    }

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
    benchmark::State& state_;
    Replay replay_;
    Renderer renderer_;
    std::size_t warmup_next_ = 0;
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
    Session session(image, keys);
    try {
        run_edit(session.editor);
        state.SkipWithError("the edit ended before the benchmark did");
    } catch (const StopReplay&) {
    } catch (const InputEnded&) {
        state.SkipWithError("the keys ended");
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
class FrameGrab : public KeySource {
  public:
    int next_key(const VirtualScreen& frame) override {
        frames.push_back(frame);
        if (frames.size() == 3) throw StopReplay{};
        return frames.size() == 1 ? kF6 : 'G';
    }
    std::vector<VirtualScreen> frames;  // the civ screen, the map, the map with digits
};

void render_map_frames(benchmark::State& state) {
    FrameGrab grab;
    Session session(sample_save(), grab);
    try {
        run_edit(session.editor);
    } catch (const StopReplay&) {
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
class AlwaysG : public KeySource {
  public:
    int next_key(const VirtualScreen&) override { return 'G'; }
};

void mapdraw_alone(benchmark::State& state) {
    AlwaysG keys;
    Session session(sample_save(), keys);
    maplod(session.editor);
    for (auto _ : state) {
        session.editor.s.y1 = 1;
        mapdraw(session.editor);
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
