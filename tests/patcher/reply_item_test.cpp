#include "patcher/reply_item.hpp"

#include <gtest/gtest.h>

namespace brimlow {
namespace {

struct ItemCase {
    std::string reply;
    std::optional<std::string> item;  // nothing: "Redo from start"
};

TEST(ReplyItem, TakesOneItemOrAsksAgain) {
    const ItemCase cases[] = {
        {"", ""},
        {"5", "5"},
        {" \t\n 5  ", "5"},
        {"5\t", "5\t"},  // only spaces are dropped from the end
        {"3,4", std::nullopt},
        {"3,", std::nullopt},
        {",", std::nullopt},
        {"\"3,4\"", "3,4"},
        {"  \"3,4\" \t", "3,4"},
        {"\" 7 \"", " 7 "},
        {"\"3\" 4", std::nullopt},
        {"\"3\",4", std::nullopt},
        {"\"abc, d", "abc, d"},  // no closing quote: to the end of the line
        {"\"\"", ""},
    };
    for (const ItemCase& c : cases) {
        EXPECT_EQ(take_reply_item(c.reply), c.item) << "reply: [" << c.reply << "]";
    }
}

}  // namespace
}  // namespace brimlow
