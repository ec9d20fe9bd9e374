// Instructions per keystroke, for callgrind: replays each case's keys through the real screens
// and renders every frame, collecting only while a counted key is processed and its frame
// rendered. bench/instructions.sh runs it under callgrind and divides.
//
//   bench_keystrokes [--keys N] [--colours 16|256|24bit] [--show] [--digest] [--bytes] [CASE...]
//
// The terminal is an xterm-256color one, in the colour form --colours gives (256 by default,
// as the terminal session chooses for it).
// Without callgrind it still prints the bytes and cells per counted keystroke; --show prints
// the screen after the first counted key of each case, to check that the keys do what the
// case's name says; --digest adds a hash of every byte sent, to check that a change to the
// renderer sends the same bytes; --bytes prints the bytes of the first counted keystroke.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "replay.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

using namespace bench;

void show(const VirtualScreen& frame) {
    for (int row = 1; row <= frame.height(); ++row) {
        std::string text;
        for (int c = 1; c <= frame.width(); ++c) {
            const auto ch = frame.at(c, row).ch;
            text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.';
        }
        std::printf("  |%s|\n", text.c_str());
    }
}

// Prints the frame shown after the first counted key.
class ShowKeys : public KeySource {
  public:
    explicit ShowKeys(KeySource& inner, const Replay& replay) : inner_(inner), replay_(replay) {}
    int next_key(const VirtualScreen& frame) override {
        if (pending_) {
            show(frame);
            throw InputEnded{};
        }
        const int key = inner_.next_key(frame);
        ++n_;
        if (n_ > replay_.warmup.size() &&
            replay_.counted[(n_ - replay_.warmup.size() - 1) % replay_.cycle.size()]) {
            pending_ = true;
        }
        return key;
    }

  private:
    KeySource& inner_;
    const Replay& replay_;
    std::size_t n_ = 0;
    bool pending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    long keys = 1000;
    bool show_screens = false, digest = false, show_bytes = false;
    std::string colours;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
            keys = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--colours") == 0 && i + 1 < argc) {
            colours = argv[++i];
            if (!colour_form_named(colours)) {
                std::fprintf(stderr, "--colours takes 16, 256 or 24bit, not %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--bytes") == 0) {
            show_bytes = true;
        } else if (std::strcmp(argv[i], "--digest") == 0) {
            digest = true;
        } else if (std::strcmp(argv[i], "--show") == 0) {
            show_screens = true;
        } else {
            names.emplace_back(argv[i]);
        }
    }
    int status = 0;
    for (const KeystrokeCase& c : keystroke_cases()) {
        bool wanted = names.empty();
        for (const std::string& n : names) wanted = wanted || n == c.name;
        if (!wanted) continue;
        // Every key of the cycle is taken: `keys` counts the cycle's keys, counted or not.
        long left = keys;
        ReplayKeys replay_keys(
            c.replay, [&left] { return left-- > 0; }, [](bool) { CALLGRIND_TOGGLE_COLLECT; }, true,
            xterm_options(colours));
        if (show_screens) {
            ShowKeys shown(replay_keys.source(), c.replay);
            std::printf("%s:\n", c.name);
            replay(c.image(), shown);
            continue;
        }
        if (!replay(c.image(), replay_keys)) {
            std::fprintf(stderr, "%s: the edit ended before its keys did\n", c.name);
            status = 1;
        }
        const ReplayCounts& n = replay_keys.counts();
        std::printf(
            "%-26s keys %6ld  bytes/key %8.1f  cells/key %7.1f  repaint/key %8.1f  most bytes %6ld "
            " "
            "first frame %ld\n",
            c.name, n.keys, n.per_key(n.bytes), n.per_key(n.cells), n.per_key(n.repaint_bytes),
            n.most_bytes, n.first_frame_bytes);
        if (digest) {
            std::printf("%-26s digest %016llx\n", c.name, static_cast<unsigned long long>(n.digest));
        }
        if (show_bytes) {
            std::string shown;
            for (const char ch : n.first_counted) {
                const auto b = static_cast<unsigned char>(ch);
                if (b == 0x1b) {
                    shown += "\\e";
                } else if (b < 0x20 || b >= 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", b);
                    shown += hex;
                } else {
                    shown += ch;
                }
            }
            std::printf("%-26s bytes %s\n", c.name, shown.c_str());
        }
    }
    return status;
}
