#include "patcher/line_input.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brimlow {
namespace {

constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kCtrlU = 0x15;
constexpr unsigned char kCtrlW = 0x17;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kEscape = 0x1B;

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Drops the last character of the line: a UTF-8 sequence goes as a whole.
void drop_last(std::string& line) {
    std::size_t start = line.size() - 1;
    while (start > 0 && is_utf8_continuation(line[start])) --start;
    if (static_cast<unsigned char>(line[start]) < 0xC0) start = line.size() - 1;  // no lead byte
    line.erase(start);
}

// Erases characters from the end while erase(last byte) says so, and echoes
// one BS SP BS for each character erased.
template <typename Erase>
std::string erase_back(std::string& line, Erase erase) {
    std::string echo;
    while (!line.empty() && erase(line.back())) {
        drop_last(line);
        echo += "\b \b";
    }
    return echo;
}

}  // namespace

std::optional<unsigned char> FdByteSource::next() {
    while (pos_ == size_ && !ended_) {
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            size_ = static_cast<std::size_t>(n);
            pos_ = 0;
        } else if (n == 0 || errno != EINTR) {
            ended_ = true;
        }
    }
    if (pos_ == size_) return std::nullopt;
    return buffer_[pos_++];
}

std::optional<std::string> read_plain_line(ByteSource& in) {
    std::string line;
    bool any_byte = false;
    bool pending_cr = false;  // a CR is kept only when something other than LF follows it
    auto keep = [&line](char c) {
        if (line.size() < kMaxReplyLength) line += c;
    };
    while (const auto byte = in.next()) {
        any_byte = true;
        if (*byte == '\n') return line;
        if (pending_cr) keep('\r');
        pending_cr = *byte == '\r';
        if (!pending_cr) keep(static_cast<char>(*byte));
    }
    if (!any_byte) return std::nullopt;
    return line;
}

std::string LineEditor::key(unsigned char byte) {
    if (state_ != State::kEditing) return {};
    // ESC [ ... final, or ESC O final: the keys that send them do nothing here.
    if (escape_ == Escape::kStarted) {
        escape_ = (byte == '[' || byte == 'O') ? Escape::kSequence : Escape::kNone;
        if (escape_ == Escape::kSequence) return {};
    } else if (escape_ == Escape::kSequence) {
        if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::kNone;
        return {};
    }
    if (byte == kEscape) {
        escape_ = Escape::kStarted;
        return {};
    }
    if (byte == '\r' || byte == '\n') {
        state_ = State::kDone;
        return "\r\n";
    }
    if (byte == kCtrlC) {
        state_ = State::kBreak;
        return {};
    }
    if (byte == kBackspace || byte == kDelete) {
        bool first = true;
        return erase_back(line_, [&first](char) { return std::exchange(first, false); });
    }
    if (byte == kCtrlW) {
        bool in_word = false;
        return erase_back(line_, [&in_word](char c) {
            const bool blank = c == ' ';  // the one blank that can be typed
            if (!blank) in_word = true;
            return !(blank && in_word);
        });
    }
    if (byte == kCtrlU) return erase_back(line_, [](char) { return true; });
    if (byte < 0x20 || line_.size() >= kMaxReplyLength) return {};
    line_ += static_cast<char>(byte);
    return std::string(1, static_cast<char>(byte));
}

}  // namespace brimlow
