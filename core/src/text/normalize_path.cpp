#include "text/normalize_path.h"

#include <algorithm>

#include "text/unicode.h"

namespace playtally {

std::string normalizePath(std::string_view path) {
    std::string slashed(trimWhiteSpace(path));
    std::ranges::replace(slashed, '/', '\\');
    std::string lowered = toLowerUnicode(slashed);
    while (!lowered.empty() && lowered.back() == '\\') lowered.pop_back();
    return lowered;
}

} // namespace playtally
