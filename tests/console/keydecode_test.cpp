#include "console/keydecode.hpp"

#include <gtest/gtest.h>

#include <chrono>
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

constexpr int click(int column, int row) {
    return mouse_key({MouseAction::click, column, row});
}
constexpr int wheel_up(int column, int row) {
    return mouse_key({MouseAction::wheel_up, column, row});
}
constexpr int wheel_down(int column, int row) {
    return mouse_key({MouseAction::wheel_down, column, row});
}

std::vector<int> take_all(KeyDecoder& decoder) {
    std::vector<int> keys;
    while (const std::optional<int> key = decoder.next()) keys.push_back(*key);
    return keys;
}

using Source = KeyDecoder::Source;
constexpr Source kBothSources[] = {Source::kScript, Source::kTerminal};

// The bytes fed in the given pieces, with no pause between them, then the input's end.
std::vector<int> decode(const std::vector<std::string_view>& pieces,
                        Source source = Source::kScript) {
    KeyDecoder decoder(source);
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

// The same keys from a terminal and from a key script. A trailing "G" after a consumed
// sequence shows that none of it leaked out as keys.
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
    {"xterm Shift-Tab", "\033[Z"sv, {kShiftTab}},
    // application cursor and keypad mode
    {"application arrows", "\033OA\033OB\033OC\033OD"sv, {kUp, kDown, kRight, kLeft}},
    {"application Home End", "\033OH\033OF"sv, {kHome, kEnd}},
    {"keypad Enter", "\033OM"sv, {kEnter}},
    {"keypad 4 2 -", "\033Ot\033Or\033Om"sv, {'4', '2', '-'}},
    // the Linux console
    {"Linux F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E"sv, {kF1, kF2, kF3, kF4, kF5}},
    {"Linux Home End", "\033[1~\033[4~"sv, {kHome, kEnd}},
    {"Linux F6 F10", "\033[17~\033[21~"sv, {kF6, kF10}},
    // rxvt
    {"rxvt F1-F4", "\033[11~\033[12~\033[13~\033[14~"sv, {kF1, kF2, kF3, kF4}},
    {"rxvt Home End", "\033[7~\033[8~"sv, {kHome, kEnd}},
    // tmux and screen
    {"tmux Home End", "\033[1~\033[4~"sv, {kHome, kEnd}},
    // Modified keys: xterm, VTE (GNOME Terminal), tmux and screen (which passes the outer
    // terminal's keys through) all send the xterm form.
    {"xterm Shift-F1, Ctrl-F3", "\033[1;2P\033[1;5R"sv, {kShiftF1, kCtrlF3}},
    {"xterm Shift-F10, Alt-F10", "\033[21;2~\033[21;3~"sv, {kShiftF10, kAltF10}},
    {"xterm Ctrl-Up, Ctrl-Down, Alt-Up, Alt-Down", "\033[1;5A\033[1;5B\033[1;3A\033[1;3B"sv,
     {kCtrlUp, kCtrlDown, kAltUp, kAltDown}},
    {"xterm Shift-Up, Shift-PgDn are the plain keys", "\033[1;2A\033[6;2~"sv, {kUp, kPageDown}},
    {"xterm Ctrl-Shift-F1 is Ctrl, Ctrl-Alt-F1 is Alt", "\033[1;6P\033[1;7P"sv,
     {kCtrlF1, kAltF1}},
    {"xterm Meta-F5 is Alt", "\033[15;9~"sv, {kAltF5}},
    {"xterm Shift-F11, Ctrl-F12", "\033[23;2~\033[24;5~"sv, {kShiftF11, kCtrlF12}},
    {"xterm Ctrl-Shift-Tab", "\033[1;6Z"sv, {kCtrlTab}},
    {"tmux Ctrl-PgUp, Alt-Home", "\033[5;5~\033[1;3H"sv, {kCtrlPageUp, kAltHome}},
    {"older xterm: SS3 or CSI with a lone modifier", "\033O2P\033O5A\033[5B"sv,
     {kShiftF1, kCtrlUp, kCtrlDown}},
    {"SS3 with 1;modifier", "\033O1;2S"sv, {kShiftF4}},
    // rxvt: Shift-F3..F10 numbered on, $ ^ @ endings, lower-case arrows, ESC for Alt
    {"rxvt Shift-F3, Shift-F10", "\033[25~\033[34~"sv, {kShiftF3, kShiftF10}},
    {"rxvt Shift-F1 is F11", "\033[23~"sv, {kF11}},
    {"rxvt Shift-F11, Shift-F12, Shift-Ins", "\033[23$\033[24$\033[2$"sv,
     {kShiftF11, kShiftF12, kInsert}},
    {"rxvt Ctrl-F1, Ctrl-F10, Ctrl-Home", "\033[11^\033[21^\033[7^"sv,
     {kCtrlF1, kCtrlF10, kCtrlHome}},
    {"rxvt Ctrl-Shift-F5, Ctrl-Shift-F10", "\033[15@\033[34^"sv, {kCtrlF5, kCtrlF10}},
    {"rxvt Shift-Up, Ctrl-Up, Ctrl-Left", "\033[a\033Oa\033Od"sv, {kUp, kCtrlUp, kCtrlLeft}},
    {"rxvt Alt-F10, Alt-F1, Alt-Up", "\033\033[21~\033\033[11~\033\033[A"sv,
     {kAltF10, kAltF1, kAltUp}},
    {"rxvt Alt-Ctrl-Down", "\033\033Ob"sv, {kAltDown}},
    // the Linux console: Shift-F1 and Shift-F2 are F11 and F12, then F13..F20
    {"Linux Shift-F1, Shift-F3, Shift-F10", "\033[23~\033[25~\033[34~"sv,
     {kF11, kShiftF3, kShiftF10}},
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
    {"meta a, meta A, meta z", "\xe1\xc1\xfa"sv, {kAltA, kAltA, kAltZ}},
    {"meta a before a letter", "\xe1x"sv, {kAltA, 'x'}},
    {"meta a, meta b", "\xe1\xe2"sv, {kAltA, kAltB}},
    {"ESC 5 is Alt-5", "\0335G"sv, {0x7C00, 'G'}},
    {"ESC 1 to ESC 0", "\0331\0332\0333\0334\0335\0336\0337\0338\0339\0330"sv,
     {0x7800, 0x7900, 0x7A00, 0x7B00, 0x7C00, 0x7D00, 0x7E00, 0x7F00, 0x8000, 0x8100}},
    {"ESC space is a space", "\033 G"sv, {' ', 'G'}},
    {"Alt with punctuation gives nothing", "\033,G"sv, {'G'}},
    // Escape
    {"lone ESC at the end", "\033"sv, {kEscape}},
    {"ESC ESC", "\033\033"sv, {kEscape, kEscape}},
    {"ESC ESC then a report", "\033\033[IG"sv, {kEscape, 'G'}},
    {"ESC ESC ESC [ A", "\033\033\033[A"sv, {kEscape, kAltUp}},
    {"ESC ESC a", "\033\033a"sv, {kEscape, kAltA}},
    {"ESC then Ctrl-C", "\033\x03"sv, {kEscape, kCtrlC}},
    {"ESC then LF", "\033\n"sv, {kEscape, kEnter}},
    {"ESC O alone is Alt-O", "\033O"sv, {kAltO}},
    {"ESC O then Enter", "\033O\r"sv, {kAltO, kEnter}},
    // the PC's two-byte form
    {"NUL F10", "\x00\x44"sv, {kF10}},
    {"NUL F1, NUL Up, NUL Shift-Tab", "\x00\x3b\x00\x48\x00\x0f"sv, {kF1, kUp, kShiftTab}},
    {"NUL NUL scan", "\x00\x00\x3e"sv, {kF4}},
    {"NUL at the end", "G\x00"sv, {'G'}},
    // consumed whole
    {"unknown CSI 99~", "\033[99~G"sv, {'G'}},
    {"VT220 F21", "\033[35~G"sv, {'G'}},
    {"focus in and out", "\033[I\033[OG"sv, {'G'}},
    {"bracketed paste", "\033[200~42\033[201~G"sv, {'4', '2', 'G'}},
    {"cursor position report is not F3", "\033[12;40R\033[1;40RG"sv, {'G'}},
    {"device attributes", "\033[?1;2cG"sv, {'G'}},
    {"modifyOtherKeys", "\033[27;5;9~G"sv, {'G'}},
    {"a modifier out of range", "\033[1;17P\033[21;0~\033O17AG"sv, {'G'}},
    {"Alt with a keypad key", "\033\033OpG"sv, {'G'}},
    {"SS3 E", "\033OEG"sv, {'G'}},
    {"OSC ended by BEL", "\033]11;rgb:0000/0000/0000\x07G"sv, {'G'}},
    {"OSC ended by ESC backslash", "\033]0;title\033\\G"sv, {'G'}},
    {"APC", "\033_Gi=1;OK\033\\G"sv, {'G'}},
    {"UTF-8 characters, one key each", "\xc3\xa9\xc3\xa1\xe2\x82\xac\xf0\x9f\x98\x80G"sv,
     {kOtherCharacter, kOtherCharacter, kOtherCharacter, kOtherCharacter, 'G'}},
    {"ESC before a UTF-8 character", "\033\xc3\xa9"sv, {kEscape, kOtherCharacter}},
    // The keyboard protocol's form: code point ; 1 + Shift 1, Alt 2, Ctrl 4, Meta 32, with
    // Caps Lock 64 and Num Lock 128 ignored; a release gives nothing.
    {"protocol Escape, Alt-Escape", "\033[27u\033[27;3u"sv, {kEscape, 0x0100}},
    {"protocol Enter, Alt-Enter, Ctrl-Enter", "\033[13u\033[13;3u\033[13;5u"sv,
     {kEnter, 0x1C00, 10}},
    {"protocol Tab, Shift-Tab, Ctrl-Tab, Alt-Tab", "\033[9u\033[9;2u\033[9;5u\033[9;3u"sv,
     {kTab, kShiftTab, 0x9400, 0xA500}},
    {"protocol Backspace, Alt and Ctrl", "\033[127u\033[127;3u\033[127;5u"sv,
     {kBackspace, 0x0E00, 0x7F}},
    {"protocol Ctrl-C, Ctrl-L, Ctrl-Z", "\033[99;5u\033[108;5u\033[122;5u"sv, {kCtrlC, kCtrlL, 26}},
    {"protocol Alt-A, Alt-Shift-A, Meta-A, Ctrl-Alt-A", "\033[97;3u\033[97;4u\033[97;33u\033[97;7u"sv,
     {kAltA, kAltA, kAltA, kAltA}},
    {"protocol Shift-A, Alt-1, Alt-Space", "\033[97;2u\033[49;3u\033[32;3u"sv, {'A', 0x7800, ' '}},
    {"protocol Ctrl-[ and Ctrl-2", "\033[91;5u\033[50;5u"sv, {kEscape, 0x0300}},
    {"protocol keypad digits, Enter and signs",
     "\033[57399u\033[57408u\033[57414u\033[57409u\033[57413u\033[57412u"sv,
     {'0', '9', kEnter, '.', '+', '-'}},
    {"protocol keypad Alt-Enter", "\033[57414;3u"sv, {0xA600}},
    {"protocol keypad arrows and editing keys",
     "\033[57417u\033[57419;5u\033[57421u\033[57424u\033[57426u"sv,
     {kLeft, kCtrlUp, kPageUp, kEnd, kDelete}},
    {"protocol lock bits ignored", "\033[99;69u\033[57399;129u\033[97;131u"sv, {kCtrlC, '0', kAltA}},
    {"protocol repeat, alternate key, text", "\033[97;3:2u\033[99:67;5u\033[97;3;97u"sv,
     {kAltA, kCtrlC, kAltA}},
    {"protocol Alt from an ESC before", "\033\033[27u"sv, {0x0100}},
    {"protocol release, keypad 5, F13, too long a code point",
     "\033[97;3:3u\033[57427u\033[57376u\033[12345678uG"sv, {'G'}},
    {"keyboard protocol's flags", "\033[?1uG"sv, {'G'}},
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

// Where a terminal and a key script differ: at a terminal Enter, Backspace and Tab sent with
// an ESC are Alt with them; a key script, with no timing, has the Escape key and then that key.
struct SourceRow {
    const char* what;
    std::string_view bytes;
    std::vector<int> script, terminal;
};
// clang-format off
const SourceRow kSourceRows[] = {
    {"ESC CR", "\033\r"sv, {kEscape, kEnter}, {kAltEnter}},
    {"ESC DEL", "\033\x7f"sv, {kEscape, kBackspace}, {kAltBackspace}},
    {"ESC BS", "\033\x08"sv, {kEscape, kBackspace}, {kAltBackspace}},
    {"ESC Tab", "\033\t"sv, {kEscape, kTab}, {kAltTab}},
    {"ESC ESC CR", "\033\033\r"sv, {kEscape, kEscape, kEnter}, {kEscape, kAltEnter}},
    {"ESC CR between keys", "G\033\rG"sv, {'G', kEscape, kEnter, 'G'}, {'G', kAltEnter, 'G'}},
    // Mouse reports: a terminal was asked for them, a key script's give nothing.
    {"SGR press and release", "\033[<0;10;20M\033[<0;10;20mG"sv, {'G'}, {click(10, 20), 'G'}},
    {"SGR wheel up and down", "\033[<64;5;6M\033[<65;80;50MG"sv, {'G'},
     {wheel_up(5, 6), wheel_down(80, 50), 'G'}},
    {"SGR click with Shift, Alt, Ctrl; wheel with Ctrl", "\033[<4;1;2M\033[<8;3;4M\033[<16;5;6M\033[<81;7;8M"sv,
     {}, {click(1, 2), click(3, 4), click(5, 6), wheel_down(7, 8)}},
    {"SGR cell past 255", "\033[<0;300;1000MG"sv, {'G'}, {click(255, 255), 'G'}},
    {"SGR reports that give nothing",
     "\033[<1;3;4M\033[<2;3;4M\033[<32;3;4M\033[<34;3;4M\033[<66;3;4M\033[<67;3;4M"
     "\033[<128;3;4M\033[<64;3;4m\033[<0;0;4M\033[<0;3;0M\033[<0;3M\033[<0;3;4;5M"
     "\033[<0;3;12345M\033[<;3;4M\033[<0;-3;4MG"sv,
     {'G'}, {'G'}},
    {"X10 press and release", "\033[M 5\xff\033[M#5\xffG"sv, {'G'}, {click(21, 223), 'G'}},
    {"X10 wheel, right button, cell 0", "\033[M`!!\033[Ma!\"\033[M\"!!\033[M  !G"sv, {'G'},
     {wheel_up(1, 1), wheel_down(1, 2), 'G'}},
    {"ESC before a report is Escape", "\033\033[<0;1;1M"sv, {kEscape}, {kEscape, click(1, 1)}},
    {"a report between keys", "a\033[<0;2;3Mb"sv, {'a', 'b'}, {'a', click(2, 3), 'b'}},
};
// clang-format on

struct Case {
    std::string what;
    std::string_view bytes;
    Source source;
    std::vector<int> keys;
};

std::vector<Case> every_case() {
    std::vector<Case> cases;
    for (const Row& row : kRows) {
        for (const Source source : kBothSources) {
            cases.push_back({row.what, row.bytes, source, row.keys});
        }
    }
    for (const SourceRow& row : kSourceRows) {
        cases.push_back(
            {std::string(row.what) + " in a key script", row.bytes, Source::kScript, row.script});
        cases.push_back(
            {std::string(row.what) + " at a terminal", row.bytes, Source::kTerminal, row.terminal});
    }
    return cases;
}

TEST(KeyDecoder, TableOfSequences) {
    for (const Case& c : every_case()) {
        EXPECT_EQ(decode({c.bytes}, c.source), c.keys) << c.what;
    }
}

// Each key's codes on the PC, plain and with Shift, Ctrl and Alt, and its xterm sequence around
// the modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
struct PcKey {
    const char* name;
    std::string_view before, after;
    int plain, shift, ctrl, alt;
};
// clang-format off
const PcKey kPcKeys[] = {
    {"F1", "\033[1;", "P", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", "\033[1;", "Q", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", "\033[1;", "R", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", "\033[1;", "S", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", "\033[15;", "~", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", "\033[17;", "~", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", "\033[18;", "~", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", "\033[19;", "~", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", "\033[20;", "~", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", "\033[21;", "~", 0x4400, 0x5D00, 0x6700, 0x7100},
    {"F11", "\033[23;", "~", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", "\033[24;", "~", 0x8600, 0x8800, 0x8A00, 0x8C00},
    {"Up", "\033[1;", "A", 0x4800, 0x4800, 0x8D00, 0x9800},
    {"Down", "\033[1;", "B", 0x5000, 0x5000, 0x9100, 0xA000},
    {"Right", "\033[1;", "C", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {"Left", "\033[1;", "D", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"Home", "\033[1;", "H", 0x4700, 0x4700, 0x7700, 0x9700},
    {"End", "\033[1;", "F", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {"Ins", "\033[2;", "~", 0x5200, 0x5200, 0x9200, 0xA200},
    {"Del", "\033[3;", "~", 0x5300, 0x5300, 0x9300, 0xA300},
    {"PgUp", "\033[5;", "~", 0x4900, 0x4900, 0x8400, 0x9900},
    {"PgDn", "\033[6;", "~", 0x5100, 0x5100, 0x7600, 0xA100},
};
// clang-format on

// Where several modifiers are held the PC reads Alt first, then Ctrl, then Shift; Meta is Alt.
TEST(KeyDecoder, EveryModifierOfEveryKeyGivesThePcCode) {
    for (const PcKey& key : kPcKeys) {
        for (int modifier = 1; modifier <= 16; ++modifier) {
            const int bits = modifier - 1;
            const int expected = (bits & 10) != 0  ? key.alt
                                 : (bits & 4) != 0 ? key.ctrl
                                 : (bits & 1) != 0 ? key.shift
                                                   : key.plain;
            const std::string bytes =
                std::string(key.before) + std::to_string(modifier) + std::string(key.after);
            EXPECT_EQ(decode({bytes}), std::vector<int>{expected})
                << key.name << " with modifier " << modifier;
        }
    }
}

TEST(KeyDecoder, SameKeysWhenSplitAtEveryByte) {
    for (const Case& c : every_case()) {
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) bytes.push_back(c.bytes.substr(i, 1));
        EXPECT_EQ(decode(bytes, c.source), c.keys) << c.what << ", one byte at a time";
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}, c.source), c.keys)
                << c.what << ", cut after byte " << cut;
        }
    }
}

// A report that a slow link splits after its ESC, or anywhere later within the sequence
// time, is still one click.
TEST(KeyDecoder, MouseReportSplitByAPauseIsOneClick) {
    for (const std::string_view cut : {"\033"sv, "\033[<"sv, "\033[<0;12"sv, "\033[M "sv}) {
        const std::string_view report = cut.starts_with("\033[M") ? "\033[M 5%"sv : "\033[<0;12;5M"sv;
        KeyDecoder decoder(Source::kTerminal);
        decoder.feed(cut);
        if (cut.size() == 1) decoder.expire();  // past the burst time: an ESC waits on
        decoder.feed(report.substr(cut.size()));
        EXPECT_FALSE(decoder.waiting()) << cut;
        const int column = cut.starts_with("\033[M") ? 21 : 12;
        EXPECT_EQ(take_all(decoder), std::vector<int>{click(column, 5)}) << cut;
    }
}

TEST(KeyDecoder, LoneEscapeWaitsHalfASecondInTwoSteps) {
    KeyDecoder decoder;
    decoder.feed("\033");
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kBurstTimeout);
    decoder.expire();
    EXPECT_TRUE(decoder.waiting());
    EXPECT_FALSE(decoder.next());
    EXPECT_EQ(KeyDecoder::kBurstTimeout + decoder.wait_time(), 500ms);  // as long as tmux waits
    decoder.expire();
    EXPECT_FALSE(decoder.waiting());
    EXPECT_EQ(take_all(decoder), std::vector<int>{kEscape});
    decoder.feed("a");
    EXPECT_EQ(take_all(decoder), std::vector<int>{'a'});
}

// Where Escape acts (the map), an ESC that nothing follows is the key after the short wait,
// and one that has already waited on another screen at once.
TEST(KeyDecoder, LoneEscapeWhereItActsComesAfterTheShortWait) {
    KeyDecoder decoder(Source::kTerminal);
    decoder.feed("\033");
    EXPECT_EQ(decoder.wait_time(LoneEscape::kActs), 50ms);
    decoder.expire(LoneEscape::kActs);
    EXPECT_FALSE(decoder.waiting());
    EXPECT_EQ(take_all(decoder), std::vector<int>{kEscape});

    decoder.feed("x\033");
    decoder.expire(LoneEscape::kWaits);
    EXPECT_EQ(take_all(decoder), std::vector<int>{'x'});
    EXPECT_EQ(decoder.wait_time(LoneEscape::kActs), 0ms);
    decoder.expire(LoneEscape::kActs);
    EXPECT_EQ(take_all(decoder), std::vector<int>{kEscape});

    // Sent with its key, the ESC is Alt with it there too.
    decoder.feed("\033a");
    EXPECT_EQ(take_all(decoder), std::vector<int>{kAltA});
}

// A sequence whose rest comes 100 ms after its ESC, the waits run as a session runs them: one
// key where Escape does nothing, Escape and then the rest where it acts.
TEST(KeyDecoder, SequenceSplitAHundredMillisecondsAfterItsEscape) {
    const auto split_by = [](LoneEscape escape) {
        KeyDecoder decoder(Source::kTerminal);
        decoder.feed("\033");
        std::chrono::milliseconds waited{0};
        while (decoder.waiting() && waited + decoder.wait_time(escape) <= 100ms) {
            waited += decoder.wait_time(escape);
            decoder.expire(escape);
        }
        decoder.feed("[21~");
        return take_all(decoder);
    };
    EXPECT_EQ(split_by(LoneEscape::kWaits), std::vector<int>{kF10});
    EXPECT_EQ(split_by(LoneEscape::kActs), (std::vector<int>{kEscape, '[', '2', '1', '~'}));
}

// The answers to CSI ? u CSI c: the first one decides, and neither is a key.
TEST(KeyDecoder, FirstAnswerToTheKeyboardQuery) {
    struct Answer {
        std::string_view bytes;
        QueryAnswer first;
        std::vector<int> keys;
    };
    const Answer answers[] = {
        {"a"sv, QueryAnswer::kNone, {'a'}},
        {"\033[?1u\033[?62;22c"sv, QueryAnswer::kKeyboardFlags, {}},
        {"\033[?0ub"sv, QueryAnswer::kKeyboardFlags, {'b'}},
        {"\033[?62;22c\033[?1u"sv, QueryAnswer::kDeviceAttributes, {}},
        {"\033[?1;2c"sv, QueryAnswer::kDeviceAttributes, {}},
        {"\033[1;5A\033[12;40R\033[97;3u"sv, QueryAnswer::kNone, {kCtrlUp, kAltA}},
    };
    for (const Answer& a : answers) {
        KeyDecoder decoder(Source::kTerminal);
        for (std::size_t i = 0; i < a.bytes.size(); ++i) decoder.feed(a.bytes.substr(i, 1));
        EXPECT_EQ(decoder.first_answer(), a.first) << a.bytes;
        EXPECT_EQ(take_all(decoder), a.keys) << a.bytes;
    }
}

// A key's bytes split in transit after an ESC, by more than the burst time and less than the
// escape time: still that one key.
TEST(KeyDecoder, SequenceSplitAfterItsEscapeIsOneKey) {
    struct Split {
        std::string_view before, after;
        int key;
    };
    const Split splits[] = {
        {"\033"sv, "[21~"sv, kF10},        {"\033"sv, "[1;2P"sv, kShiftF1},
        {"\033"sv, "OS"sv, kF4},           {"\033"sv, "[[A"sv, kF1},
        {"\033"sv, "\033[21~"sv, kAltF10}, {"\033\033"sv, "[21~"sv, kAltF10},
        {"\033\033"sv, "OA"sv, kAltUp},
    };
    for (const Split& split : splits) {
        KeyDecoder decoder;
        decoder.feed(split.before);
        decoder.expire();
        EXPECT_TRUE(decoder.waiting());
        decoder.feed(split.after);
        EXPECT_FALSE(decoder.waiting());
        EXPECT_EQ(take_all(decoder), std::vector<int>{split.key}) << split.after;
    }
}

// What a key right after the Escape key means depends on when it came: sent with the ESC it
// is Alt with that key, typed after it it is itself. A control byte is Alt only at a
// terminal, where the ESC is known to have come with it.
TEST(KeyDecoder, KeyAfterEscapeIsAltOnlyWhenSentWithIt) {
    struct Case {
        std::string_view after;
        std::vector<int> script, terminal, later;
    };
    const Case cases[] = {
        {"a"sv, {kAltA}, {kAltA}, {kEscape, 'a'}},
        {"4"sv, {0x7B00}, {0x7B00}, {kEscape, '4'}},
        {" "sv, {' '}, {' '}, {kEscape, ' '}},
        {"\r"sv, {kEscape, kEnter}, {kAltEnter}, {kEscape, kEnter}},
        {"\t"sv, {kEscape, kTab}, {kAltTab}, {kEscape, kTab}},
        {"\x7f"sv, {kEscape, kBackspace}, {kAltBackspace}, {kEscape, kBackspace}},
        {"\x03"sv, {kEscape, kCtrlC}, {kEscape, kCtrlC}, {kEscape, kCtrlC}},
        {"O"sv, {kAltO}, {kAltO}, {kEscape, 'O'}},
        {"O\r"sv, {kAltO, kEnter}, {kAltO, kEnter}, {kEscape, 'O', kEnter}},
        {"\033a"sv, {kEscape, kAltA}, {kEscape, kAltA}, {kEscape, kAltA}},
        {"\033"sv, {kEscape, kEscape}, {kEscape, kEscape}, {kEscape, kEscape}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode({"\033"sv, c.after}, Source::kScript), c.script) << c.after;
        EXPECT_EQ(decode({"\033"sv, c.after}, Source::kTerminal), c.terminal)
            << c.after << " at a terminal";
        for (const Source source : kBothSources) {
            KeyDecoder decoder(source);
            decoder.feed("\033");
            decoder.expire();
            decoder.feed(c.after);
            decoder.finish();
            EXPECT_EQ(take_all(decoder), c.later) << c.after << " after a pause";
        }
    }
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
    EXPECT_EQ(take_all(decoder), std::vector<int>{kCtrlF5});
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
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kBurstTimeout);
    decoder.expire();  // Ctrl-Space: it has no code, and the next key is no scan code
    decoder.feed("D");
    EXPECT_EQ(take_all(decoder), std::vector<int>{'D'});

    decoder.feed("\xe1");
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.wait_time(), KeyDecoder::kBurstTimeout);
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

TEST(KeyDecoder, EveryByteAloneOrAfterEscapeGivesValidKeys) {
    for (const Source source : kBothSources) {
        for (int b = 0; b < 256; ++b) {
            for (const std::string_view before : {""sv, "\033"sv}) {
                KeyDecoder decoder(source);
                decoder.feed(std::string(before) + static_cast<char>(b));
                decoder.finish();
                for (const int key : take_all(decoder)) {
                    EXPECT_TRUE(is_pc_key_code(key)) << "byte " << b << " gave " << key;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessaly
