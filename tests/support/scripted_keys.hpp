#pragma once

// Keys for the screens without a terminal, for the tests, the fuzzer and the benchmark: a
// list of key codes played in order, as a key script gives them. Each wait for a key can
// keep the screen as it stood then (what a person would have seen), or hand it to a hook;
// when the list is used up, `more` may go on giving keys, else InputEnded is thrown, as
// when a key script ends.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_source.hpp"
#include "console/screen.hpp"

namespace testing_support {

class ScriptedKeys : public tessaly::KeySource {
  public:
    ScriptedKeys() = default;
    ScriptedKeys(std::initializer_list<int> keys) : keys_(keys) {}
    explicit ScriptedKeys(std::vector<int> keys) : keys_(std::move(keys)) {}

    // The keys still to come are replaced, and the count of used keys starts again.
    void set(std::vector<int> keys) {
        keys_ = std::move(keys);
        next_ = 0;
    }
    void add(int key) { keys_.push_back(key); }
    // Each character of `text` as one key.
    void type(std::string_view text) {
        for (const char c : text) keys_.push_back(static_cast<unsigned char>(c));
    }

    int next_key(const tessaly::VirtualScreen& frame) override {
        if (record) frames.push_back(frame);
        if (on_wait) on_wait(frame);
        if (next_ < keys_.size()) return keys_[next_++];
        if (more) {
            if (const std::optional<int> key = more()) return *key;
        }
        throw tessaly::InputEnded();
    }

    std::size_t used() const { return next_; }
    std::size_t left() const { return keys_.size() - next_; }

    // Keep the screen at every wait, the last one (where the keys ran out) included:
    // frames[k] is what the screen showed when key k was asked for.
    bool record = false;
    std::vector<tessaly::VirtualScreen> frames;
    // Called at every wait with the screen as it stands.
    std::function<void(const tessaly::VirtualScreen&)> on_wait;
    // Keys after the list; no key ends the run.
    std::function<std::optional<int>()> more;

  private:
    std::vector<int> keys_;
    std::size_t next_ = 0;
};

}  // namespace testing_support
