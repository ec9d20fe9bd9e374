#include "console/keydecode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace tessaly {
namespace {

using namespace std::literals;

constexpr int kF11 = 0x8500;
constexpr int kF12 = 0x8600;
constexpr int kAltB = 0x3000;
constexpr int kAltO = 0x1800;
constexpr int kAltQ = 0x1000;
constexpr int kAltZ = 0x2C00;

std::vector<int> take_all(KeyDecoder& decoder) {
    std::vector<int> keys;
    while (const std::optional<int> key = decoder.next()) keys.push_back(*key);
    return keys;
}

// The bytes fed in the given pieces, with no pause between them, then the input's end.
std::vector<int> decode(const std::vector<std::string_view>& pieces) {
    KeyDecoder decoder;
    for (const std::string_view piece : pieces) decoder.feed(piece);
    decoder.finish();
    EXPECT_FALSE(decoder.waiting());
    return take_all(decoder);
}

struct Row {
    const char* what;
    std::string_view bytes;
    std::vector<int> keys;
};

// A trailing "G" after a consumed sequence shows that none of it leaked out as keys.
const Row kRows[] = {
    // xterm, VTE, tmux and screen in normal cursor mode
    {"xterm Up", "\x1b[A"sv, {kUp}},
    {"xterm Down", "\x1b[B"sv, {kDown}},
    {"xterm Right", "\x1b[C"sv, {kRight}},
    {"xterm Left", "\x1b[D"sv, {kLeft}},
    {"xterm Home End", "\x1b[H\x1b[F"sv, {kHome, kEnd}},
    {"xterm Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"sv,
     {kInsert, kDelete, kPageUp, kPageDown}},
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS"sv, {kF1, kF2, kF3, kF4}},
    {"xterm F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"sv,
     {kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12}},
    {"xterm Shift-Up, Ctrl-Left, Alt-Down", "\x1b[1;2A\x1b[1;5D\x1b[1;3B"sv, {kUp, kLeft, kDown}},
    {"xterm Shift-F1, Shift-F3", "\x1b[1;2P\x1b[1;2R"sv, {kF1, kF3}},
    {"xterm Ctrl-F5, Shift-F10", "\x1b[15;5~\x1b[21;2~"sv, {kF5, kF10}},
    {"xterm Ctrl-Home", "\x1b[1;5H"sv, {kHome}},
    {"xterm Shift-Tab", "\x1b[Z"sv, {kShiftTab}},
    // application cursor and keypad mode
    {"application arrows", "\x1bOA\x1bOB\x1bOC\x1bOD"sv, {kUp, kDown, kRight, kLeft}},
    {"application Home End", "\x1bOH\x1bOF"sv, {kHome, kEnd}},
    {"keypad Enter", "\x1bOM"sv, {kEnter}},
    {"keypad 4 2 -", "\x1bOt\x1bOr\x1bOm"sv, {'4', '2', '-'}},
    {"SS3 with a lone modifier", "\x1bO2P\x1bO5A"sv, {kF1, kUp}},
    // the Linux console
    {"Linux F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"sv, {kF1, kF2, kF3, kF4, kF5}},
    {"Linux Home End", "\x1b[1~\x1b[4~"sv, {kHome, kEnd}},
    {"Linux F6 F10", "\x1b[17~\x1b[21~"sv, {kF6, kF10}},
    // rxvt
    {"rxvt F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~"sv, {kF1, kF2, kF3, kF4}},
    {"rxvt Home End", "\x1b[7~\x1b[8~"sv, {kHome, kEnd}},
    {"rxvt Shift-F11 Shift-F12 Shift-Ins", "\x1b[23$\x1b[24$\x1b[2$"sv, {kF11, kF12, kInsert}},
    {"rxvt Ctrl-F1 Ctrl-Shift-F5", "\x1b[11^\x1b[15@"sv, {kF1, kF5}},
    {"rxvt Shift-Up Ctrl-Left", "\x1b[a\x1bOd"sv, {kUp, kLeft}},
    // tmux and screen
    {"tmux Home End", "\x1b[1~\x1b[4~"sv, {kHome, kEnd}},
    {"tmux Ctrl-Up", "\x1b[1;5A"sv, {kUp}},
    // plain bytes
    {"CR", "\r"sv, {kEnter}},
    {"LF", "\n"sv, {kEnter}},
    {"CR LF is one Enter", "\r\n"sv, {kEnter}},
    {"CR CR LF", "\r\r\n"sv, {kEnter, kEnter}},
    {"LF LF", "\n\n"sv, {kEnter, kEnter}},
    {"LF CR", "\n\r"sv, {kEnter, kEnter}},
    {"CR x LF", "\rx\n"sv, {kEnter, 'x', kEnter}},
    {"Backspace as DEL and BS", "\x7f\x08"sv, {kBackspace, kBackspace}},
    {"Tab", "\t"sv, {kTab}},
    {"Ctrl-C", "\x03"sv, {kCtrlC}},
    {"letters and digits", "Gg42"sv, {'G', 'g', '4', '2'}},
    {"a CP437 byte", "\x82"sv, {0x82}},
    {"a lone continuation byte", "\xb0"sv, {0xB0}},
    // Alt
    {"ESC a, ESC A", "\x1b" "a\x1b" "A"sv, {kAltA, kAltA}},
    {"ESC q, ESC z, ESC b", "\x1bq\x1bz\x1b" "b"sv, {kAltQ, kAltZ, kAltB}},
    {"ESC P and ESC X are Alt", "\x1bP\x1bX"sv, {0x1900, 0x2D00}},
    {"ESC Tab", "\x1b\t"sv, {kShiftTab}},
    {"meta a, meta A, meta z", "\xe1\xc1\xfa"sv, {kAltA, kAltA, kAltZ}},
    {"meta a before a letter", "\xe1x"sv, {kAltA, 'x'}},
    {"meta a, meta b", "\xe1\xe2"sv, {kAltA, kAltB}},
    {"Alt with a digit gives nothing", "\x1b" "5G"sv, {'G'}},
    // Escape
    {"lone ESC at the end", "\x1b"sv, {kEscape}},
    {"ESC ESC", "\x1b\x1b"sv, {kEscape, kEscape}},
    {"ESC ESC [ A", "\x1b\x1b[A"sv, {kEscape, kUp}},
    {"ESC ESC a", "\x1b\x1b" "a"sv, {kEscape, kAltA}},
    {"ESC then Enter", "\x1b\r"sv, {kEscape, kEnter}},
    {"ESC then Ctrl-C", "\x1b\x03"sv, {kEscape, kCtrlC}},
    {"ESC O alone is Alt-O", "\x1bO"sv, {kAltO}},
    {"ESC O then Enter", "\x1bO\r"sv, {kAltO, kEnter}},
    // the PC's two-byte form
    {"NUL F10", "\x00\x44"sv, {kF10}},
    {"NUL F1, NUL Up, NUL Shift-Tab", "\x00\x3b\x00\x48\x00\x0f"sv, {kF1, kUp, kShiftTab}},
    {"NUL NUL scan", "\x00\x00\x3e"sv, {kF4}},
    {"NUL at the end", "G\x00"sv, {'G'}},
    // consumed whole
    {"unknown CSI 99~", "\x1b[99~G"sv, {'G'}},
    {"VT220 F13 (rxvt Shift-F3)", "\x1b[25~G"sv, {'G'}},
    {"focus in and out", "\x1b[I\x1b[OG"sv, {'G'}},
    {"bracketed paste", "\x1b[200~42\x1b[201~G"sv, {'4', '2', 'G'}},
    {"SGR mouse", "\x1b[<0;10;20M\x1b[<0;10;20mG"sv, {'G'}},
    {"X10 mouse", "\x1b[M 5\xffG"sv, {'G'}},
    {"cursor position report is not F3", "\x1b[12;40R\x1b[1;40RG"sv, {'G'}},
    {"device attributes", "\x1b[?1;2cG"sv, {'G'}},
    {"modifyOtherKeys", "\x1b[27;5;9~G"sv, {'G'}},
    {"SS3 E", "\x1bOEG"sv, {'G'}},
    {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07G"sv, {'G'}},
    {"OSC ended by ESC backslash", "\x1b]0;title\x1b\\G"sv, {'G'}},
    {"APC", "\x1b_Gi=1;OK\x1b\\G"sv, {'G'}},
    {"UTF-8 characters", "\xc3\xa9\xc3\xa1\xe2\x82\xac\xf0\x9f\x98\x80G"sv, {'G'}},
    // cut off
    {"CSI cut by Ctrl-C", "\x1b[1\x03"sv, {kCtrlC}},
    {"CSI cut by a new sequence", "\x1b[1;\x1b[B"sv, {kDown}},
    {"OSC cut by Enter", "\x1b]0;ti\rG"sv, {kEnter, 'G'}},
    {"OSC cut by a new sequence", "\x1b]0;ti\x1b[A"sv, {kUp}},
    {"mouse report cut by Tab", "\x1b[M \t"sv, {kTab}},
    {"unfinished CSI at the end", "G\x1b[15;"sv, {'G'}},
    {"UTF-8 lead without its continuation", "\xe1\xa1x"sv, {kAltA, 0xA1, 'x'}},
    {"UTF-8 lead at the end", "\xc3"sv, {0x2E00}},  // 0x80 | 'C'
    {"UTF-8 lead, not a letter, at the end", "\xdb"sv, {0xDB}},
};

TEST(KeyDecoder, TableOfSequences) {
    for (const Row& row : kRows) {
        EXPECT_EQ(decode({row.bytes}), row.keys) << row.what;
    }
}

TEST(KeyDecoder, SameKeysWhenSplitAtEveryByte) {
    for (const Row& row : kRows) {
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < row.bytes.size(); ++i) bytes.push_back(row.bytes.substr(i, 1));
        EXPECT_EQ(decode(bytes), row.keys) << row.what << ", one byte at a time";
        for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
            EXPECT_EQ(decode({row.bytes.substr(0, cut), row.bytes.substr(cut)}), row.keys)
                << row.what << ", cut after byte " << cut;
        }
    }
}

TEST(KeyDecoder, LoneEscapeWaitsThenExpires) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kEscapeTimeout);
    decoder.expire();
    EXPECT_FALSE(decoder.waiting());
    EXPECT_EQ(take_all(decoder), std::vector<int>{kEscape});
    // A letter after the timeout is that letter, not Alt.
    decoder.feed("a");
    EXPECT_EQ(take_all(decoder), std::vector<int>{'a'});
}

TEST(KeyDecoder, BegunSequenceWaitsLongerAndCompletesInALaterRead) {
    KeyDecoder decoder;
    decoder.feed("\x1b[1");
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kSequenceTimeout);
    decoder.feed("5;5");
    EXPECT_FALSE(decoder.next());
    decoder.feed("~");
    EXPECT_FALSE(decoder.waiting());
    EXPECT_EQ(decoder.wait_time(), std::chrono::milliseconds{0});
    EXPECT_EQ(take_all(decoder), std::vector<int>{kF5});
}

TEST(KeyDecoder, ExpiredSequenceIsDroppedWhole) {
    KeyDecoder decoder;
    decoder.feed("\x1b[1;5");
    decoder.expire();
    EXPECT_FALSE(decoder.waiting());
    EXPECT_TRUE(take_all(decoder).empty());
    decoder.feed("\x1b]0;unfinished title");
    EXPECT_TRUE(decoder.waiting());
    decoder.expire();
    decoder.feed("G");
    EXPECT_EQ(take_all(decoder), std::vector<int>{'G'});
}

TEST(KeyDecoder, NulAndUtf8LeadWaitBriefly) {
    KeyDecoder decoder;
    decoder.feed("\0"sv);
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kEscapeTimeout);
    decoder.expire();  // Ctrl-Space: it has no code, and the next key is no scan code
    decoder.feed("D");
    EXPECT_EQ(take_all(decoder), std::vector<int>{'D'});

    decoder.feed("\xe1");
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kEscapeTimeout);
    decoder.expire();
    EXPECT_EQ(take_all(decoder), std::vector<int>{kAltA});
}

TEST(KeyDecoder, CrThenLfInALaterReadIsOneEnter) {
    KeyDecoder decoder;
    decoder.feed("\r");
    EXPECT_FALSE(decoder.waiting());  // Enter is not held back waiting for an LF
    EXPECT_EQ(take_all(decoder), std::vector<int>{kEnter});
    decoder.feed("\n");
    EXPECT_TRUE(take_all(decoder).empty());
    decoder.feed("\n");
    EXPECT_EQ(take_all(decoder), std::vector<int>{kEnter});
}

TEST(KeyDecoder, OverlongSequencesAreConsumedWhole) {
    const std::string csi = "\x1b[" + std::string(5000, '1') + "~G";
    EXPECT_EQ(decode({csi}), std::vector<int>{'G'});
    // Too long to be a key even when its number would be one.
    const std::string padded = "\x1b[" + std::string(40, '0') + "15~G";
    EXPECT_EQ(decode({padded}), std::vector<int>{'G'});
    const std::string osc = "\x1b]52;c;" + std::string(100000, 'Q') + "\x07G";
    EXPECT_EQ(decode({osc}), std::vector<int>{'G'});
}

TEST(KeyDecoder, KeysComeOutInOrderAcrossReads) {
    KeyDecoder decoder;
    decoder.feed("4\x1b[");
    EXPECT_EQ(decoder.next(), '4');
    EXPECT_FALSE(decoder.next());
    decoder.feed("B2\x1bO");
    decoder.feed("P\r");
    EXPECT_EQ(take_all(decoder), (std::vector<int>{kDown, '2', kF1, kEnter}));
}

TEST(KeyDecoder, EveryByteAloneGivesAValidKeyOrNothing) {
    for (int b = 0; b < 256; ++b) {
        KeyDecoder decoder;
        decoder.feed(std::string(1, static_cast<char>(b)));
        decoder.finish();
        for (const int key : take_all(decoder)) {
            EXPECT_TRUE(is_pc_key_code(key)) << "byte " << b << " gave " << key;
        }
    }
}

}  // namespace
}  // namespace tessaly
