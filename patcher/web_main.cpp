// brimlow in the web page (web/brimlow.js): the same run as at a terminal, over the page's
// terminal widget and the config.pin it hands in, which it offers back as a download once
// the count is written. The page starts it afresh for every run.

#include <cstdio>
#include <exception>

#include "patcher/patcher.hpp"
#include "patcher/web_file_system.hpp"
#include "patcher/web_terminal.hpp"

int main() {
    try {
        brimlow::PageConsole console;
        brimlow::PageFileSystem fs("config.pin", brimlow::file_from_page());
        brimlow::PageSignalHold signals;
        return brimlow::run(console, fs, signals, "config.pin");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brimlow: unexpected error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "brimlow: unexpected error\n");
    }
    return brimlow::kExitFailed;
}
