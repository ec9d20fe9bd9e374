/*
 * Runs run() against an in-memory console, file system and signal hold, so that a whole session
 * can be checked without a terminal or a disk. A test scripts the replies, calls run() and
 * compares the console's transcript byte for byte, together with the exit code or, for a signal,
 * the exception thrown. The console fake does not echo replies, so the transcripts hold only what
 * the program itself writes. The counters show whether a file was touched or a key awaited.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>

#include "patcher/patcher.hpp"

namespace brimlow {
namespace {

constexpr std::string_view kClear = "\x1b[H\x1b[2J";
constexpr std::string_view kPrompt = "How many balls (1-9 or 0 for infinite)? ";
constexpr std::string_view kHitAnyKey = "\r\nHit any key to return to system";

class ScriptedConsole final : public Console {
  public:
    ScriptedConsole(bool output_tty, bool redirected, std::deque<LineRead> replies)
        : output_tty_(output_tty), redirected_(redirected), replies_(std::move(replies)) {}

    std::string output;
    int key_waits = 0;

    void write(std::string_view text) override { output += text; }
    bool output_is_terminal() const override { return output_tty_; }
    bool redirected() const override { return redirected_; }
    // Once the script is used up, the answer is end of input. A run that asks more often than
    // expected therefore gets an answer, and front() is never called on an empty deque.
    LineRead read_line() override {
        if (replies_.empty()) return {LineRead::Kind::kEnd, {}};
        LineRead next = replies_.front();
        replies_.pop_front();
        return next;
    }
    void wait_for_key() override {
        // The marker puts the wait in its place among the written text, so a test can tell that
        // the closing CR LF comes after the key and not before it.
        output += "<key>";
        ++key_waits;
    }

  private:
    bool output_tty_;
    bool redirected_;
    std::deque<LineRead> replies_;
};

// Counts the calls; every one succeeds.
class CountingFileSystem final : public FileSystem {
  public:
    int calls = 0;
    // Starts at a value no test expects, so a check for 7 cannot pass unless a byte was written.
    std::uint8_t written = 0xFF;
    SysResult open(const std::string&, Access) override {
        ++calls;
        return {3, 0};
    }
    SysResult write_byte(int, std::uint8_t byte, long) override {
        ++calls;
        written = byte;
        return {1, 0};
    }
    SysResult sync(int) override {
        ++calls;
        return {};
    }
    SysResult close(int) override {
        ++calls;
        return {};
    }
    SysResult remove(const std::string&) override {
        ++calls;
        return {};
    }
};

// Holds nothing; `comes` is the signal that came during the patch.
class StubSignals final : public SignalHold {
  public:
    int comes = 0;
    void hold() override {}
    int arrived() override { return comes; }
    int release() override { return comes; }
};

const LineRead kBreak{LineRead::Kind::kBreak, {}};

LineRead line(std::string text) {
    return {LineRead::Kind::kLine, std::move(text)};
}

TEST(Run, BreakAtTheTerminalWaitsForAKeyAndOpensNothing) {
    ScriptedConsole console(true, false, {kBreak});
    CountingFileSystem fs;
    StubSignals signals;
    EXPECT_EQ(run(console, fs, signals, "config.pin"), kExitFailed);
    EXPECT_EQ(console.output, std::string(kClear) + std::string(kPrompt) + "\r\n*Break*\r\n" +
                                  std::string(kHitAnyKey) + "<key>\r\n");
    EXPECT_EQ(fs.calls, 0);
}

// Redirection alone rules out the wait, even with output on a terminal; the clearing sequence
// depends on the output alone.
TEST(Run, RedirectedConsoleNeverWaitsForAKey) {
    for (const bool output_tty : {true, false}) {
        ScriptedConsole console(output_tty, true, {kBreak});
        CountingFileSystem fs;
        StubSignals signals;
        EXPECT_EQ(run(console, fs, signals, "config.pin"), kExitFailed);
        EXPECT_EQ(console.key_waits, 0);
        EXPECT_EQ(console.output,
                  std::string(output_tty ? kClear : "") + std::string(kPrompt) + "\r\n*Break*\r\n");
    }
}

// The overflow is reported and ends the run instead of asking again, and it is found before the
// first file call.
TEST(Run, ErrorReportAtTheTerminalThenTheKey) {
    ScriptedConsole console(true, false, {line("1E39")});
    CountingFileSystem fs;
    StubSignals signals;
    EXPECT_EQ(run(console, fs, signals, "config.pin"), kExitFailed);
    EXPECT_EQ(console.output, std::string(kClear) + std::string(kPrompt) +
                                  "\r\nOverflow in module brimlow  at address 0005:0001\r\n" +
                                  std::string(kHitAnyKey) + "<key>\r\n");
    EXPECT_EQ(fs.calls, 0);
}

TEST(Run, RejectedReplyAsksAgainWithoutClearing) {
    // Two items, then text after a closing quote: both are refused. The third reply yields 7
    // despite its spaces, so the prompt appears three times and the clearing sequence once.
    ScriptedConsole console(true, false, {line("3,4"), line("\"3\" x"), line(" 7 ")});
    CountingFileSystem fs;
    StubSignals signals;
    EXPECT_EQ(run(console, fs, signals, "config.pin"), kExitOk);
    const std::string again = std::string(kPrompt) + "Redo from start\r\n";
    EXPECT_EQ(console.output, std::string(kClear) + again + again + std::string(kPrompt));
    EXPECT_EQ(fs.written, 7);
    EXPECT_EQ(console.key_waits, 0);
}

// A signal during the patch ends the run at once: no report, no wait for a key.
TEST(Run, SignalDuringThePatchEndsTheRun) {
    ScriptedConsole console(true, false, {line("5")});
    CountingFileSystem fs;
    StubSignals signals;
    signals.comes = SIGTERM;
    try {
        run(console, fs, signals, "config.pin");
        // Reached only if run() returns; the expected way out is the exception.
        ADD_FAILURE() << "the run went on";
    } catch (const EndedBySignal& ended) {
        EXPECT_EQ(ended.signal, SIGTERM);
    }
    EXPECT_EQ(console.output, std::string(kClear) + std::string(kPrompt));
    EXPECT_EQ(console.key_waits, 0);
}

}  // namespace
}  // namespace brimlow
