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
#include "console/screen.hpp"
#include "mapview/map.hpp"
#include "model/savegame.hpp"
#include "model/tables.hpp"
#include "replay.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace {

using namespace bench;
using testing_support::ScriptedKeys;

void run_screens(benchmark::State& state, const KeystrokeCase& c) {
    ReplayKeys keys(c.replay, [&state] { return state.KeepRunning(); });
    if (!replay(c.image(), keys)) state.SkipWithError("the edit ended before the benchmark did");
    const ReplayCounts& n = keys.counts();
    state.counters["bytes_per_key"] = n.per_key(n.bytes);
    state.counters["cells_per_key"] = n.per_key(n.cells);
    // Every case starts on the civ selection screen: its first frame, set-up included.
    state.counters["first_frame_bytes"] = static_cast<double>(n.first_frame_bytes);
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
    Renderer renderer(xterm_options());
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

BENCHMARK(render_map_frames);
BENCHMARK(mapdraw_alone);

}  // namespace

int main(int argc, char** argv) {
    // Every keystroke case first, in the order of their list.
    for (const KeystrokeCase& c : keystroke_cases()) {
        benchmark::RegisterBenchmark(c.name,
                                     [c](benchmark::State& state) { run_screens(state, c); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
