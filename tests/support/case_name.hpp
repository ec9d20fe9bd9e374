#pragma once

// Parameterised tests are named from their case's own `name` field, so that the test list
// reads as the table of cases does: INSTANTIATE_TEST_SUITE_P(..., testing_support::CaseName()).
// A case type also wants a PrintTo that prints its name, or GoogleTest lists its bytes.

#include <string>
#include <string_view>

namespace testing_support {

// `text` as a test name: letters and digits kept, every run of anything else one underscore.
inline std::string test_identifier(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            out += c;
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "unnamed" : out;
}

struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return test_identifier(info.param.name);
    }
};

}  // namespace testing_support
