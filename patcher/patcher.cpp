#include "patcher/patcher.hpp"

#include <optional>

#include "patcher/ball_count.hpp"
#include "patcher/reply_item.hpp"

namespace brimlow {
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";  // home, then clear the screen
constexpr std::string_view kPrompt = "How many balls (1-9 or 0 for infinite)? ";
constexpr std::string_view kRedo = "Redo from start\r\n";
constexpr std::string_view kHitAnyKey = "\r\nHit any key to return to system";

// The end of every failed run: the report, then the wait for a key when the
// user sits at the terminal.
int stop(Console& console, const std::string& report) {
    console.write(report);
    if (!console.redirected()) {
        console.write(kHitAnyKey);
        console.wait_for_key();
        console.write("\r\n");
    }
    return kExitFailed;
}

}  // namespace

int run(Console& console, FileSystem& fs, SignalHold& signals, const std::string& path) {
    if (console.output_is_terminal()) console.write(kClearScreen);
    for (;;) {
        console.write(kPrompt);
        const LineRead reply = console.read_line();
        if (reply.kind == LineRead::Kind::kBreak) return stop(console, break_report());
        if (reply.kind == LineRead::Kind::kEnd) {
            return stop(console, error_report({Fault::kInputPastEnd, Step::kReadReply}));
        }
        const std::optional<std::string> item = take_reply_item(reply.text);
        if (!item) {
            console.write(kRedo);
            continue;
        }
        const CountResult count = ball_count_of(*item);
        if (count.failure) return stop(console, error_report(*count.failure));
        const PatchResult patched = patch_config(fs, signals, path, count.count);
        // The signal ends the program at once, without the report and the wait.
        if (patched.ended_by != 0) throw EndedBySignal{patched.ended_by};
        if (patched.failure) return stop(console, error_report(*patched.failure));
        return kExitOk;
    }
}

}  // namespace brimlow
