#include "api/strict_json.h"

#include <set>

namespace playtally {

using nlohmann::json;

namespace {
// Far deeper than any answer of the service nests (four levels).
constexpr int kMaxAnswerDepth = 64;
} // namespace

std::optional<json> parseStrictJson(std::string_view text) {
    // nlohmann keeps the last of two equal keys without a word; the parser callback sees every
    // key as it is read, so each open object gets the set of keys seen so far.
    // Depth is bounded too, so an answer of a million nested brackets is refused before it is
    // built rather than after.
    std::vector<std::set<std::string>> openObjects;
    bool duplicate = false;
    bool tooDeep = false;
    const json::parser_callback_t watchKeys = [&](int depth, json::parse_event_t event,
                                                  json& parsed) {
        switch (event) {
        case json::parse_event_t::array_start:
            if (depth >= kMaxAnswerDepth) {
                tooDeep = true;
                return false;
            }
            break;
        case json::parse_event_t::object_start:
            if (depth >= kMaxAnswerDepth) {
                tooDeep = true;
                return false;
            }
            openObjects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!openObjects.empty()) {
                openObjects.pop_back();
            }
            break;
        case json::parse_event_t::key:
            if (!openObjects.empty() &&
                !openObjects.back().insert(parsed.get<std::string>()).second) {
                duplicate = true;
            }
            break;
        default:
            break;
        }
        return true;
    };
    try {
        json document = json::parse(text.begin(), text.end(), watchKeys, false);
        if (document.is_discarded() || duplicate || tooDeep) {
            return std::nullopt;
        }
        return document;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RecordReader::RecordReader(const json& value) : value_(value), ok_(value.is_object()) {}

const json* RecordReader::member(std::string_view key, bool required) {
    if (!ok_) {
        return nullptr;
    }
    const auto found = value_.find(key);
    if (found == value_.end()) {
        if (required) {
            fail();
        }
        return nullptr;
    }
    return &*found;
}

std::string RecordReader::string(std::string_view key) {
    const json* m = member(key, true);
    if (m == nullptr) {
        return {};
    }
    if (!m->is_string()) {
        fail();
        return {};
    }
    return m->get<std::string>();
}

std::optional<std::string> RecordReader::optionalString(std::string_view key) {
    const json* m = member(key, false);
    if (m == nullptr || m->is_null()) {
        return std::nullopt;
    }
    if (!m->is_string()) {
        fail();
        return std::nullopt;
    }
    return m->get<std::string>();
}

bool RecordReader::boolean(std::string_view key, bool whenAbsent) {
    const json* m = member(key, false);
    if (m == nullptr) {
        return whenAbsent;
    }
    if (!m->is_boolean()) {
        fail();
        return whenAbsent;
    }
    return m->get<bool>();
}

std::uint64_t RecordReader::unsignedInt(std::string_view key, std::uint64_t max) {
    const json* m = member(key, true);
    if (m == nullptr) {
        return 0;
    }
    // Negative integers parse as number_integer, fractions and exponents as number_float.
    if (!m->is_number_unsigned() || m->get<std::uint64_t>() > max) {
        fail();
        return 0;
    }
    return m->get<std::uint64_t>();
}

std::optional<std::int64_t> RecordReader::optionalSignedInt(std::string_view key) {
    const json* m = member(key, false);
    if (m == nullptr || m->is_null()) {
        return std::nullopt;
    }
    if (!m->is_number_integer() ||
        (m->is_number_unsigned() && m->get<std::uint64_t>() > INT64_MAX)) {
        fail();
        return std::nullopt;
    }
    return m->get<std::int64_t>();
}

std::vector<std::string> RecordReader::stringList(std::string_view key) {
    std::vector<std::string> items;
    for (const json& element : array(key)) {
        if (!element.is_string()) {
            fail();
            return {};
        }
        items.push_back(element.get<std::string>());
    }
    return items;
}

const json& RecordReader::array(std::string_view key) {
    static const json empty = json::array();
    const json* m = member(key, true);
    if (m == nullptr) {
        return empty;
    }
    if (!m->is_array()) {
        fail();
        return empty;
    }
    return *m;
}

} // namespace playtally
