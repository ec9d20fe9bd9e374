#include "console/keydecode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace tessaly {
namespace {

using namespace std::literals;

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
// clang-format off
const Row kRows[] = {
    // xterm, VTE, tmux and screen in normal cursor mode
    {"xterm Up", "\033[A"sv, {kUp}},
    {"xterm Down", "\033[B"sv, {kDown}},
    {"xterm Right", "\033[C"sv, {kRight}},
    {"xterm Left", "\033[D"sv, {kLeft}},
    {"xterm Home End", "\033[H\033[F"sv, {kHome, kEnd}},
    {"xterm Ins Del PgUp PgDn", "\033[2~\033[3~\033[5~\033[6~"sv,
     {kInsert, kDelete, kPageUp, kPageDown}},
    {"xterm F1-F4", "\033OP\033OQ\033OR\033OS"sv, {kF1, kF2, kF3, kF4}},
    {"xterm F5-F12", "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~"sv,
     {kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12}},
    {"xterm Shift-Up, Ctrl-Left, Alt-Down", "\033[1;2A\033[1;5D\033[1;3B"sv, {kUp, kLeft, kDown}},
    {"xterm Shift-F1, Shift-F3", "\033[1;2P\033[1;2R"sv, {kF1, kF3}},
    {"xterm Ctrl-F5, Shift-F10", "\033[15;5~\033[21;2~"sv, {kF5, kF10}},
    {"xterm Ctrl-Home", "\033[1;5H"sv, {kHome}},
    {"xterm Shift-Tab", "\033[Z"sv, {kShiftTab}},
    // application cursor and keypad mode
    {"application arrows", "\033OA\033OB\033OC\033OD"sv, {kUp, kDown, kRight, kLeft}},
    {"application Home End", "\033OH\033OF"sv, {kHome, kEnd}},
    {"keypad Enter", "\033OM"sv, {kEnter}},
    {"keypad 4 2 -", "\033Ot\033Or\033Om"sv, {'4', '2', '-'}},
    {"SS3 with a lone modifier", "\033O2P\033O5A"sv, {kF1, kUp}},
    // the Linux console
    {"Linux F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E"sv, {kF1, kF2, kF3, kF4, kF5}},
    {"Linux Home End", "\033[1~\033[4~"sv, {kHome, kEnd}},
    {"Linux F6 F10", "\033[17~\033[21~"sv, {kF6, kF10}},
    // rxvt
    {"rxvt F1-F4", "\033[11~\033[12~\033[13~\033[14~"sv, {kF1, kF2, kF3, kF4}},
    {"rxvt Home End", "\033[7~\033[8~"sv, {kHome, kEnd}},
    {"rxvt Shift-F11 Shift-F12 Shift-Ins", "\033[23$\033[24$\033[2$"sv, {kF11, kF12, kInsert}},
    {"rxvt Ctrl-F1 Ctrl-Shift-F5", "\033[11^\033[15@"sv, {kF1, kF5}},
    {"rxvt Shift-Up Ctrl-Left", "\033[a\033Od"sv, {kUp, kLeft}},
    // tmux and screen
    {"tmux Home End", "\033[1~\033[4~"sv, {kHome, kEnd}},
    {"tmux Ctrl-Up", "\033[1;5A"sv, {kUp}},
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
    {"ESC a, ESC A", "\033a\033A"sv, {kAltA, kAltA}},
    {"ESC q, ESC z, ESC b", "\033q\033z\033b"sv, {kAltQ, kAltZ, kAltB}},
    {"ESC P and ESC X are Alt", "\033P\033X"sv, {0x1900, 0x2D00}},
    {"ESC Tab", "\033\t"sv, {kShiftTab}},
    {"meta a, meta A, meta z", "\xe1\xc1\xfa"sv, {kAltA, kAltA, kAltZ}},
    {"meta a before a letter", "\xe1x"sv, {kAltA, 'x'}},
    {"meta a, meta b", "\xe1\xe2"sv, {kAltA, kAltB}},
    {"Alt with a digit gives nothing", "\0335G"sv, {'G'}},
    // Escape
    {"lone ESC at the end", "\033"sv, {kEscape}},
    {"ESC ESC", "\033\033"sv, {kEscape, kEscape}},
    {"ESC ESC [ A", "\033\033[A"sv, {kEscape, kUp}},
    {"ESC ESC a", "\033\033a"sv, {kEscape, kAltA}},
    {"ESC then Enter", "\033\r"sv, {kEscape, kEnter}},
    {"ESC then Ctrl-C", "\033\x03"sv, {kEscape, kCtrlC}},
    {"ESC O alone is Alt-O", "\033O"sv, {kAltO}},
    {"ESC O then Enter", "\033O\r"sv, {kAltO, kEnter}},
    // the PC's two-byte form
    {"NUL F10", "\x00\x44"sv, {kF10}},
    {"NUL F1, NUL Up, NUL Shift-Tab", "\x00\x3b\x00\x48\x00\x0f"sv, {kF1, kUp, kShiftTab}},
    {"NUL NUL scan", "\x00\x00\x3e"sv, {kF4}},
    {"NUL at the end", "G\x00"sv, {'G'}},
    // consumed whole
    {"unknown CSI 99~", "\033[99~G"sv, {'G'}},
    {"VT220 F13 (rxvt Shift-F3)", "\033[25~G"sv, {'G'}},
    {"focus in and out", "\033[I\033[OG"sv, {'G'}},
    {"bracketed paste", "\033[200~42\033[201~G"sv, {'4', '2', 'G'}},
    {"SGR mouse", "\033[<0;10;20M\033[<0;10;20mG"sv, {'G'}},
    {"X10 mouse", "\033[M 5\xffG"sv, {'G'}},
    {"cursor position report is not F3", "\033[12;40R\033[1;40RG"sv, {'G'}},
    {"device attributes", "\033[?1;2cG"sv, {'G'}},
    {"modifyOtherKeys", "\033[27;5;9~G"sv, {'G'}},
    {"SS3 E", "\033OEG"sv, {'G'}},
    {"OSC ended by BEL", "\033]11;rgb:0000/0000/0000\x07G"sv, {'G'}},
    {"OSC ended by ESC backslash", "\033]0;title\033\\G"sv, {'G'}},
    {"APC", "\033_Gi=1;OK\033\\G"sv, {'G'}},
    {"UTF-8 characters", "\xc3\xa9\xc3\xa1\xe2\x82\xac\xf0\x9f\x98\x80G"sv, {'G'}},
    // cut off
    {"CSI cut by Ctrl-C", "\033[1\x03"sv, {kCtrlC}},
    {"CSI cut by a new sequence", "\033[1;\033[B"sv, {kDown}},
    {"OSC cut by Enter", "\033]0;ti\rG"sv, {kEnter, 'G'}},
    {"OSC cut by a new sequence", "\033]0;ti\033[A"sv, {kUp}},
    {"mouse report cut by Tab", "\033[M \t"sv, {kTab}},
    {"unfinished CSI at the end", "G\033[15;"sv, {'G'}},
    {"UTF-8 lead without its continuation", "\xe1\xa1x"sv, {kAltA, 0xA1, 'x'}},
    {"UTF-8 lead at the end", "\xc3"sv, {0x2E00}},  // 0x80 | 'C'
    {"UTF-8 lead, not a letter, at the end", "\xdb"sv, {0xDB}},
};
// clang-format on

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
    decoder.feed("\033");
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
    decoder.feed("\033[1");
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
    decoder.feed("\033[1;5");
    decoder.expire();
    EXPECT_FALSE(decoder.waiting());
    EXPECT_TRUE(take_all(decoder).empty());
    decoder.feed("\033]0;unfinished title");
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
    const std::string csi = "\033[" + std::string(5000, '1') + "~G";
    EXPECT_EQ(decode({csi}), std::vector<int>{'G'});
    // Too long to be a key even when its number would be one.
    const std::string padded = "\033[" + std::string(40, '0') + "15~G";
    EXPECT_EQ(decode({padded}), std::vector<int>{'G'});
    const std::string osc = "\033]52;c;" + std::string(100000, 'Q') + "\x07G";
    EXPECT_EQ(decode({osc}), std::vector<int>{'G'});
}

TEST(KeyDecoder, KeysComeOutInOrderAcrossReads) {
    KeyDecoder decoder;
    decoder.feed("4\033[");
    EXPECT_EQ(decoder.next(), '4');
    EXPECT_FALSE(decoder.next());
    decoder.feed("B2\033O");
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
