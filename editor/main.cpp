// tessaly: the unit editor. Loads the saved game named on the command line, runs the civ
// selection screen until F10, writes the counters and the unit blocks back, and ends.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "console/key_source.hpp"
#include "console/screen.hpp"
#include "console/terminal.hpp"
#include "messages.hpp"
#include "model/savegame.hpp"
#include "screens/screens.hpp"
#include "version.hpp"

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitNotSaved = 1;
constexpr int kExitInterrupted = 130;
constexpr int kExitNoFile = 255;

constexpr std::string_view kUsage =
    "Usage: tessaly SAVEDGAME\n"
    "Edit the military units of a saved game on a full screen; F10 on the civ\n"
    "selection screen writes the changes back into SAVEDGAME and ends.\n"
    "When standard input is not a terminal, the keys are read from it (a key\n"
    "script) and nothing is drawn.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 saved, 1 not saved, 130 interrupted, 255 no usable saved game.\n"
    "The keys of every screen are in tessaly(1).\n";

// --help and --version: the text on standard output, and a failed write is not a success.
int print_info(std::string_view text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        std::cerr << "tessaly: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

int run(const std::string& file) {
    using namespace tessaly;
    auto held = std::make_unique<Tables>();  // large: kept off the stack
    Tables& tables = *held;
    const LoadResult loaded = civin(tables, file);
    if (loaded.status != LoadStatus::ok) {
        std::cerr << load_error_message(loaded, file) << std::flush;
        return kExitNoFile;
    }

    TerminalSession session;
    VirtualScreen screen;
    VirtualConsole con(screen, session.keys(), session.stdout_sink());
    Editor editor{tables, con};
    try {
        run_edit(editor);
    } catch (const Interrupted&) {
        session.restore();
        std::cerr << interrupted_message(file);
        return kExitInterrupted;
    } catch (const InputEnded&) {
        session.restore();
        std::cerr << keys_ended_message(file);
        return kExitNotSaved;
    } catch (const Terminated& t) {
        session.restore();
        std::cerr << stopped_by_signal_message(file);
        std::signal(t.signal, SIG_DFL);
        std::raise(t.signal);
        return 128 + t.signal;
    }

    const WriteResult written = putciv(tables, file);
    // The program's last picture: leaving the alternate screen gives the terminal back its
    // own screen as it was before the editor started, which stands in for the PC's empty
    // white-on-black screen.
    session.restore();
    if (!written.ok) {
        std::cerr << not_saved_message(file, written.reason);
        return kExitNotSaved;
    }
    return kExitSaved;
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument is the saved game, whatever it looks like ("-x" names a file), but
    // for the two informational options; the others are ignored.
    const std::string file = argc > 1 ? argv[1] : "";
    if (file == "-h" || file == "--help") return print_info(kUsage);
    if (file == "--version") return print_info("tessaly " PROJECT_VERSION_STRING "\n");
    return run(file);
}
