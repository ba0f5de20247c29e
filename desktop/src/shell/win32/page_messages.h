#pragma once
// What travels between the page and the program, and where the page lives. The page posts
// {id, command, args} as a JSON text; the program answers {id, result} or {id, error} and sends
// events as {event, payload}. The page is served under one origin of its own, and only a
// document of that origin may call the program.

#include "shell/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace playtally::win32 {

// ".invalid" is reserved and never resolves, so no request for this origin can leave the PC;
// every one of them is answered from the page files compiled into the program.
inline constexpr std::string_view kPageOrigin = "https://app.playtally.invalid";

// The URL a new window navigates to.
std::string startPageUrl();

// The path of a URL of the page's origin ("/app.js"; "/" for the bare origin), without its
// query or fragment. None for a URL of any other origin, whatever it starts with.
std::optional<std::string> pagePath(std::string_view url);

struct PageCall {
    std::int64_t id = 0;
    std::string command;
    std::string argsJson; // "{}" when the page sent no arguments
};

// None when the text is not a call: not JSON, no integer id, no command text.
std::optional<PageCall> parsePageCall(std::string_view message);

// The answer to call `id`. A reply whose body is not JSON goes to the page as an error, so that
// the page's promise settles either way.
std::string replyMessage(std::int64_t id, const CommandReply& reply);

// None when the payload is not JSON.
std::optional<std::string> eventMessage(std::string_view name, std::string_view payloadJson);

} // namespace playtally::win32
