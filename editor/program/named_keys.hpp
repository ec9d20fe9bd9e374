#pragma once

// Keys named as tmux names them, for edits written as words rather than as the bytes a
// terminal sends: "Down Enter Enter Tab Tab 42 Enter F10". A word that is a key name gives
// that key; any other word is typed, character by character, exactly as a key script would
// type it.

#include <string>
#include <string_view>
#include <vector>

#include "console/key_source.hpp"

namespace tessaly {

struct NamedKeys {
    std::vector<int> keys;  // key codes, in order
    std::string error;      // empty when every word was understood
};

// The longest text of keys taken: an edit needs a few thousand keys at most, and a file that
// never ends (/dev/zero) must not fill the memory. A file is read to one byte past it.
inline constexpr std::size_t kMaxNamedKeysText = std::size_t{1} << 20;

// The keys of `text`: words separated by blanks (spaces, tabs, line ends). With `comments`,
// a '#' starts a comment that runs to the end of its line. A word that looks like a key name
// (an upper-case letter and more) but names no key is an error, as is a modifier with a
// character that makes no PC key, a text without keys, and one longer than
// kMaxNamedKeysText.
NamedKeys parse_named_keys(std::string_view text, bool comments);

// Named keys played to the screens as a key script plays its keys: Ctrl-C interrupts, Ctrl-L
// reaches no screen, and after the last key the input has ended.
class NamedKeySource : public KeySource {
  public:
    explicit NamedKeySource(std::vector<int> keys) : keys_(std::move(keys)) {}
    int next_key(const VirtualScreen& frame) override;

  private:
    std::vector<int> keys_;
    std::size_t next_ = 0;
};

}  // namespace tessaly
