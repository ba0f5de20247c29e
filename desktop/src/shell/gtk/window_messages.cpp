#include "shell/gtk/window_messages.h"

#include "text/json_depth.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace playtally::gtk {
namespace {

constexpr std::array<std::pair<WindowMessage, std::string_view>, 3> kNames{{
    {WindowMessage::show, "show"},
    {WindowMessage::close, "close"},
    {WindowMessage::closed, "closed"},
}};

} // namespace

std::string windowMessageText(WindowMessage message) {
    for (const auto& [kind, name] : kNames) {
        if (kind == message) {
            return nlohmann::json{{"window", name}}.dump();
        }
    }
    return {};
}

std::optional<WindowMessage> parseWindowMessage(std::string_view text) {
    // Every message from the window's process is read here first, the page's included.
    const auto json = parseWithinDepth<nlohmann::json>(text);
    if (!json.is_object() || json.size() != 1 || !json.contains("window") ||
        !json["window"].is_string()) {
        return std::nullopt;
    }
    const auto& name = json["window"].get_ref<const std::string&>();
    for (const auto& [kind, known] : kNames) {
        if (name == known) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace playtally::gtk
