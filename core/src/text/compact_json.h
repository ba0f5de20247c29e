#pragma once
// JSON in its compact form, as the program writes it to the service, the page and its files: no
// white space, and bad UTF-8 in a string replaced by U+FFFD instead of throwing, since strings
// reach it from process names and launcher files that no one checked.

#include <string>

namespace playtally {

// Json: nlohmann::json or nlohmann::ordered_json; the caller includes the one it uses.
template <class Json> std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace playtally
