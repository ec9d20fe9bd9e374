#include "console/keydecode.hpp"

#include <array>
#include <utility>

#include "console/keys.hpp"

namespace tessaly {
namespace {

struct KeySequence {
    std::string_view bytes;
    int key;
};

// Every sequence that is a key, in the form canonical() gives it: modifier parameters taken
// out, and rxvt's $ ^ @ endings (Shift, Ctrl, Ctrl+Shift) written as ~.
// clang-format off
constexpr KeySequence kSequences[] = {
    // Cursor keys in normal (CSI) and application (SS3) mode; rxvt's Shift and Ctrl forms.
    {"\x1b[A", kUp}, {"\x1b[B", kDown}, {"\x1b[C", kRight}, {"\x1b[D", kLeft},
    {"\x1bOA", kUp}, {"\x1bOB", kDown}, {"\x1bOC", kRight}, {"\x1bOD", kLeft},
    {"\x1b[a", kUp}, {"\x1b[b", kDown}, {"\x1b[c", kRight}, {"\x1b[d", kLeft},
    {"\x1bOa", kUp}, {"\x1bOb", kDown}, {"\x1bOc", kRight}, {"\x1bOd", kLeft},
    {"\x1b[H", kHome}, {"\x1b[F", kEnd}, {"\x1bOH", kHome}, {"\x1bOF", kEnd},
    // The editing keys, numbered as on a VT220; rxvt numbers Home and End 7 and 8.
    {"\x1b[1~", kHome}, {"\x1b[2~", kInsert}, {"\x1b[3~", kDelete}, {"\x1b[4~", kEnd},
    {"\x1b[5~", kPageUp}, {"\x1b[6~", kPageDown}, {"\x1b[7~", kHome}, {"\x1b[8~", kEnd},
    // F1..F4: SS3 (xterm, VTE, tmux), CSI with modifiers (ESC [ 1;2P), numbered (rxvt, VT220).
    {"\x1bOP", kF1}, {"\x1bOQ", kF2}, {"\x1bOR", kF3}, {"\x1bOS", kF4},
    {"\x1b[P", kF1}, {"\x1b[Q", kF2}, {"\x1b[R", kF3}, {"\x1b[S", kF4},
    {"\x1b[11~", kF1}, {"\x1b[12~", kF2}, {"\x1b[13~", kF3}, {"\x1b[14~", kF4},
    // The Linux console's F1..F5.
    {"\x1b[[A", kF1}, {"\x1b[[B", kF2}, {"\x1b[[C", kF3}, {"\x1b[[D", kF4}, {"\x1b[[E", kF5},
    // F5..F12; 16 and 22 are gaps in the numbering.
    {"\x1b[15~", kF5}, {"\x1b[17~", kF6}, {"\x1b[18~", kF7}, {"\x1b[19~", kF8},
    {"\x1b[20~", kF9}, {"\x1b[21~", kF10}, {"\x1b[23~", kF11}, {"\x1b[24~", kF12},
    {"\x1b[Z", kShiftTab},
    // The keypad in application mode.
    {"\x1bOM", kEnter}, {"\x1bOp", '0'}, {"\x1bOq", '1'}, {"\x1bOr", '2'}, {"\x1bOs", '3'},
    {"\x1bOt", '4'}, {"\x1bOu", '5'}, {"\x1bOv", '6'}, {"\x1bOw", '7'}, {"\x1bOx", '8'},
    {"\x1bOy", '9'}, {"\x1bOj", '*'}, {"\x1bOk", '+'}, {"\x1bOm", '-'}, {"\x1bOn", '.'},
    {"\x1bOo", '/'},
};
// clang-format on

// The PC's scan codes of the letter keys A to Z.
constexpr std::array<int, 26> kLetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

constexpr bool is_letter(unsigned byte) {
    const unsigned lower = byte | 0x20;
    return lower >= 'a' && lower <= 'z';
}
constexpr int alt_key(unsigned letter) {
    return kLetterScanCodes[(letter | 0x20) - 'a'] << 8;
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
constexpr bool is_continuation(unsigned byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

constexpr bool only_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// A modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
constexpr bool is_modifier(std::string_view text) {
    if (!only_digits(text) || text.size() > 2) return false;
    const int value = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    return value >= 1 && value <= 16;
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
    kKey,      // an Alt key (or Shift-Tab for ESC Tab)
    kIgnored,  // Alt with another key: of no use here, and the key itself must not act
    kCsi,
    kSs3,
    kString,  // OSC, PM, APC
    kAfresh,  // the ESC was the Escape key, and the byte starts afresh
};
struct EscapedByte {
    Escaped kind = Escaped::kAfresh;
    int key = 0;
};

// ESC with a control byte is Escape followed by that byte, so that Ctrl-C or Enter typed just
// after Escape is never lost; ESC ESC is Escape and a new ESC. ESC P and ESC X stay Alt+letter:
// the terminal sends DCS and SOS only in answer to queries, which this program never makes.
constexpr std::array<EscapedByte, 256> make_escaped_bytes() {
    std::array<EscapedByte, 256> table{};
    for (unsigned b = 0x20; b < 0x7F; ++b) {
        table[b] = is_letter(b) ? EscapedByte{Escaped::kKey, alt_key(b)}
                                : EscapedByte{Escaped::kIgnored, 0};
    }
    table['\t'] = {Escaped::kKey, kShiftTab};
    table['['] = {Escaped::kCsi, 0};
    table['O'] = {Escaped::kSs3, 0};
    table[']'] = {Escaped::kString, 0};
    table['^'] = {Escaped::kString, 0};
    table['_'] = {Escaped::kString, 0};
    return table;
}
constexpr std::array<EscapedByte, 256> kEscapedBytes = make_escaped_bytes();

// A complete CSI or SS3 sequence in the form kSequences lists, or empty when its parameters
// are not those of a key (a cursor position report ESC [ 12;40R is not F3).
std::string canonical(std::string_view sequence) {
    const char final_byte = sequence.back();
    const std::string_view body = sequence.substr(2, sequence.size() - 3);
    if (body == "[") return std::string(sequence);  // the Linux console's ESC [ [ A..E
    const bool numbered = sequence[1] == '[' && (final_byte == '~' || final_byte == '$' ||
                                                 final_byte == '^' || final_byte == '@');
    if (numbered) {
        // ESC [ number ~ or ESC [ number ; modifier ~
        const std::size_t semicolon = body.find(';');
        const std::string_view number = body.substr(0, semicolon);
        if (!only_digits(number)) return {};
        if (semicolon != std::string_view::npos && !is_modifier(body.substr(semicolon + 1))) {
            return {};
        }
        return std::string("\x1b[").append(number).append(1, '~');
    }
    // A letter key: no parameters, a lone modifier (ESC O 2P), or 1 ; modifier (ESC [ 1;5A).
    const bool plain = body.empty() || is_modifier(body) ||
                       (body.starts_with("1;") && is_modifier(body.substr(2)));
    if (!plain) return {};
    return std::string(sequence.substr(0, 2)).append(1, final_byte);
}

std::optional<int> key_of(std::string_view sequence) {
    const std::string form = canonical(sequence);
    for (const KeySequence& entry : kSequences) {
        if (entry.bytes == form) return entry.key;
    }
    return std::nullopt;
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

std::chrono::milliseconds KeyDecoder::wait_time() const {
    switch (phase_) {
        case Phase::kGround:
            return std::chrono::milliseconds{0};
        case Phase::kEscape:
        case Phase::kNul:
        case Phase::kUtf8:
            return kEscapeTimeout;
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

void KeyDecoder::expire() {
    switch (phase_) {
        case Phase::kEscape:
            deliver(kEscape);
            break;
        case Phase::kSs3:
            // ESC O and nothing after it is how a terminal sends Alt-Shift-O.
            if (held_.size() == 2) deliver(alt_key('O'));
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
    expire();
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
    switch (escaped.kind) {
        case Escaped::kKey:
            deliver(escaped.key);
            return reset();
        case Escaped::kIgnored:
            return reset();
        case Escaped::kCsi:
            phase_ = Phase::kCsi;
            return hold(byte);
        case Escaped::kSs3:
            phase_ = Phase::kSs3;
            return hold(byte);
        case Escaped::kString:
            phase_ = Phase::kString;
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
        // An X10 mouse report: button, column and row follow as raw bytes.
        phase_ = Phase::kMouse;
        remaining_ = 3;
        return;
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
    if (held_.size() == 2) {
        // Not SS3 after all: ESC O was Alt-Shift-O, typed before this byte.
        deliver(alt_key('O'));
    }
    restart(byte);
}

void KeyDecoder::in_mouse(unsigned char byte) {
    // The coordinates are sent as 32 + value, so a control byte means the report was cut off.
    if (byte < 0x20) return restart(byte);
    if (--remaining_ == 0) reset();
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
    if (!is_continuation(byte)) {
        utf8_bytes_on_their_own();
        return restart(byte);
    }
    hold(byte);
    // A whole character: the editor reacts to none, so it gives no key.
    if (--remaining_ == 0) reset();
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
    if (!overlong_) {
        if (const std::optional<int> key = key_of(held_)) deliver(*key);
    }
    reset();
}

void KeyDecoder::utf8_bytes_on_their_own() {
    for (const char c : held_) deliver(kPlainBytes[static_cast<unsigned char>(c)].key);
}

void KeyDecoder::reset() {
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
