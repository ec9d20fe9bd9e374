// Feeds arbitrary bytes to the key decoder in pieces the input chooses, with timeouts where it
// says, and checks that every key is a PC key code, that no byte yields more than one key,
// that after a timeout at most a lone ESC is held, for the rest of the escape time, that
// nothing is held after a second one, and that without timeouts the pieces never change the
// keys.
//
// The input is a run of records: a control byte, then as many bytes of terminal input as its
// low four bits say. Bit 4 of the control byte lets the timeout pass after the piece, bit 5
// (with bit 4) the next one as well.

#include "console/keydecode.hpp"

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

void take_keys(tessaly::KeyDecoder& decoder, std::vector<int>& keys) {
    while (const std::optional<int> key = decoder.next()) {
        check(tessaly::is_pc_key_code(*key));
        keys.push_back(*key);
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    tessaly::KeyDecoder timed;  // with the timeouts the input asks for
    tessaly::KeyDecoder split;  // the same pieces, no timeouts
    std::vector<int> timed_keys;
    std::vector<int> split_keys;
    std::string stream;

    std::size_t at = 0;
    while (at < input.size()) {
        const auto control = static_cast<unsigned char>(input[at++]);
        const std::string_view piece = input.substr(at, control & 0x0F);
        at += piece.size();
        stream.append(piece);

        timed.feed(piece);
        split.feed(piece);
        check_wait(timed);
        if ((control & 0x10) != 0 && timed.waiting()) {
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
        take_keys(timed, timed_keys);
        take_keys(split, split_keys);
    }
    timed.finish();
    split.finish();
    check(!timed.waiting() && !split.waiting());
    take_keys(timed, timed_keys);
    take_keys(split, split_keys);

    tessaly::KeyDecoder whole;
    whole.feed(stream);
    whole.finish();
    std::vector<int> whole_keys;
    take_keys(whole, whole_keys);

    check(split_keys == whole_keys);
    check(timed_keys.size() <= stream.size() && whole_keys.size() <= stream.size());
    return 0;
}
