/*
 * Joins the file name and, where there is one, a size or a reason into finished text and returns
 * it, printing nothing itself.
 */
#include "messages.hpp"

namespace tessaly {

std::string load_error_message(const LoadResult& r, const std::string& file) {
    switch (r.status) {
        case LoadStatus::ok:
            return {};
        case LoadStatus::cannot_open:
            // Unlike the text for too_short, this one carries neither the file name nor a closing
            // newline.
            return "YOU DIDN'T NAME FILE TO EDIT";
        case LoadStatus::too_short:
            return "tessaly: " + file + " is " + std::to_string(r.size) +
                   " bytes long, too short for a saved game (at least " +
                   std::to_string(kMinFileSize) + " bytes); nothing was changed\n";
    }
    // A status that matches no case above ends here and gives the same empty text as ok.
    return {};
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

std::string not_saved_message(const std::string& file, const std::string& reason) {
    return "tessaly: changes NOT saved to " + file + ": " + reason + "\n";
}

}  // namespace tessaly
