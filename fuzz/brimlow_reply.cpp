// Any reply line of up to 255 bytes ends in one of three ways: a ball count
// 0..9, "Redo from start", or an error report of the numeral's kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patcher/ball_count.hpp"
#include "patcher/line_input.hpp"
#include "patcher/reply_item.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool is_report(const std::string& text, std::string_view message) {
    const std::string expected_start =
        "\r\n" + std::string(message) + " in module brimlow  at address 000";
    return text.starts_with(expected_start) && text.ends_with("\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > brimlow::kMaxReplyLength) size = brimlow::kMaxReplyLength;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    const auto item = brimlow::take_reply_item(reply);
    if (!item) return 0;  // "Redo from start"
    require(item->size() <= reply.size());

    const brimlow::CountResult result = brimlow::ball_count_of(*item);
    if (!result.failure) {
        require(result.count <= 9);
        return 0;
    }
    const brimlow::Failure& failure = *result.failure;
    require(result.count == 0);
    require(failure.fault == brimlow::Fault::kOverflow ||
            failure.fault == brimlow::Fault::kTypeMismatch);
    require(failure.step == brimlow::Step::kReadNumeral || failure.step == brimlow::Step::kFloor);
    require(is_report(brimlow::error_report(failure), brimlow::fault_message(failure.fault)));
    return 0;
}
