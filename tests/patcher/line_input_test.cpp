#include "patcher/line_input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brimlow {
namespace {

class StringSource final : public ByteSource {
  public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::optional<unsigned char> next() override {
        if (pos_ == bytes_.size()) return std::nullopt;
        return static_cast<unsigned char>(bytes_[pos_++]);
    }

  private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

struct PlainCase {
    std::string input;
    std::vector<std::string> lines;  // then the end of the input
};

TEST(PlainLine, ReadsLinesUntilTheInputEnds) {
    const std::string x255(255, 'x');
    const PlainCase cases[] = {
        {"", {}},
        {"\n", {""}},
        {"5\n", {"5"}},
        {"5\r\n6\n", {"5", "6"}},
        {"a\rb\n", {"a\rb"}},  // a CR inside the line stays
        {"7", {"7"}},          // a last line without LF
        {"7\r", {"7"}},
        {x255 + "yz\r\nw\n", {x255, "w"}},  // the rest of a long line goes with it
        {x255 + "\r\n", {x255}},
    };
    for (const PlainCase& c : cases) {
        StringSource in(c.input);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(read_plain_line(in), line) << "input: [" << c.input << "]";
        }
        EXPECT_EQ(read_plain_line(in), std::nullopt) << "input: [" << c.input << "]";
    }
}

struct EditCase {
    std::string keys;
    LineEditor::State state;
    std::string line;
    std::string echo;
};

TEST(LineEditor, TypingErasingEnterAndBreak) {
    using State = LineEditor::State;
    const EditCase cases[] = {
        {"5\r", State::kDone, "5", "5\r\n"},
        {"5\n", State::kDone, "5", "5\r\n"},
        {"58\x7f"
         "7\r",
         State::kDone, "57", "58\b \b7\r\n"},
        {"9\b\r", State::kDone, "", "9\b \b\r\n"},
        {"\x7f\r", State::kDone, "", "\r\n"},
        {"3\x03", State::kBreak, "3", "3"},
        {"\x1b[A\x1b[1;5C\x1bOP4\r", State::kDone, "4", "4\r\n"},  // keys that send sequences
        {"\x1bx\r", State::kDone, "x", "x\r\n"},
        {"\x01\x04\t6\r", State::kDone, "6", "6\r\n"},
        {"\xc3\xa9\x7f"
         "a\r",
         State::kDone, "a", "\xc3\xa9\b \ba\r\n"},  // one UTF-8 character
        {"\x80\x7f\r", State::kDone, "", "\x80\b \b\r\n"},
        {"1\r2", State::kDone, "1", "1\r\n"},  // nothing after Enter
        // Ctrl-W: the blanks at the end, then the word before them.
        {"3 ab  \x17\r", State::kDone, "3 ", "3 ab  \b \b\b \b\b \b\b \b\r\n"},
        {"4,\xc3\xa9x\x17"
         "5\r",
         State::kDone, "5", "4,\xc3\xa9x\b \b\b \b\b \b\b \b5\r\n"},  // a comma is no blank
        {"\x17  \x17\r", State::kDone, "", "  \b \b\b \b\r\n"},
        // Ctrl-U: the whole line, one character at a time on the screen.
        {"12 \xc3\xa9\x15"
         "7\r",
         State::kDone, "7", "12 \xc3\xa9\b \b\b \b\b \b\b \b7\r\n"},
        {"\x15\r", State::kDone, "", "\r\n"},
    };
    for (const EditCase& c : cases) {
        LineEditor editor;
        std::string echo;
        for (char k : c.keys) echo += editor.key(static_cast<unsigned char>(k));
        EXPECT_EQ(editor.state(), c.state) << "keys: [" << c.keys << "]";
        EXPECT_EQ(editor.line(), c.line) << "keys: [" << c.keys << "]";
        EXPECT_EQ(echo, c.echo) << "keys: [" << c.keys << "]";
    }
}

TEST(LineEditor, TakesNoMoreThan255Characters) {
    LineEditor editor;
    std::string echo;
    for (int i = 0; i < 300; ++i) echo += editor.key('1');
    EXPECT_EQ(echo, std::string(255, '1'));
    editor.key(0x7F);
    editor.key('2');
    editor.key('\r');
    EXPECT_EQ(editor.line(), std::string(254, '1') + "2");
}

TEST(LineEditor, ErasedRoomCanBeTypedAgain) {
    LineEditor editor;
    for (int i = 0; i < 255; ++i) editor.key(i % 8 == 7 ? ' ' : 'w');
    editor.key(0x17);  // the last word, "wwwwwww"
    editor.key(0x17);  // the blank and the word before it
    std::string echo;
    for (char k : std::string(20, 'z')) echo += editor.key(static_cast<unsigned char>(k));
    EXPECT_EQ(echo, std::string(15, 'z'));
    EXPECT_EQ(editor.line().size(), 255u);
    editor.key(0x15);
    EXPECT_EQ(editor.line(), "");
    EXPECT_EQ(editor.key('9'), "9");
}

}  // namespace
}  // namespace brimlow
