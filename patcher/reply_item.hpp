#pragma once

// The one text item taken from a reply line.

#include <optional>
#include <string>
#include <string_view>

namespace brimlow {

// The item of `reply`: the text between double quotes, or the text up to the
// first comma without its trailing spaces. Nothing when more than one item was
// typed (a comma, or text after the closing quote): the reply is asked again.
std::optional<std::string> take_reply_item(std::string_view reply);

}  // namespace brimlow
