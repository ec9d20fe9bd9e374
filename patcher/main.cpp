// brimlow: asks how many balls the pinball game gives and writes the count
// into "config.pin" in the current directory. Arguments are ignored, but for
// the two informational options.

#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

#include "patcher/config_file.hpp"
#include "patcher/patcher.hpp"
#include "patcher/terminal.hpp"
#include "version.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: brimlow\n"
    "Asks how many balls the pinball game gives (1-9, or 0 for an unlimited\n"
    "supply) and writes the count as one byte at offset 11 of config.pin in\n"
    "the current directory, creating or extending the file when needed.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the count was written, 1 after an error report or Ctrl-C.\n";

// The text on standard output; a failed write is not a success.
int print_info(std::string_view text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        std::cerr << "brimlow: cannot write to standard output\n";
        return brimlow::kExitFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    brimlow::set_process_signals();
    if (argc > 1) {
        const std::string_view arg = argv[1];
        if (arg == "-h" || arg == "--help") return print_info(kUsage);
        if (arg == "--version") return print_info("brimlow " PROJECT_VERSION_STRING "\n");
    }
    // The one place where the program ends, however the run ended.
    try {
        brimlow::TerminalConsole console;
        brimlow::PosixFileSystem fs;
        brimlow::ProcessSignalHold signals;
        return brimlow::run(console, fs, signals, "config.pin");
    } catch (const brimlow::EndedBySignal& ended) {
        brimlow::end_by_signal(ended.signal);
    } catch (const std::exception& e) {
        std::cerr << "brimlow: unexpected error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "brimlow: unexpected error\n";
    }
    return brimlow::kExitFailed;
}
