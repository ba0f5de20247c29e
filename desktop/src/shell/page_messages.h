#pragma once
// The texts that travel between the page's bridge script and the shell, the same for every
// shell and kept apart from the web engines so that they can be tested without one.
//
// Page to shell: {"id": <integer>, "command": <string>, "args": <any JSON value>}.
// Shell to page: {"id": ..., "result": <JSON>} or {"id": ..., "error": <string>} for a call, and
// {"event": <string>, "payload": <JSON>} for an event.

#include "shell/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

struct PageCall {
    std::int64_t id = 0;
    std::string command;
    std::string argsJson; // "{}" when the page sent none
};

// The call in one message of the page, or none when the text is not a well-formed call: not
// JSON, nested deeper than kMaxJsonDepth, no integer id in the signed 64-bit range, or no
// command text.
std::optional<PageCall> parsePageCall(std::string_view text);

// The answer to call id. A result that is not valid JSON becomes an error, so that a faulty
// handler leaves the page with a failed call rather than one that never completes.
std::string replyMessage(std::int64_t id, const CommandReply& reply);

// The event message, or none when the payload is not valid JSON.
std::optional<std::string> eventMessage(std::string_view name, std::string_view payloadJson);

// The text a call fails with when the program sent an answer the page cannot read or the
// handler failed.
inline constexpr std::string_view kBrokenReplyText = "Something went wrong. Please try again.";

using CommandHandler = decltype(ShellHooks::onCommand);

// Hands a call of the page to the app's handler so that it gets exactly one answer: the first
// reply counts and later ones are dropped; a handler that is missing, or throws before it has
// replied, answers kBrokenReplyText. Never throws, so a window's message handler may call it.
void runCommand(const CommandHandler& handler, std::string_view name, std::string_view argsJson,
                ReplyFn reply);

} // namespace playtally
