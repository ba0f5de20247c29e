#pragma once
// Reading members of launcher JSON files the same way in every reader: a member is used only when
// it has the expected type, and blank text counts as missing.

#include "text/unicode.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace playtally {

// A string member of `object`, trimmed; nothing when `object` is not an object or the member is
// missing, not a string or blank.
inline std::optional<std::string> trimmedMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text(trimWhiteSpace(it->get_ref<const std::string&>()));
    if (text.empty())
        return std::nullopt;
    return text;
}

// Whether the member is the boolean true (any other value, or none, is not).
inline bool isTrueMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object())
        return false;
    const auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The member `name` of `object`; a null value when either is missing.
inline const nlohmann::json& memberOrNull(const nlohmann::json& object, const char* name) {
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(name);
    return it == object.end() ? none : *it;
}

} // namespace playtally
