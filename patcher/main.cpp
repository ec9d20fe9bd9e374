// brimlow: asks how many balls the pinball game gives and writes the count
// into "config.pin" in the current directory. Arguments are ignored.

#include <exception>

#include "patcher/config_file.hpp"
#include "patcher/patcher.hpp"
#include "patcher/terminal.hpp"

int main() {
    try {
        brimlow::TerminalConsole console;
        brimlow::PosixFileSystem fs;
        return brimlow::run(console, fs, "config.pin");
    } catch (const std::exception&) {
        return brimlow::kExitFailed;
    }
}
