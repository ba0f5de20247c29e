// Feeds arbitrary messages from the window to the tracker as the Linux shell reads them: first as
// a window message, then as a page call, whose command runs against the whole app on fakes (an
// in-memory state file, credential store and process list, and a service that answers as the
// real one does). The first byte picks the form: a command of the app with the rest as its
// arguments, or the rest as the whole message. Besides crashes and sanitizer findings it checks
// what the page relies on: every call gets exactly one answer, that answer is a message the page
// can read, and no call's arguments reach a command nested deeper than the limit.

#include "app/app_harness.h"
#include "app/commands.h"
#include "shell/gtk/window_messages.h"
#include "shell/page_messages.h"
#include "text/json_depth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace playtally;

void require(bool promise) {
    if (!promise) {
        std::abort();
    }
}

// The message the page's bridge would send for the call, or the text as it came.
std::string messageFrom(std::uint8_t form, std::string_view rest) {
    const std::vector<std::string_view> names = commandNames();
    if (form >= names.size()) {
        return std::string(rest);
    }
    return R"({"id":7,"command":")" + std::string(names[form]) + R"(","args":)" +
           std::string(rest) + "}";
}

// A reply as the page reads it: an object with the call's id and a result or an error text.
void requireReadable(std::int64_t id, const CommandReply& reply) {
    const auto message = nlohmann::json::parse(replyMessage(id, reply), nullptr, false);
    require(message.is_object() && message.value("id", std::int64_t{0}) == id);
    require(message.contains("result") != message.contains("error"));
    require(!message.contains("error") || message["error"].is_string());
}

} // namespace

// libFuzzer calls the entry point by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string message = messageFrom(
        data[0] & 0x0f, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (gtk::parseWindowMessage(message) == gtk::WindowMessage::closed) {
        return 0; // the window's own word, not a call
    }
    const std::optional<PageCall> call = parsePageCall(message);
    if (!call) {
        return 0;
    }
    require(!parseWithinDepth<nlohmann::json>(call->argsJson).is_discarded());

    test_support::AppHarness app;
    if ((data[0] & 0x10) != 0) {
        app.pair();
    }
    require(app.start());
    std::vector<CommandReply> replies;
    handleCommand(app.shared(), call->command, call->argsJson,
                  [&replies](CommandReply reply) { replies.push_back(std::move(reply)); });
    require(replies.size() == 1);
    requireReadable(call->id, replies.front());
    return 0;
}
