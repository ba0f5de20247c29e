#include "text/normalize_path.h"

#include "text/unicode.h"

#include <algorithm>

namespace playtally {

std::string normalizePath(std::string_view path) {
    // Lower case first: no character lowers to a slash or from one.
    std::string lowered = toLowerUnicode(trimWhiteSpace(path));
    std::ranges::replace(lowered, '/', '\\');
    while (!lowered.empty() && lowered.back() == '\\')
        lowered.pop_back();
    return lowered;
}

} // namespace playtally
