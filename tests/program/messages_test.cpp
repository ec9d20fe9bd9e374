#include "messages.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

LoadResult failed(LoadStatus status, std::size_t size) {
    LoadResult r;
    r.status = status;
    r.size = size;
    return r;
}

TEST(Messages, LoadFailures) {
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0), "x"),
              "YOU DIDN'T NAME FILE TO EDIT");
    const std::string message =
        load_error_message(failed(LoadStatus::too_short, 30319), "short.sav");
    EXPECT_NE(message.find("short.sav"), std::string::npos);
    EXPECT_NE(message.find("30319"), std::string::npos);
    EXPECT_EQ(message.back(), '\n');
}

}  // namespace
}  // namespace tessaly
