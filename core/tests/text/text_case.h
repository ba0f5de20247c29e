#pragma once
// One row of a table of text conversions: input, expected output, and a name for the test.

#include <string_view>

namespace playtally {

struct TextCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

} // namespace playtally
