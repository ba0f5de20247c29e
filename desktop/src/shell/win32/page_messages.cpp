#include "shell/win32/page_messages.h"

#include "ui/assets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace playtally::win32 {
namespace {

using nlohmann::json;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// A JSON string literal; text that is not UTF-8 has its bad bytes replaced rather than failing.
std::string quoted(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string startPageUrl() {
    return std::string(kPageOrigin) + "/" + std::string(ui::kStartPage);
}

std::optional<std::string> pagePath(std::string_view url) {
    if (!startsWithIgnoringCase(url, kPageOrigin)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kPageOrigin.size());
    // Anything but the end of the origin here ("app.playtally.invalid.example", a port, user
    // information) makes it another origin.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string("/") : std::string(rest);
}

std::optional<PageCall> parsePageCall(std::string_view message) {
    const json call = json::parse(message, nullptr, false);
    if (!call.is_object()) {
        return std::nullopt;
    }
    const auto id = call.find("id");
    const auto command = call.find("command");
    if (id == call.end() || !id->is_number_integer() || command == call.end() ||
        !command->is_string()) {
        return std::nullopt;
    }
    if (id->is_number_unsigned() && id->get<std::uint64_t>() > INT64_MAX) {
        return std::nullopt;
    }
    const auto args = call.find("args");
    return PageCall{id->get<std::int64_t>(), command->get<std::string>(),
                    args == call.end() ? std::string("{}")
                                        : args->dump(-1, ' ', false, json::error_handler_t::replace)};
}

std::string replyMessage(std::int64_t id, const CommandReply& reply) {
    std::string message = "{\"id\":" + std::to_string(id);
    if (reply.ok && json::accept(reply.body)) {
        return message + ",\"result\":" + reply.body + "}";
    }
    const std::string_view error = reply.ok ? "Something went wrong. Please try again."
                                            : std::string_view(reply.body);
    return message + ",\"error\":" + quoted(error) + "}";
}

std::optional<std::string> eventMessage(std::string_view name, std::string_view payloadJson) {
    if (!json::accept(payloadJson)) {
        return std::nullopt;
    }
    return "{\"event\":" + quoted(name) + ",\"payload\":" + std::string(payloadJson) + "}";
}

} // namespace playtally::win32
