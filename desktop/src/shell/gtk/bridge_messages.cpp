#include "shell/gtk/bridge_messages.h"

#include "text/compact_json.h"

#include <nlohmann/json.hpp>

namespace playtally::gtk {

std::string deliveryScript(std::string_view message) {
    using Json = nlohmann::json;
    // A JSON string is a valid JS string literal (U+2028 and U+2029 included, since ES2019).
    // Invalid UTF-8 is replaced rather than thrown on. Before the bridge exists (a page still
    // loading) the message is dropped quietly.
    return "typeof window.playtallyDeliver === \"function\" && window.playtallyDeliver(" +
           compactJson(Json(std::string(message))) + ");";
}

} // namespace playtally::gtk
