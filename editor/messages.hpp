#pragma once

// What tessaly says on standard error, in one place: the model reports what happened, the
// program words it.

#include <string>

#include "model/savegame.hpp"

namespace tessaly {

// The message for a failed load.
std::string load_error_message(const LoadResult& r, const std::string& file);

// The messages for an edit that ended without F10.
std::string interrupted_message(const std::string& file);
std::string keys_ended_message(const std::string& file);
std::string stopped_by_signal_message(const std::string& file);

// The message for a write-back that failed.
std::string not_saved_message(const std::string& file, const std::string& reason);

}  // namespace tessaly
