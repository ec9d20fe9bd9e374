#pragma once

// The real terminal, the one place that touches termios, descriptors and signals.
//
// With standard input a terminal, the session draws on the controlling terminal: raw mode,
// the alternate screen, the virtual screen rendered before every wait for a key. Otherwise it
// takes its keys from standard input (a key script, through the same decoder) and draws
// nothing. Either way the terminal is restored on every way out: the destructor, restore(),
// Ctrl-C, SIGTERM, SIGHUP and crash signals.

#include <memory>

#include "console/screen.hpp"

namespace tessaly {

class TerminalSession {
  public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Where the console's keys come from.
    KeySource& keys();
    // The sink for text written through standard output, empty while standard output is the
    // screen itself.
    VirtualConsole::StdoutSink stdout_sink();
    // Puts the terminal back as it was, now; later calls do nothing.
    void restore();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
