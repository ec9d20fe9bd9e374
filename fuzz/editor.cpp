// The whole editor on a damaged saved game with an arbitrary key stream, on the virtual
// console. After the edit the two regions are composed into a copy of the file as the
// write-back does it, and the copy must differ from the file only inside the counters and the
// unit records, keep its length, and keep every counter byte 2t + 1.
//
// Input (editor_input.hpp): byte 0 picks the base game and a few shapes that random patches
// rarely reach (a full civ block, every city present, redirected standard output); byte 1
// counts patches of 3 bytes each (a position among the regions the editor reads, and a
// value); the remaining bytes are keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "editor_input.hpp"
#include "model/savegame.hpp"
#include "regions.hpp"
#include "samplegame.hpp"
#include "screens/screens.hpp"
#include "support/scripted_keys.hpp"

namespace {

using namespace tessaly;
using namespace tessaly::fuzzing;

constexpr std::size_t kMaxKeys = 3000;

// Ends any screen: Enter twice closes a number entry and a chooser, F1 closes a form, F4 the
// unit list and F10 the civ list.
constexpr std::array<int, 5> kEnding = {kEnter, kEnter, kF1, kF4, kF10};

bool same_names(const Tables& a, const Tables& b) {
    for (int c = 1; c <= kCivCount; ++c) {
        if (a.civil[c].civ != b.civil[c].civ) return false;
    }
    for (int k = 1; k <= kCityRecords; ++k) {
        const Citdat& x = a.cits[k];
        const Citdat& y = b.cits[k];
        if (x.citx != y.citx || x.city != y.city || x.val != y.val || x.owner != y.owner ||
            x.namarr != y.namarr) {
            return false;
        }
    }
    for (int t = 1; t <= kUnitTypes; ++t) {
        if (a.weops[t].name != b.weops[t].name) return false;
    }
    for (int n = 1; n <= kCityNames; ++n) {
        if (a.citn[n].names != b.citn[n].names) return false;
    }
    return true;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t shape = size > 0 ? data[0] : 0;
    SaveImage img = base_game(shape);
    std::size_t at = 1;
    const std::size_t patches = at < size ? data[at++] % 33 : 0;
    for (std::size_t p = 0; p < patches && at + 3 <= size; ++p, at += 3) {
        const unsigned n = unsigned(data[at]) << 8 | data[at + 1];
        img.bytes()[region_position(n % kRegionsSize)] = data[at + 2];
    }

    std::vector<int> keys;
    for (; at < size && keys.size() < kMaxKeys; ++at)
        keys.push_back(kEditorKeys[data[at] % kEditorKeys.size()]);
    for (int round = 0; round < 4; ++round) keys.insert(keys.end(), kEnding.begin(), kEnding.end());

    const std::vector<std::uint8_t> original = img.bytes();
    auto tables = std::make_unique<Tables>();
    load_image(*tables, original);
    auto fresh = std::make_unique<Tables>();
    load_image(*fresh, original);

    VirtualScreen screen;
    testing_support::ScriptedKeys source(keys);
    VirtualConsole::StdoutSink sink;
    if ((shape & kRedirectedOutput) != 0) sink = [](std::string_view) {};
    VirtualConsole con(screen, source, sink);
    Editor editor{*tables, con};
    try {
        run_edit(editor);
    } catch (const InputEnded&) {
        // A stream whose last screens do not end within the tail: the tables still hold a
        // state the write-back must handle.
    }

    check(same_names(*tables, *fresh));

    std::vector<std::uint8_t> written = original;
    putciv_image(*tables, written);
    check(written.size() == original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        const bool counters = i >= kCountersOffset && i < kCountersOffset + kCountersSize;
        const bool units = i >= kUnitsOffset && i < kUnitsOffset + kUnitsSize;
        if (!counters && !units) check(written[i] == original[i]);
        if (counters && (i - kCountersOffset) % 2 == 1) check(written[i] == original[i]);
    }
    return 0;
}
