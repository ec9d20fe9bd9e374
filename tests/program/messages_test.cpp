#include "messages.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(Messages, LoadFailures) {
    EXPECT_EQ(load_error_message({LoadStatus::cannot_open, 0}, "x"),
              "YOU DIDN'T NAME FILE TO EDIT");
    const std::string message = load_error_message({LoadStatus::too_short, 30319}, "short.sav");
    EXPECT_NE(message.find("short.sav"), std::string::npos);
    EXPECT_NE(message.find("30319"), std::string::npos);
    EXPECT_EQ(message.back(), '\n');
}

}  // namespace
}  // namespace tessaly
