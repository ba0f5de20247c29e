#pragma once
// Reading the service's answers with the same strictness as the state file: a key twice in one
// object, a fraction where an integer belongs or a number out of range makes the whole answer
// unreadable. Keys a record does not declare are skipped.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

// The document, or nothing when it is not one well-formed JSON value (trailing bytes, invalid
// UTF-8 and duplicate keys included).
std::optional<nlohmann::json> parseStrictJson(std::string_view text);

// Reads the members of one JSON object. Every accessor returns a neutral value once something
// was missing or malformed, and `ok()` then reports false for the whole record.
class RecordReader {
public:
    explicit RecordReader(const nlohmann::json& value);

    std::string string(std::string_view key);
    std::optional<std::string> optionalString(std::string_view key); // absent or null: none
    bool boolean(std::string_view key, bool whenAbsent);             // null is not accepted
    std::uint64_t unsignedInt(std::string_view key, std::uint64_t max = UINT64_MAX);
    std::optional<std::int64_t> optionalSignedInt(std::string_view key); // absent or null: none
    std::vector<std::string> stringList(std::string_view key);
    const nlohmann::json& array(std::string_view key); // an empty array after a failure

    bool ok() const { return ok_; }

private:
    const nlohmann::json* member(std::string_view key, bool required);
    void fail() { ok_ = false; }

    const nlohmann::json& value_;
    bool ok_;
};

// Decodes every element of a JSON array with `decode`; nothing when any element fails.
template <class T, class Decode>
std::optional<std::vector<T>> decodeList(const nlohmann::json& array, Decode decode) {
    std::vector<T> items;
    items.reserve(array.size());
    for (const auto& element : array) {
        std::optional<T> item = decode(element);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace playtally
