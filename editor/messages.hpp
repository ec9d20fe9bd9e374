#pragma once

// What tessaly says on standard error, in one place: the model reports what happened, the
// program words it.

#include <string>

#include "model/savegame.hpp"

namespace tessaly {

// The message for a failed load.
std::string load_error_message(const LoadResult& r, const std::string& file);

// The message for a terminal that cannot show a full screen, given as "TERM=..." or
// "TERM not set".
std::string no_full_screen_message(const std::string& term);

// The messages for an edit that ended without F10.
std::string interrupted_message(const std::string& file);
std::string keys_ended_message(const std::string& file);
std::string stopped_by_signal_message(const std::string& file);

// The message for a failed write of standard output (the texts of a key script).
std::string stdout_failed_message(const std::string& reason);

// The message for a signal that came during a save that succeeded; it ends the program now.
std::string saved_then_stopped_message(const std::string& file);

// The message for a write-back that failed.
std::string not_saved_message(const std::string& file, const std::string& reason);

}  // namespace tessaly
