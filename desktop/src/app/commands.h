#pragma once
// The eight commands the window's page may call. Arguments arrive as one JSON object; a missing
// or mistyped argument is refused with an error text before the command runs.

#include "app/shared.h"

#include <string_view>
#include <vector>

namespace playtally {

// Answers through `reply`: at once for the commands that never wait for the tracker; the others
// ("bind_program", "unbind_program", "disconnect", "search_games") run off the event-loop
// thread and answer from there.
void handleCommand(Shared& shared, std::string_view name, std::string_view argsJson, ReplyFn reply);

// The names of the commands `handleCommand` answers, in no particular order.
std::vector<std::string_view> commandNames();

inline constexpr std::string_view kPickProgramAndGame = "Pick a program and a game.";
// The answer to a search that a newer one replaced before it ran; the page shows only the newest.
inline constexpr std::string_view kSearchReplaced = "A newer search took this one's place.";
// The answer to a command still waiting when the program ends.
inline constexpr std::string_view kClosing = "Playtally is closing.";
// The answer to a command whose work failed inside the program (it threw).
inline constexpr std::string_view kCommandFailed = "Something went wrong. Please try again.";

} // namespace playtally
