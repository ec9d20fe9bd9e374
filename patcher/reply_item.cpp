/*
 * Cuts one item out of a reply by moving an index past it, then accepts it only when nothing but
 * blanks follows.
 */
#include "patcher/reply_item.hpp"

#include <algorithm>
#include <string_view>

namespace brimlow {
namespace {

bool is_item_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_item_blank(text[i])) ++i;
    return i;
}

}  // namespace

std::optional<std::string> take_reply_item(std::string_view reply) {
    std::size_t i = skip_blanks(reply, 0);
    std::string item;
    if (i < reply.size() && reply[i] == '"') {
        const std::size_t close = reply.find('"', i + 1);
        // With no closing quote the whole rest is the item, commas and trailing spaces included.
        if (close == std::string_view::npos) return std::string(reply.substr(i + 1));
        item = reply.substr(i + 1, close - i - 1);
        i = close + 1;
    } else {
        const std::size_t end = std::min(reply.find(',', i), reply.size());
        item = reply.substr(i, end - i);
        // For an empty item npos + 1 wraps to 0, still a valid position.
        item.erase(item.find_last_not_of(' ') + 1);
        i = end;
    }
    // "5," stops at index 1 of 2, so it is refused.
    if (skip_blanks(reply, i) != reply.size()) return std::nullopt;
    return item;
}

}  // namespace brimlow
