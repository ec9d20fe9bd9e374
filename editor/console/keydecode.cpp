#include "console/keydecode.hpp"

#include <array>
#include <iterator>
#include <utility>

#include "console/keys.hpp"
#include "console/mouse_report.hpp"
#include "console/utf8.hpp"

namespace tessaly {
namespace {

// Modifier bits, as terminals number them: a modifier parameter is 1 + these.
constexpr std::uint8_t kShiftBit = 1;
constexpr std::uint8_t kAltBit = 2;
constexpr std::uint8_t kCtrlBit = 4;
constexpr std::uint8_t kMetaBit = 8;

// A key's PC codes, plain and with each modifier; 0 where the PC gives no key.
struct KeyCodes {
    int plain = 0;
    int shift = 0;
    int ctrl = 0;
    int alt = 0;
};

// The PC reads Alt before Ctrl before Shift; a terminal's Meta is the PC's Alt.
constexpr int code_with(const KeyCodes& codes, std::uint8_t modifiers) {
    if ((modifiers & (kAltBit | kMetaBit)) != 0) return codes.alt;
    if ((modifiers & kCtrlBit) != 0) return codes.ctrl;
    if ((modifiers & kShiftBit) != 0) return codes.shift;
    return codes.plain;
}

// The grey keys: Shift gives the plain key.
constexpr KeyCodes grey(int plain, int ctrl, int alt) {
    return {plain, plain, ctrl, alt};
}
// A keypad key in application mode: only the plain key means something here.
constexpr KeyCodes only(int plain) {
    return {plain, 0, 0, 0};
}

constexpr KeyCodes kUpKey = grey(kUp, kCtrlUp, kAltUp);
constexpr KeyCodes kDownKey = grey(kDown, kCtrlDown, kAltDown);
constexpr KeyCodes kRightKey = grey(kRight, kCtrlRight, kAltRight);
constexpr KeyCodes kLeftKey = grey(kLeft, kCtrlLeft, kAltLeft);
constexpr KeyCodes kHomeKey = grey(kHome, kCtrlHome, kAltHome);
constexpr KeyCodes kEndKey = grey(kEnd, kCtrlEnd, kAltEnd);
constexpr KeyCodes kInsertKey = grey(kInsert, kCtrlInsert, kAltInsert);
constexpr KeyCodes kDeleteKey = grey(kDelete, kCtrlDelete, kAltDelete);
constexpr KeyCodes kPageUpKey = grey(kPageUp, kCtrlPageUp, kAltPageUp);
constexpr KeyCodes kPageDownKey = grey(kPageDown, kCtrlPageDown, kAltPageDown);
constexpr KeyCodes kTabKey = {kTab, kShiftTab, kCtrlTab, kAltTab};

constexpr KeyCodes kFunctionKeys[] = {
    {kF1, kShiftF1, kCtrlF1, kAltF1},     {kF2, kShiftF2, kCtrlF2, kAltF2},
    {kF3, kShiftF3, kCtrlF3, kAltF3},     {kF4, kShiftF4, kCtrlF4, kAltF4},
    {kF5, kShiftF5, kCtrlF5, kAltF5},     {kF6, kShiftF6, kCtrlF6, kAltF6},
    {kF7, kShiftF7, kCtrlF7, kAltF7},     {kF8, kShiftF8, kCtrlF8, kAltF8},
    {kF9, kShiftF9, kCtrlF9, kAltF9},     {kF10, kShiftF10, kCtrlF10, kAltF10},
    {kF11, kShiftF11, kCtrlF11, kAltF11}, {kF12, kShiftF12, kCtrlF12, kAltF12},
};
constexpr const KeyCodes& fkey(int n) {
    return kFunctionKeys[n - 1];
}

struct KeySequence {
    std::string_view bytes;
    KeyCodes codes;
    std::uint8_t implied = 0;  // modifiers that the sequence itself stands for
};

// Every sequence that is a key, in the form parse() gives it: modifier parameters taken out,
// and rxvt's $ ^ @ endings written as ~.
// clang-format off
constexpr KeySequence kSequences[] = {
    // Cursor keys in normal (CSI) and application (SS3) mode; rxvt's Shift and Ctrl forms.
    {"\x1b[A", kUpKey}, {"\x1b[B", kDownKey}, {"\x1b[C", kRightKey}, {"\x1b[D", kLeftKey},
    {"\x1bOA", kUpKey}, {"\x1bOB", kDownKey}, {"\x1bOC", kRightKey}, {"\x1bOD", kLeftKey},
    {"\x1b[a", kUpKey, kShiftBit}, {"\x1b[b", kDownKey, kShiftBit},
    {"\x1b[c", kRightKey, kShiftBit}, {"\x1b[d", kLeftKey, kShiftBit},
    {"\x1bOa", kUpKey, kCtrlBit}, {"\x1bOb", kDownKey, kCtrlBit},
    {"\x1bOc", kRightKey, kCtrlBit}, {"\x1bOd", kLeftKey, kCtrlBit},
    {"\x1b[H", kHomeKey}, {"\x1b[F", kEndKey}, {"\x1bOH", kHomeKey}, {"\x1bOF", kEndKey},
    // The editing keys, numbered as on a VT220; rxvt numbers Home and End 7 and 8.
    {"\x1b[1~", kHomeKey}, {"\x1b[2~", kInsertKey}, {"\x1b[3~", kDeleteKey},
    {"\x1b[4~", kEndKey}, {"\x1b[5~", kPageUpKey}, {"\x1b[6~", kPageDownKey},
    {"\x1b[7~", kHomeKey}, {"\x1b[8~", kEndKey},
    // F1..F4: SS3 (xterm, VTE, tmux), CSI with modifiers (ESC [ 1;2P), numbered (rxvt, VT220).
    {"\x1bOP", fkey(1)}, {"\x1bOQ", fkey(2)}, {"\x1bOR", fkey(3)}, {"\x1bOS", fkey(4)},
    {"\x1b[P", fkey(1)}, {"\x1b[Q", fkey(2)}, {"\x1b[R", fkey(3)}, {"\x1b[S", fkey(4)},
    {"\x1b[11~", fkey(1)}, {"\x1b[12~", fkey(2)}, {"\x1b[13~", fkey(3)}, {"\x1b[14~", fkey(4)},
    // The Linux console's F1..F5.
    {"\x1b[[A", fkey(1)}, {"\x1b[[B", fkey(2)}, {"\x1b[[C", fkey(3)}, {"\x1b[[D", fkey(4)},
    {"\x1b[[E", fkey(5)},
    // F5..F12; 16 and 22 are gaps in the numbering.
    {"\x1b[15~", fkey(5)}, {"\x1b[17~", fkey(6)}, {"\x1b[18~", fkey(7)}, {"\x1b[19~", fkey(8)},
    {"\x1b[20~", fkey(9)}, {"\x1b[21~", fkey(10)}, {"\x1b[23~", fkey(11)},
    {"\x1b[24~", fkey(12)},
    // rxvt and the Linux console send Shift-F3..F10 as the VT220's F13..F20 (their Shift-F1
    // and Shift-F2 are the F11 and F12 above, and cannot be told from them).
    {"\x1b[25~", fkey(3), kShiftBit}, {"\x1b[26~", fkey(4), kShiftBit},
    {"\x1b[28~", fkey(5), kShiftBit}, {"\x1b[29~", fkey(6), kShiftBit},
    {"\x1b[31~", fkey(7), kShiftBit}, {"\x1b[32~", fkey(8), kShiftBit},
    {"\x1b[33~", fkey(9), kShiftBit}, {"\x1b[34~", fkey(10), kShiftBit},
    {"\x1b[Z", kTabKey, kShiftBit},
    // The keypad in application mode.
    {"\x1bOM", only(kEnter)}, {"\x1bOp", only('0')}, {"\x1bOq", only('1')},
    {"\x1bOr", only('2')}, {"\x1bOs", only('3')}, {"\x1bOt", only('4')},
    {"\x1bOu", only('5')}, {"\x1bOv", only('6')}, {"\x1bOw", only('7')},
    {"\x1bOx", only('8')}, {"\x1bOy", only('9')}, {"\x1bOj", only('*')},
    {"\x1bOk", only('+')}, {"\x1bOm", only('-')}, {"\x1bOn", only('.')},
    {"\x1bOo", only('/')},
};
// clang-format on

constexpr bool is_letter(unsigned byte) {
    const unsigned lower = byte | 0x20;
    return lower >= 'a' && lower <= 'z';
}
constexpr bool is_digit(unsigned byte) {
    return byte >= '0' && byte <= '9';
}
constexpr int alt_key(unsigned letter) {
    return alt_letter_key(static_cast<char>(letter));
}

constexpr bool is_parameter(unsigned byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
constexpr bool is_intermediate(unsigned byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool is_final(unsigned byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

constexpr bool only_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// A modifier parameter (1 + the modifier bits), as its bits.
constexpr std::optional<std::uint8_t> modifier_bits(std::string_view text) {
    if (!only_digits(text) || text.size() > 2) return std::nullopt;
    const int value = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    if (value < 1 || value > 16) return std::nullopt;
    return static_cast<std::uint8_t>(value - 1);
}

// What a byte means where no sequence is under way.
enum class Plain : std::uint8_t { kKey, kEscape, kNul, kCarriageReturn, kLineFeed, kUtf8Lead };
struct PlainByte {
    Plain kind = Plain::kKey;
    int key = 0;     // the key the byte gives on its own
    int length = 1;  // for a UTF-8 lead byte, the bytes of its character
};

// A byte >= 0x80 on its own is the 8-bit meta form of a letter (0x80 | letter gives
// Alt+letter) or else its own character code. A terminal in UTF-8 mode sends a non-ASCII
// character as a lead byte 0xC2..0xF4 and continuation bytes; only when the lead is not
// followed by its continuations is it taken on its own.
constexpr std::array<PlainByte, 256> make_plain_bytes() {
    std::array<PlainByte, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        table[b].key = b >= 0x80 && is_letter(b & 0x7F) ? alt_key(b & 0x7F) : static_cast<int>(b);
        if (b >= 0xC2 && b <= 0xF4) {
            table[b].kind = Plain::kUtf8Lead;
            table[b].length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        }
    }
    table[0x00].kind = Plain::kNul;
    table[0x1B].kind = Plain::kEscape;
    table['\r'] = {Plain::kCarriageReturn, kEnter, 1};
    table['\n'] = {Plain::kLineFeed, kEnter, 1};
    table[0x7F].key = kBackspace;
    return table;
}
constexpr std::array<PlainByte, 256> kPlainBytes = make_plain_bytes();

// What the byte after an ESC makes of it.
enum class Escaped : std::uint8_t {
    kKey,      // an Alt key
    kIgnored,  // Alt with another key: of no use here, and the key itself must not act
    kCsi,
    kSs3,
    kString,  // OSC, PM, APC
    kPrefix,  // another ESC: Alt with the key whose sequence follows, or else Escape
    kAfresh,  // the ESC was the Escape key, and the byte starts afresh
    // A control byte that a terminal sends after ESC for Alt with its key; in a key script
    // the Escape key, then that byte afresh.
    kAltControl,
};
struct EscapedByte {
    Escaped kind = Escaped::kAfresh;
    int key = 0;
};

// ESC with a control byte is Escape followed by that byte, so that Ctrl-C or Enter typed just
// after Escape is never lost; only at a terminal, where they come with the ESC, are Enter,
// Backspace and Tab Alt with that key. ESC ESC is Alt with the key whose sequence follows
// (rxvt's Alt-F10 is ESC ESC [21~), else Escape and a new ESC. ESC P and ESC X stay
// Alt+letter: the terminal sends DCS and SOS only in answer to queries, and the one query
// this program makes (of the keyboard protocol) is answered with CSI.
constexpr std::array<EscapedByte, 256> make_escaped_bytes() {
    std::array<EscapedByte, 256> table{};
    for (unsigned b = 0x20; b < 0x7F; ++b) {
        table[b] = is_letter(b)  ? EscapedByte{Escaped::kKey, alt_key(b)}
                   : is_digit(b) ? EscapedByte{Escaped::kKey, alt_digit_key(static_cast<char>(b))}
                                 : EscapedByte{Escaped::kIgnored, 0};
    }
    table[' '] = {Escaped::kKey, ' '};
    table['\r'] = {Escaped::kAltControl, kAltEnter};
    table[0x7F] = {Escaped::kAltControl, kAltBackspace};
    table[0x08] = {Escaped::kAltControl, kAltBackspace};
    table['\t'] = {Escaped::kAltControl, kAltTab};
    table['['] = {Escaped::kCsi, 0};
    table['O'] = {Escaped::kSs3, 0};
    table[']'] = {Escaped::kString, 0};
    table['^'] = {Escaped::kString, 0};
    table['_'] = {Escaped::kString, 0};
    table[0x1B] = {Escaped::kPrefix, 0};
    return table;
}
constexpr std::array<EscapedByte, 256> kEscapedBytes = make_escaped_bytes();

// rxvt's endings of a numbered key.
struct Ending {
    char byte;
    std::uint8_t modifiers;
};
constexpr Ending kEndings[] = {
    {'~', 0}, {'$', kShiftBit}, {'^', kCtrlBit}, {'@', kCtrlBit | kShiftBit}};

struct Parsed {
    std::string form;  // as kSequences lists it
    std::uint8_t modifiers = 0;
};

// A complete CSI or SS3 sequence in the form kSequences lists, with the modifiers its
// parameters and ending give; none when its parameters are not those of a key (a cursor
// position report ESC [ 12;40R is not F3).
std::optional<Parsed> parse(std::string_view sequence) {
    const char final_byte = sequence.back();
    const std::string_view body = sequence.substr(2, sequence.size() - 3);
    if (body == "[") return Parsed{std::string(sequence)};  // the Linux console's ESC [ [ A..E
    if (sequence[1] == '[') {
        for (const Ending& ending : kEndings) {
            if (final_byte != ending.byte) continue;
            // ESC [ number ~ or ESC [ number ; modifier ~
            const std::size_t semicolon = body.find(';');
            const std::string_view number = body.substr(0, semicolon);
            if (!only_digits(number)) return std::nullopt;
            std::uint8_t modifiers = ending.modifiers;
            if (semicolon != std::string_view::npos) {
                const auto bits = modifier_bits(body.substr(semicolon + 1));
                if (!bits) return std::nullopt;
                modifiers |= *bits;
            }
            return Parsed{std::string("\x1b[").append(number).append(1, '~'), modifiers};
        }
    }
    // A letter key: no parameters, a lone modifier (ESC O 2P), or 1 ; modifier (ESC [ 1;5A).
    std::optional<std::uint8_t> modifiers = 0;
    if (body.starts_with("1;")) {
        modifiers = modifier_bits(body.substr(2));
    } else if (!body.empty()) {
        modifiers = modifier_bits(body);
    }
    if (!modifiers) return std::nullopt;
    return Parsed{std::string(sequence.substr(0, 2)).append(1, final_byte), *modifiers};
}

// The key a complete sequence is, with Alt added when an ESC came before it: its code, 0 when
// the PC has none for that combination. None when the sequence is no key at all.
std::optional<int> key_of(std::string_view sequence, bool alt) {
    const std::optional<Parsed> parsed = parse(sequence);
    if (!parsed) return std::nullopt;
    for (const KeySequence& entry : kSequences) {
        if (entry.bytes != parsed->form) continue;
        const std::uint8_t alt_bit = alt ? kAltBit : 0;
        return code_with(entry.codes, parsed->modifiers | entry.implied | alt_bit);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The keyboard protocol's form: ESC [ code point [: alternates] [; modifiers [: event]] u

// Its modifier bits beyond the xterm ones; the lock bits say nothing of the key.
constexpr unsigned kProtocolMetaBit = 32;
constexpr unsigned kProtocolLockBits = 64 | 128;

// The keypad's own code points, from 0 on: the digits, then . / * - + Enter = , and the
// keys it has without Num Lock (Begin, its 5, gives nothing).
constexpr unsigned kKeypadFirst = 57399;
constexpr int kKeypadDigits = 10;
// clang-format off
constexpr KeyCodes kKeypadKeys[] = {
    only('.'), only('/'), only('*'), only('-'), only('+'),
    {kEnter, kEnter, kCtrlEnter, kAltKeypadEnter}, only('='), only(','),
    kLeftKey, kRightKey, kUpKey, kDownKey, kPageUpKey, kPageDownKey, kHomeKey, kEndKey,
    kInsertKey, kDeleteKey,
};
// clang-format on

// Ctrl with a sign the PC gives a control character for: [ \ ] ^ _ as ESC, FS, GS, RS, US.
constexpr int ctrl_sign(unsigned sign) {
    switch (sign) {
        case '[':
            return kEscape;
        case '\\':
            return 0x1C;
        case ']':
            return 0x1D;
        case '6':
        case '^':
            return 0x1E;
        case '-':
        case '_':
            return 0x1F;
        case '2':
        case '@':
            return kCtrlAt;
        default:
            return 0;
    }
}

// The PC's codes for the key of a code point (the protocol gives a letter in lower case and
// Shift as a modifier); none for a code point of no key here.
std::optional<KeyCodes> protocol_key(unsigned code) {
    switch (code) {
        case 27:
            return KeyCodes{kEscape, kEscape, kEscape, kAltEscape};
        case 13:
            return KeyCodes{kEnter, kEnter, kCtrlEnter, kAltEnter};
        case 9:
            return kTabKey;
        case 127:
        case 8:
            return KeyCodes{kBackspace, kBackspace, kCtrlBackspace, kAltBackspace};
        case ' ':
            return KeyCodes{' ', ' ', ' ', ' '};
        default:
            break;
    }
    if (code >= 'a' && code <= 'z') {
        const int letter = static_cast<int>(code);
        return KeyCodes{letter, letter - 0x20, letter - 'a' + 1, alt_key(code)};
    }
    if (code >= '0' && code <= '9') {
        const int digit = static_cast<int>(code);
        return KeyCodes{digit, digit, ctrl_sign(code), alt_digit_key(static_cast<char>(code))};
    }
    if (code > 0x20 && code < 0x7F) {
        // Another sign: itself with Shift, which made it; Alt with it is no key here.
        const int sign = static_cast<int>(code);
        return KeyCodes{sign, sign, ctrl_sign(code), 0};
    }
    if (code >= kKeypadFirst && code < kKeypadFirst + kKeypadDigits) {
        return only(static_cast<int>('0' + (code - kKeypadFirst)));
    }
    const unsigned keypad = code - kKeypadFirst - kKeypadDigits;
    if (code >= kKeypadFirst + kKeypadDigits && keypad < std::size(kKeypadKeys)) {
        return kKeypadKeys[keypad];
    }
    return std::nullopt;
}

// A field of digits, at most `max` of them: its value, or none.
std::optional<unsigned> number_field(std::string_view text, std::size_t max) {
    if (!only_digits(text) || text.size() > max) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// Whether a complete CSI sequence is in the protocol's form: ESC [ digit ... u.
bool protocol_form(std::string_view sequence) {
    return sequence.size() >= 4 && sequence[1] == '[' && sequence.back() == 'u' &&
           is_digit(static_cast<unsigned char>(sequence[2]));
}

// The key of a sequence in the protocol's form, with Alt added when an ESC came before it: its
// code, 0 for a release, a code point of no key here or a combination the PC has no code for.
int protocol_key_code(std::string_view sequence, bool alt) {
    std::string_view body = sequence.substr(2, sequence.size() - 3);
    const std::size_t semicolon = body.find(';');
    const std::string_view key_field = body.substr(0, semicolon);
    std::string_view modifier_field;
    if (semicolon != std::string_view::npos) {
        modifier_field = body.substr(semicolon + 1);
        modifier_field = modifier_field.substr(0, modifier_field.find(';'));  // the text
    }
    const auto code = number_field(key_field.substr(0, key_field.find(':')), 7);
    if (!code) return 0;
    unsigned modifiers = 1;
    if (!modifier_field.empty()) {
        const std::size_t colon = modifier_field.find(':');
        const auto value = number_field(modifier_field.substr(0, colon), 3);
        if (!value || *value < 1) return 0;
        modifiers = *value;
        if (colon != std::string_view::npos) {
            const auto event = number_field(modifier_field.substr(colon + 1), 1);
            if (!event || *event == 3) return 0;  // a release, or no event at all
        }
    }
    const std::optional<KeyCodes> codes = protocol_key(*code);
    if (!codes) return 0;
    unsigned bits = (modifiers - 1) & ~kProtocolLockBits;
    if ((bits & kProtocolMetaBit) != 0 || alt) bits |= kAltBit;
    return code_with(*codes, static_cast<std::uint8_t>(bits & (kShiftBit | kAltBit | kCtrlBit)));
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    for (const char c : bytes) step(static_cast<unsigned char>(c));
}

std::optional<int> KeyDecoder::next() {
    if (keys_.empty()) return std::nullopt;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

bool KeyDecoder::waiting() const {
    return phase_ != Phase::kGround;
}

std::chrono::milliseconds KeyDecoder::wait_time(LoneEscape escape) const {
    switch (phase_) {
        case Phase::kGround:
            return std::chrono::milliseconds{0};
        case Phase::kEscape:
            if (!late_) return kBurstTimeout;
            // Waited on a screen where Escape did nothing, and now read where it acts.
            if (escape == LoneEscape::kActs) return std::chrono::milliseconds{0};
            return kEscapeTimeout - kBurstTimeout;
        case Phase::kNul:
        case Phase::kUtf8:
            return kBurstTimeout;
        case Phase::kCsi:
        case Phase::kLinuxKey:
        case Phase::kSs3:
        case Phase::kMouse:
        case Phase::kString:
        case Phase::kStringEscape:
            return kSequenceTimeout;
    }
    return kSequenceTimeout;
}

void KeyDecoder::expire(LoneEscape escape) {
    switch (phase_) {
        case Phase::kEscape:
            if (!late_ && escape == LoneEscape::kWaits) {
                // No Alt key after all: the ESC waits on for the rest of a sequence split in
                // transit, as the Escape key that any other byte now ends.
                late_ = true;
                return;
            }
            deliver(kEscape);
            break;
        case Phase::kSs3:
            if (held_.size() == 2) lone_escape_o();
            break;
        case Phase::kUtf8:
            utf8_bytes_on_their_own();
            break;
        case Phase::kGround:
        case Phase::kNul:
        case Phase::kCsi:
        case Phase::kLinuxKey:
        case Phase::kMouse:
        case Phase::kString:
        case Phase::kStringEscape:
            break;
    }
    reset();
}

void KeyDecoder::finish() {
    while (waiting()) expire();
}

void KeyDecoder::step(unsigned char byte) {
    switch (phase_) {
        case Phase::kGround:
            return ground(byte);
        case Phase::kEscape:
            return after_escape(byte);
        case Phase::kNul:
            return after_nul(byte);
        case Phase::kCsi:
            return in_csi(byte);
        case Phase::kLinuxKey:
            return in_linux_key(byte);
        case Phase::kSs3:
            return in_ss3(byte);
        case Phase::kMouse:
            return in_mouse(byte);
        case Phase::kString:
            return in_string(byte);
        case Phase::kStringEscape:
            return in_string_escape(byte);
        case Phase::kUtf8:
            return in_utf8(byte);
    }
}

void KeyDecoder::ground(unsigned char byte) {
    const PlainByte& plain = kPlainBytes[byte];
    const bool after_cr = std::exchange(after_cr_, false);
    switch (plain.kind) {
        case Plain::kKey:
            return deliver(plain.key);
        case Plain::kCarriageReturn:
            after_cr_ = true;
            return deliver(kEnter);
        case Plain::kLineFeed:
            if (!after_cr) deliver(kEnter);
            return;
        case Plain::kEscape:
        case Plain::kNul:
            return begin(plain.kind == Plain::kEscape ? Phase::kEscape : Phase::kNul, byte);
        case Plain::kUtf8Lead:
            begin(Phase::kUtf8, byte);
            remaining_ = plain.length - 1;
            return;
    }
}

void KeyDecoder::after_escape(unsigned char byte) {
    const EscapedByte& escaped = kEscapedBytes[byte];
    const bool sequence = escaped.kind == Escaped::kCsi || escaped.kind == Escaped::kSs3 ||
                          escaped.kind == Escaped::kString || escaped.kind == Escaped::kPrefix;
    if (late_ && !sequence) {
        // Typed after the Escape key, not sent with it: the key it is on its own (a digit is
        // a digit). Only the rest of a sequence split after an ESC comes this late.
        deliver(kEscape);
        return restart(byte);
    }
    switch (escaped.kind) {
        case Escaped::kKey:
            deliver(escaped.key);
            return reset();
        case Escaped::kIgnored:
            return reset();
        case Escaped::kAltControl:
            if (source_ == Source::kTerminal) {
                deliver(escaped.key);
                return reset();
            }
            deliver(kEscape);
            return restart(byte);
        case Escaped::kCsi:
            phase_ = Phase::kCsi;
            return hold(byte);
        case Escaped::kSs3:
            phase_ = Phase::kSs3;
            return hold(byte);
        case Escaped::kString:
            flush_alt();
            phase_ = Phase::kString;
            return;
        case Escaped::kPrefix:
            // Alt with the key whose sequence follows. Even after a pause: a function key
            // that Escape made another key does nothing, one that Alt made F10 would save.
            flush_alt();  // ESC ESC ESC: the first was the Escape key
            alt_ = true;
            late_ = false;
            return;
        case Escaped::kAfresh:
            deliver(kEscape);
            return restart(byte);
    }
}

void KeyDecoder::after_nul(unsigned char byte) {
    // NUL NUL: the first NUL had no scan code; the second still waits for one.
    if (byte == 0) return;
    deliver(byte << 8);
    reset();
}

void KeyDecoder::in_csi(unsigned char byte) {
    const bool first = held_.size() == 2;
    if (first && byte == '[') {
        phase_ = Phase::kLinuxKey;
        return hold(byte);
    }
    if (first && byte == 'M') {
        // A mouse report in the older form: button, column and row follow as raw bytes.
        phase_ = Phase::kMouse;
        remaining_ = 3;
        return hold(byte);
    }
    // rxvt ends its shifted keys with $ (ESC [ 23$), where it would otherwise be an
    // intermediate byte.
    const bool rxvt_shifted =
        byte == '$' && !overlong_ && only_digits(std::string_view(held_).substr(2));
    if (is_final(byte) || rxvt_shifted) {
        hold(byte);
        return complete_sequence();
    }
    if (is_parameter(byte) || is_intermediate(byte)) return hold(byte);
    restart(byte);
}

void KeyDecoder::in_linux_key(unsigned char byte) {
    if (!is_final(byte)) return restart(byte);
    hold(byte);
    complete_sequence();
}

void KeyDecoder::in_ss3(unsigned char byte) {
    if (is_final(byte)) {
        hold(byte);
        return complete_sequence();
    }
    if (is_parameter(byte)) return hold(byte);
    if (held_.size() == 2) lone_escape_o();  // not SS3 after all, but typed before this byte
    restart(byte);
}

void KeyDecoder::in_mouse(unsigned char byte) {
    // The coordinates are sent as 32 + value, so a control byte means the report was cut off.
    if (byte < 0x20) return restart(byte);
    hold(byte);
    if (--remaining_ > 0) return;
    // At a terminal, which was asked for them; a key script's reports give nothing.
    if (source_ == Source::kTerminal) {
        const auto at = [this](std::size_t i) { return static_cast<unsigned char>(held_[i]); };
        if (const std::optional<int> key = x10_mouse_key(at(3), at(4), at(5))) deliver(*key);
    }
    reset();
}

void KeyDecoder::in_string(unsigned char byte) {
    if (byte == 0x07) return reset();
    if (byte == 0x1B) {
        phase_ = Phase::kStringEscape;
        return;
    }
    // A terminal's strings are printable text: a control byte is a key typed after a
    // string that was cut off, and must not be swallowed (it may be Ctrl-C).
    if (byte < 0x20) restart(byte);
}

void KeyDecoder::in_string_escape(unsigned char byte) {
    if (byte == '\\') return reset();  // ESC backslash, the string terminator
    begin(Phase::kEscape, 0x1B);
    after_escape(byte);
}

void KeyDecoder::in_utf8(unsigned char byte) {
    if (!is_utf8_continuation(byte)) {
        utf8_bytes_on_their_own();
        return restart(byte);
    }
    hold(byte);
    // A whole character: one key, which no screen acts on.
    if (--remaining_ == 0) {
        deliver(kOtherCharacter);
        reset();
    }
}

void KeyDecoder::begin(Phase phase, unsigned char byte) {
    reset();
    phase_ = phase;
    held_.push_back(static_cast<char>(byte));
}

void KeyDecoder::hold(unsigned char byte) {
    if (held_.size() < kMaxHeld) {
        held_.push_back(static_cast<char>(byte));
    } else {
        overlong_ = true;
    }
}

void KeyDecoder::complete_sequence() {
    // A mouse report in the SGR form, at a terminal, which was asked for them.
    if (source_ == Source::kTerminal && !overlong_) {
        if (const std::optional<int> mouse = sgr_mouse_key(held_)) {
            deliver(*mouse);
            return reset();
        }
    }
    if (!overlong_ && note_answer()) return reset();
    std::optional<int> key;
    if (!overlong_)
        key = protocol_form(held_) ? protocol_key_code(held_, alt_) : key_of(held_, alt_);
    if (key) {
        alt_ = false;  // the ESC before was Alt, taken into the key
        if (*key != 0) deliver(*key);
    }
    reset();
}

bool KeyDecoder::note_answer() {
    // ESC [ ? flags u, or ESC [ ? attributes c.
    if (held_.size() < 4 || held_[1] != '[' || held_[2] != '?') return false;
    const char final_byte = held_.back();
    if (final_byte != 'u' && final_byte != 'c') return false;
    if (first_answer_ == QueryAnswer::kNone) {
        first_answer_ =
            final_byte == 'u' ? QueryAnswer::kKeyboardFlags : QueryAnswer::kDeviceAttributes;
    }
    return true;
}

void KeyDecoder::lone_escape_o() {
    // ESC O sent at once is how a terminal sends Alt-Shift-O; an O typed after the Escape
    // key is both.
    if (late_) {
        deliver(kEscape);
        deliver('O');
    } else {
        deliver(alt_key('O'));
    }
}

void KeyDecoder::utf8_bytes_on_their_own() {
    for (const char c : held_) deliver(kPlainBytes[static_cast<unsigned char>(c)].key);
}

void KeyDecoder::deliver(int key) {
    flush_alt();
    keys_.push_back(key);
}

void KeyDecoder::flush_alt() {
    if (std::exchange(alt_, false)) keys_.push_back(kEscape);
}

void KeyDecoder::reset() {
    flush_alt();
    late_ = false;
    phase_ = Phase::kGround;
    held_.clear();
    overlong_ = false;
    remaining_ = 0;
}

void KeyDecoder::restart(unsigned char byte) {
    reset();
    ground(byte);
}

}  // namespace tessaly
