#include "messages.hpp"

namespace tessaly {

std::string load_error_message(const LoadResult& r, const std::string& file) {
    switch (r.status) {
        case LoadStatus::ok:
            return {};
        case LoadStatus::cannot_open:
            return "YOU DIDN'T NAME FILE TO EDIT";
        case LoadStatus::too_short:
            return "tessaly: " + file + " is " + std::to_string(r.size) +
                   " bytes long, too short for a saved game (at least " +
                   std::to_string(kMinFileSize) + " bytes); nothing was changed\n";
    }
    return {};
}

std::string no_full_screen_message(const std::string& term) {
    return "tessaly: this terminal (" + term +
           ") cannot show a full screen; a key script on standard input edits without one\n";
}

std::string interrupted_message(const std::string& file) {
    return "tessaly: interrupted; " + file + " was left unchanged\n";
}

std::string keys_ended_message(const std::string& file) {
    return "tessaly: the keys ended before F10; " + file + " was left unchanged\n";
}

std::string stopped_by_signal_message(const std::string& file) {
    return "tessaly: stopped by a signal; " + file + " was left unchanged\n";
}

std::string stdout_failed_message(const std::string& reason) {
    return "tessaly: cannot write to standard output: " + reason + "\n";
}

std::string saved_then_stopped_message(const std::string& file) {
    return "tessaly: " + file + " was saved; a signal that came during the save ends the program\n";
}

std::string not_saved_message(const std::string& file, const std::string& reason) {
    return "tessaly: changes NOT saved to " + file + ": " + reason + "\n";
}

}  // namespace tessaly
