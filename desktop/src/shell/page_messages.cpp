#include "shell/page_messages.h"

#include "shell/shell_rules.h"
#include "text/compact_json.h"
#include "text/json_depth.h"

#include <atomic>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

namespace playtally {
namespace {

using Json = nlohmann::ordered_json;

Json parseOrDiscarded(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

} // namespace

std::optional<PageCall> parsePageCall(std::string_view text) {
    // The page may send anything; its arguments are written out again below.
    const Json message = parseWithinDepth<Json>(text);
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto id = message.find("id");
    const auto command = message.find("command");
    if (id == message.end() || !id->is_number_integer() || command == message.end() ||
        !command->is_string()) {
        return std::nullopt;
    }
    // The bridge counts up from 1; an id past the signed range cannot be one of its.
    if (id->is_number_unsigned() &&
        id->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    PageCall call;
    call.id = id->get<std::int64_t>();
    call.command = command->get<std::string>();
    const auto args = message.find("args");
    call.argsJson = args == message.end() ? "{}" : compactJson(*args);
    return call;
}

std::string replyMessage(std::int64_t id, const CommandReply& reply) {
    Json message = Json::object();
    message["id"] = id;
    if (reply.ok) {
        Json result = parseOrDiscarded(reply.body);
        if (!result.is_discarded()) {
            message["result"] = std::move(result);
            return compactJson(message);
        }
        message["error"] = kBrokenReplyText;
        return compactJson(message);
    }
    message["error"] = reply.body;
    return compactJson(message);
}

std::optional<std::string> eventMessage(std::string_view name, std::string_view payloadJson) {
    Json payload = parseOrDiscarded(payloadJson);
    if (payload.is_discarded()) {
        return std::nullopt;
    }
    Json message = Json::object();
    message["event"] = std::string(name);
    message["payload"] = std::move(payload);
    return compactJson(message);
}

void runCommand(const CommandHandler& handler, std::string_view name, std::string_view argsJson,
                ReplyFn reply) {
    // Shared by every copy of the reply, which the handler may keep and call from any thread.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ReplyFn once = [answered, reply = std::move(reply)](CommandReply answer) {
        if (!answered->exchange(true)) {
            reply(std::move(answer));
        }
    };
    if (handler &&
        runGuarded("the page's command handler", [&] { handler(name, argsJson, once); })) {
        return;
    }
    runGuarded("the reply to the page", [&] { once({false, std::string(kBrokenReplyText)}); });
}

} // namespace playtally
