#pragma once

// The console on the real standard input and output.

#include "patcher/line_input.hpp"
#include "patcher/patcher.hpp"

namespace brimlow {

class TerminalConsole final : public Console {
  public:
    TerminalConsole();

    void write(std::string_view text) override;
    bool output_is_terminal() const override { return output_tty_; }
    bool redirected() const override { return !(input_tty_ && output_tty_); }
    LineRead read_line() override;
    void wait_for_key() override;

  private:
    LineRead edit_line();

    bool input_tty_;
    bool output_tty_;
    FdByteSource plain_input_;
};

}  // namespace brimlow
