#pragma once

// A key source for the console tests: plays a list of key codes and keeps the screen as it
// stood at each wait for a key, which is what a person would have seen.

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"

namespace console_test {

class RecordingKeys : public tessaly::KeySource {
  public:
    RecordingKeys(std::initializer_list<int> keys) : keys_(keys) {}
    explicit RecordingKeys(std::vector<int> keys) : keys_(std::move(keys)) {}

    int next_key(const tessaly::VirtualScreen& frame) override {
        frames_.push_back(frame);
        if (next_ >= keys_.size()) throw tessaly::InputEnded();
        return keys_[next_++];
    }

    // frames()[k] is the screen before the k-th key was read.
    const std::vector<tessaly::VirtualScreen>& frames() const { return frames_; }
    std::size_t left() const { return keys_.size() - next_; }

  private:
    std::vector<int> keys_;
    std::size_t next_ = 0;
    std::vector<tessaly::VirtualScreen> frames_;
};

}  // namespace console_test
