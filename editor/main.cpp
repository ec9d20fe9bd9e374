// tessaly: the unit editor. Loads the saved game named on the command line, runs the civ
// selection screen until F10, writes the counters and the unit blocks back, and ends.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "console/terminal.hpp"
#include "model/savegame.hpp"
#include "screens/screens.hpp"

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitNotSaved = 1;
constexpr int kExitInterrupted = 130;
constexpr int kExitNoFile = 255;

// Leaves the screen white on black and empty, as the program's last picture.
void restore_screen(tessaly::Console& con) {
    con.window(1, 1, 80, 25);
    con.textbackground(0);
    con.textcolor(15);
    con.clrscr();
}

int run(const std::string& file) {
    using namespace tessaly;
    static Tables tables;  // large: kept off the stack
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
        std::cerr << "tessaly: interrupted; " << file << " was left unchanged\n";
        return kExitInterrupted;
    } catch (const InputEnded&) {
        session.restore();
        std::cerr << "tessaly: the keys ended before F10; " << file << " was left unchanged\n";
        return kExitNotSaved;
    } catch (const Terminated& t) {
        session.restore();
        std::cerr << "tessaly: stopped by a signal; " << file << " was left unchanged\n";
        std::signal(t.signal, SIG_DFL);
        std::raise(t.signal);
        return 128 + t.signal;
    }

    const WriteResult written = putciv(tables, file);
    restore_screen(con);
    session.restore();
    if (!written.ok) {
        std::cerr << "tessaly: changes NOT saved to " << file << ": " << written.reason << "\n";
        return kExitNotSaved;
    }
    return kExitSaved;
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument is the saved game, whatever it looks like; the others are ignored.
    const std::string file = argc > 1 ? argv[1] : "";
    return run(file);
}
