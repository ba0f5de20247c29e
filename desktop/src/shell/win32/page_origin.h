#pragma once
// Where the page lives. It is served under one origin of its own, and only a document of that
// origin may call the program.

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

} // namespace playtally::win32
