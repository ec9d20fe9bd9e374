#pragma once

// The console of the web page (web/brimlow.js): the page's terminal widget in place of the
// standard input and output. The page is a terminal a person sits at, so the screen is
// cleared, the reply is edited with the same keys, and an error report waits for a key.

#include "patcher/config_file.hpp"
#include "patcher/patcher.hpp"

namespace brimlow {

class PageConsole final : public Console {
  public:
    void write(std::string_view text) override;
    bool output_is_terminal() const override { return true; }
    bool redirected() const override { return false; }
    LineRead read_line() override;
    void wait_for_key() override;
};

// A page has no signals: nothing can come between the creation of the file and the byte.
class PageSignalHold final : public SignalHold {
  public:
    void hold() override {}
    int arrived() override { return 0; }
    int release() override { return 0; }
};

}  // namespace brimlow
