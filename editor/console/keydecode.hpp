#pragma once

// The key decoder: turns the bytes a terminal sends (or a key script holds) into PC key codes
// (keys.hpp). Pure code with no clock of its own: the caller feeds bytes, takes keys, and while
// waiting() says bytes are held that may begin a sequence, waits at most wait_time() for more
// before it calls expire(). A lone ESC takes two such waits (see kBurstTimeout), or one where
// the screen waiting for the key acts on Escape alone (LoneEscape).
//
// What it understands, in the terminals' own forms:
//   ESC [ A..D, ESC O A..D         arrows, normal and application cursor mode
//   ESC [ H / F, ESC O H / F       Home, End; ESC [ 1~ 4~ (VT220) and 7~ 8~ (rxvt) as well
//   ESC [ 2~ 3~ 5~ 6~              Ins, Del, PgUp, PgDn
//   ESC O P..S, ESC [ 11~..14~     F1..F4; the Linux console's ESC [ [ A..E for F1..F5
//   ESC [ 15~ 17~..21~ 23~ 24~     F5..F12
//   ESC [ Z                        Shift-Tab
//   ESC O M, ESC O p..y            keypad Enter and digits in application keypad mode
// and the same keys with Shift, Ctrl or Alt, each as the PC's own code for that combination
// (Shift-F1 0x5400, Ctrl-Up 0x8D00, ...; Shift with an arrow or an editing key is the plain
// key, as on the PC's grey keys; where several are held, Alt counts before Ctrl before Shift):
//   ESC [ 1;5A, ESC [ 15;2~        xterm, VTE, tmux, screen: 1 + Shift 1, Alt 2, Ctrl 4,
//                                  Meta 8 (taken as Alt); ESC [ 5A and ESC O 2P, ESC O 1;2P
//                                  from older xterms
//   ESC [ 25~..34~                 Shift-F3..F10 (rxvt, the Linux console); their Shift-F1
//                                  and Shift-F2 are F11 and F12, which they stay
//   ESC [ 23$ / 11^ / 15@          rxvt's Shift, Ctrl and Ctrl+Shift endings
//   ESC [ 27 u, ESC [ 99;5u        a key in the keyboard protocol's form (code point ; 1 +
//                                  Shift 1, Alt 2, Ctrl 4, Meta 32; the lock bits ignored): the
//                                  Escape key, Enter, Tab, Backspace, Space, the letters,
//                                  digits and signs, and the keypad's own codes; a release
//                                  (ESC [ 97;1:3u) gives nothing
//   ESC [ a..d, ESC O a..d         rxvt's Shift and Ctrl arrows
//   ESC then a key's sequence      Alt with that key, as rxvt and Alt-sends-Escape send it
// Plain bytes:
//   ESC letter, 0x80|letter        Alt+letter (either case), as the letter's scan code x 256
//   ESC digit, ESC space           Alt with the digit (Alt-1 0x7800 .. Alt-0 0x8100), a space
//   ESC other printable            another Alt key: consumed, gives nothing
//   ESC CR, ESC DEL or BS, ESC Tab at a terminal, sent with the ESC: Alt-Enter, Alt-Backspace,
//                                  Alt-Tab. In a key script, which has no timing to tell Alt
//                                  from a key typed after Escape, Escape and then that key
//   ESC, a pause, a byte           Escape, then that byte: typed after the Escape key. Only
//                                  ESC [, ESC O, a string or another ESC may come later, up
//                                  to kEscapeTimeout, as a sequence split in transit
//   ESC other control byte         Escape, then that byte afresh (Ctrl-C is never swallowed)
//   ESC ESC, not a sequence after  Escape, then the second ESC afresh
//   NUL scan                       the PC's own two-byte form: scan x 256
//   CR, LF, CR LF                  Enter (13), the LF of a CR LF pair is dropped
//   0x7F, 0x08                     Backspace (8)
//   a UTF-8 character              one key, kOtherCharacter: the PC has no key for it, and its
//                                  bytes must not arrive as stray keys
// Mouse reports, in the SGR form and the older X10 one: at a terminal a click or a turn of the
// wheel is a mouse key (keys.hpp; mouse_report.hpp reads the reports); everything else they
// report, and every report in a key script, gives nothing.
// Every other well-formed sequence (CSI, SS3, OSC/PM/APC strings, focus events, paste
// markers) is consumed whole and gives nothing; of them, the answers to the session's query
// of the keyboard protocol (ESC [ ? flags u, ESC [ ? ... c) are noted (first_answer()).
// Any other byte is its own code.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// A key code of the PC keyboard: a character code 1..255, or a scan code 1..255 x 256. The
// decoder gives these and, at a terminal, mouse keys.
constexpr bool is_pc_key_code(int code) {
    return (code >= 1 && code <= 0xFF) || (code % 0x100 == 0 && code >= 0x100 && code <= 0xFF00);
}

// What the Escape key on its own does on the screen that waits for the key.
enum class LoneEscape : std::uint8_t {
    // Nothing: an ESC waits the whole kEscapeTimeout for the rest of a sequence split in
    // transit, so that such a sequence is one key there.
    kWaits,
    // It acts (the map, which any key but G leaves): an ESC that nothing follows within
    // kBurstTimeout is the Escape key. A sequence split later than that gives Escape and the
    // rest as keys of their own, which is the price of an Escape that acts at once.
    kActs,
};

// The first answer to the query of the keyboard protocol (CSI ? u, then CSI c): a terminal
// that has the protocol answers the first with its flags, before it answers the second (the
// device attributes) as every terminal does.
enum class QueryAnswer : std::uint8_t { kNone, kKeyboardFlags, kDeviceAttributes };

class KeyDecoder {
  public:
    // Where the bytes come from: a terminal, whose bytes of one key come together, or a key
    // script, whose bytes all come at once.
    enum class Source : std::uint8_t { kScript, kTerminal };

    KeyDecoder() = default;
    explicit KeyDecoder(Source source) : source_(source) {}

    // A terminal writes a key's bytes at once, so they come together even through a
    // multiplexer or a local network with some jitter. A key that follows ESC within this
    // time is Alt with that key (ESC a is Alt-A); one that follows later was typed after the
    // Escape key, and is that key. The second byte of a NUL pair or of a UTF-8 character is
    // awaited as long.
    static constexpr std::chrono::milliseconds kBurstTimeout{50};
    // Over a slow link a key's sequence can arrive in pieces, ESC first. Where Escape alone
    // does nothing (LoneEscape::kWaits: every screen but the map), an ESC waits this long in
    // all for the rest (as long as tmux waits), and a sequence begun later still is one key,
    // never Escape and typed digits.
    static constexpr std::chrono::milliseconds kEscapeTimeout{500};
    // Between two bytes of a begun sequence (ESC [, ESC O, a string): after that without a
    // byte it is broken, and it is dropped whole rather than let its tail arrive as keys.
    static constexpr std::chrono::milliseconds kSequenceTimeout{500};
    static_assert(kBurstTimeout < kEscapeTimeout);

    // Bytes as read from the terminal or a key script, in any split.
    void feed(std::string_view bytes);
    // The next complete key code, if one is decoded.
    std::optional<int> next();
    // Bytes are held that may begin a sequence.
    bool waiting() const;
    // How long to wait for more bytes before calling expire(): kBurstTimeout for an ESC just
    // read, a NUL or the first byte of a UTF-8 character, the rest of kEscapeTimeout for an
    // ESC that has waited that long (none where Escape acts), kSequenceTimeout for a begun
    // sequence; zero while nothing is held. `escape` is what the waiting screen does with
    // Escape, and expire() must be given the same.
    std::chrono::milliseconds wait_time(LoneEscape escape = LoneEscape::kWaits) const;
    // No more bytes came in time. An ESC just read goes on waiting, as an Escape key that any
    // byte now ends (see kBurstTimeout), unless Escape acts; an Escape still alone after that
    // becomes 27, a lone ESC O Alt-O, a held UTF-8 lead byte its own code (or Alt+letter); a
    // NUL or an unfinished sequence is dropped whole, and then nothing is held.
    void expire(LoneEscape escape = LoneEscape::kWaits);
    // Input ended: every wait runs out now, and what is held is decided as expire() does.
    void finish();

    // The first answer to the keyboard protocol's query seen so far.
    QueryAnswer first_answer() const { return first_answer_; }

  private:
    enum class Phase : std::uint8_t {
        kGround,        // nothing held
        kEscape,        // ESC
        kNul,           // NUL, waiting for its scan code
        kCsi,           // ESC [ ...
        kLinuxKey,      // ESC [ [, one letter to come
        kSs3,           // ESC O ...
        kMouse,         // ESC [ M, three bytes of a mouse report to come
        kString,        // OSC, PM or APC: up to BEL or ESC backslash
        kStringEscape,  // an ESC inside a string
        kUtf8,          // a UTF-8 lead byte and some of its continuation bytes
    };

    void step(unsigned char byte);
    void ground(unsigned char byte);
    void after_escape(unsigned char byte);
    void after_nul(unsigned char byte);
    void in_csi(unsigned char byte);
    void in_linux_key(unsigned char byte);
    void in_ss3(unsigned char byte);
    void in_mouse(unsigned char byte);
    void in_string(unsigned char byte);
    void in_string_escape(unsigned char byte);
    void in_utf8(unsigned char byte);

    void begin(Phase phase, unsigned char byte);
    void hold(unsigned char byte);
    void complete_sequence();
    // A complete ESC [ ? ... u or ESC [ ? ... c: an answer to the query, noted; false for any
    // other sequence.
    bool note_answer();
    void lone_escape_o();
    void utf8_bytes_on_their_own();
    void reset();
    // The held bytes cannot go on with `byte`: they are dropped and `byte` starts afresh.
    void restart(unsigned char byte);
    void deliver(int key);
    // The ESC before the held one prefixed no key: it was the Escape key.
    void flush_alt();

    // Longer than any key's sequence; a longer one is still consumed, but gives nothing.
    static constexpr std::size_t kMaxHeld = 16;

    Source source_ = Source::kScript;
    Phase phase_ = Phase::kGround;
    std::string held_;       // the bytes of the sequence or character being collected
    bool overlong_ = false;  // the sequence outgrew kMaxHeld
    int remaining_ = 0;      // mouse report or UTF-8 continuation bytes still to come
    bool after_cr_ = false;  // the last byte was a CR, so an LF now is part of that Enter
    bool late_ = false;      // the ESC that began the held bytes waited past kBurstTimeout
    // An ESC came just before the held ESC: Alt with the key whose sequence follows, or else
    // the Escape key, delivered before anything else.
    bool alt_ = false;
    QueryAnswer first_answer_ = QueryAnswer::kNone;
    std::deque<int> keys_;
};

}  // namespace tessaly
