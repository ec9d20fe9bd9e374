#pragma once

// A key source that plays back a fixed list of key codes: for tests, the fuzzer and the
// benchmark. When the list runs out it throws InputEnded, as a key script that ends does.

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"

namespace tessaly {

class ScriptKeys : public KeySource {
  public:
    ScriptKeys() = default;
    ScriptKeys(std::initializer_list<int> keys) : keys_(keys) {}
    explicit ScriptKeys(std::vector<int> keys) : keys_(std::move(keys)) {}

    void add(int key) { keys_.push_back(key); }
    // Each character of `text` as one key.
    void type(const char* text) {
        for (; *text != '\0'; ++text) keys_.push_back(static_cast<unsigned char>(*text));
    }

    int next_key(const VirtualScreen&) override {
        if (next_ >= keys_.size()) throw InputEnded();
        return keys_[next_++];
    }

    std::size_t used() const { return next_; }
    std::size_t left() const { return keys_.size() - next_; }

  private:
    std::vector<int> keys_;
    std::size_t next_ = 0;
};

}  // namespace tessaly
