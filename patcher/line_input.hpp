#pragma once

// Reading the reply line: a plain line from redirected input, or the keys of
// the line editor on a terminal.

#include <cstddef>
#include <optional>
#include <string>

namespace brimlow {

// The longest reply taken; what is typed beyond it is dropped.
constexpr std::size_t kMaxReplyLength = 255;

// Bytes one at a time; nothing at the end of the input.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::optional<unsigned char> next() = 0;
};

// Reads a file descriptor through a buffer. A read error ends the input.
class FdByteSource final : public ByteSource {
  public:
    explicit FdByteSource(int fd) : fd_(fd) {}
    std::optional<unsigned char> next() override;

  private:
    int fd_;
    unsigned char buffer_[4096] = {};
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

// One line of redirected input, without its LF and a CR just before it; the
// characters past the 255th are dropped with the rest of their line. A last
// line without LF still counts. Nothing when the input ends before any byte.
std::optional<std::string> read_plain_line(ByteSource& in);

// The line editor's rules, fed one key byte at a time: the editing keys of a
// cooked terminal. Printable characters are typed (up to kMaxReplyLength),
// Backspace (DEL or Ctrl-H) erases the last character, Ctrl-W the last word
// with the blanks after it, Ctrl-U the whole line; Enter (CR or LF) ends the
// line, Ctrl-C breaks off. Other control characters and escape sequences
// (arrow and function keys) are ignored.
class LineEditor {
  public:
    enum class State { kEditing, kDone, kBreak };

    // Takes one key byte and returns what to echo for it.
    std::string key(unsigned char byte);

    State state() const { return state_; }
    const std::string& line() const { return line_; }

  private:
    enum class Escape { kNone, kStarted, kSequence };

    std::string line_;
    State state_ = State::kEditing;
    Escape escape_ = Escape::kNone;
};

}  // namespace brimlow
