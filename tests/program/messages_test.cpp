#include "program/messages.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

LoadResult failed(LoadStatus status, std::size_t size, std::string reason = "") {
    LoadResult r;
    r.status = status;
    r.size = size;
    r.reason = std::move(reason);
    return r;
}

TEST(Messages, LoadFailures) {
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0), ""),
              "YOU DIDN'T NAME FILE TO EDIT\n");
    EXPECT_EQ(load_error_message(failed(LoadStatus::cannot_open, 0, "Permission denied"), "a b"),
              "YOU DIDN'T NAME FILE TO EDIT\ntessaly: 'a b': Permission denied\n");
    const std::string message =
        load_error_message(failed(LoadStatus::too_short, 30319), "short.sav");
    EXPECT_NE(message.find("short.sav"), std::string::npos);
    EXPECT_NE(message.find("30319"), std::string::npos);
    EXPECT_EQ(message.back(), '\n');
}

// The civ screen's notes start in column 8 and must end on the row: a long reason gives way to
// the system's own words, its last part.
TEST(Messages, ScreenNotesFitTheirRow) {
    EXPECT_EQ(not_saved_note("cannot open it for writing: Permission denied"),
              "** CHANGES NOT SAVED: cannot open it for writing: Permission denied **");
    EXPECT_EQ(not_saved_note("writing the new copy failed: No space left on device"),
              "** CHANGES NOT SAVED: No space left on device **");
    EXPECT_LE(not_saved_note(std::string(200, 'x')).size(), 73u);
    EXPECT_LE(std::string(kChangedOnDiskNote).size(), 73u);
    EXPECT_EQ(read_only_notice("Read-only file system"),
              "READ-ONLY: F10 CANNOT SAVE (Read-only file system)");
}

}  // namespace
}  // namespace tessaly
