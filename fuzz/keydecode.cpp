// Feeds arbitrary bytes to the key decoder in pieces the input chooses, with timeouts where it
// says, as a terminal's and as a key script's, and checks that every key is a PC key code or,
// from a terminal only, a mouse key of a cell, that no byte yields more than one key and no
// mouse key comes from fewer than six bytes, that after a timeout at most a lone ESC is held,
// for the rest of the escape time, that nothing is held after a second one, and that without
// timeouts the pieces never change the keys. The two sources give the same keys but for the
// terminal's mouse keys, and where an ESC comes just before Enter, Backspace or Tab: there the
// terminal may give fewer.
//
// The input is a run of records: a control byte, then as many bytes of terminal input as its
// low four bits say. Bit 4 of the control byte lets the timeout pass after the piece, bit 5
// (with bit 4) the next one as well; with bit 6 the timeout is that of a screen where Escape
// acts, after which nothing is held.

#include "console/keydecode.hpp"
#include "console/keys.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr auto kLateEscapeWait =
    tessaly::KeyDecoder::kEscapeTimeout - tessaly::KeyDecoder::kBurstTimeout;

void check(bool ok) {
    if (!ok) std::abort();
}

void take_keys(tessaly::KeyDecoder& decoder, tessaly::KeyDecoder::Source source,
               std::vector<int>& keys) {
    while (const std::optional<int> key = decoder.next()) {
        const bool mouse = tessaly::mouse_event(*key).has_value();
        check(tessaly::is_pc_key_code(*key) ||
              (mouse && source == tessaly::KeyDecoder::Source::kTerminal));
        keys.push_back(*key);
    }
}

// The shortest mouse report: ESC [ M and three bytes.
constexpr std::size_t kShortestReport = 6;

std::vector<int> without_mouse_keys(const std::vector<int>& keys) {
    std::vector<int> kept;
    for (const int key : keys) {
        if (!tessaly::is_mouse_key(key)) kept.push_back(key);
    }
    return kept;
}

// No more keys than bytes, each mouse key counting for a report's bytes.
bool few_enough(const std::vector<int>& keys, std::size_t bytes) {
    std::size_t used = 0;
    for (const int key : keys) used += tessaly::is_mouse_key(key) ? kShortestReport : 1;
    return used <= bytes;
}

void check_wait(const tessaly::KeyDecoder& decoder) {
    const auto wait = decoder.wait_time();
    if (decoder.waiting()) {
        check(wait == tessaly::KeyDecoder::kBurstTimeout || wait == kLateEscapeWait ||
              wait == tessaly::KeyDecoder::kSequenceTimeout);
    } else {
        check(wait.count() == 0);
    }
}

// ESC right before a byte that a terminal sends with it for Alt with Enter, Backspace or Tab.
bool has_alt_control(std::string_view stream) {
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        const char next = stream[i + 1];
        if (stream[i] == '\x1b' &&
            (next == '\r' || next == '\x7f' || next == '\b' || next == '\t')) {
            return true;
        }
    }
    return false;
}

// The keys of the whole stream from `source`, after the checks on the input's pieces.
std::vector<int> check_pieces(std::string_view input, tessaly::KeyDecoder::Source source,
                              std::string& stream) {
    tessaly::KeyDecoder timed(source);  // with the timeouts the input asks for
    tessaly::KeyDecoder split(source);  // the same pieces, no timeouts
    std::vector<int> timed_keys;
    std::vector<int> split_keys;
    stream.clear();

    std::size_t at = 0;
    while (at < input.size()) {
        const auto control = static_cast<unsigned char>(input[at++]);
        const std::string_view piece = input.substr(at, control & 0x0F);
        at += piece.size();
        stream.append(piece);

        timed.feed(piece);
        split.feed(piece);
        check_wait(timed);
        if ((control & 0x50) == 0x50) {
            timed.expire(tessaly::LoneEscape::kActs);
            check(!timed.waiting());
        } else if ((control & 0x10) != 0 && timed.waiting()) {
            const bool first_wait = timed.wait_time() != kLateEscapeWait;
            timed.expire();
            if (timed.waiting()) {
                check(first_wait && timed.wait_time() == kLateEscapeWait);
                if ((control & 0x20) != 0) {
                    timed.expire();
                    check(!timed.waiting());
                }
            }
        }
        take_keys(timed, source, timed_keys);
        take_keys(split, source, split_keys);
    }
    timed.finish();
    split.finish();
    check(!timed.waiting() && !split.waiting());
    take_keys(timed, source, timed_keys);
    take_keys(split, source, split_keys);

    tessaly::KeyDecoder whole(source);
    whole.feed(stream);
    whole.finish();
    std::vector<int> whole_keys;
    take_keys(whole, source, whole_keys);

    check(split_keys == whole_keys);
    check(few_enough(timed_keys, stream.size()) && few_enough(whole_keys, stream.size()));
    return whole_keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string stream;
    const std::vector<int> script =
        check_pieces(input, tessaly::KeyDecoder::Source::kScript, stream);
    const std::vector<int> terminal =
        check_pieces(input, tessaly::KeyDecoder::Source::kTerminal, stream);
    const std::vector<int> terminal_keys = without_mouse_keys(terminal);
    check(terminal_keys.size() <= script.size());
    if (!has_alt_control(stream)) check(terminal_keys == script);
    return 0;
}
