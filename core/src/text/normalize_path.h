#pragma once

#include <string>
#include <string_view>

namespace playtally {

// The one form in which paths are compared anywhere in the program: white space trimmed, "/"
// turned into "\", Unicode lower case, every trailing "\" removed. Nothing else changes.
std::string normalizePath(std::string_view path);

} // namespace playtally
