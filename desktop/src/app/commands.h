#pragma once
// The eight commands the window's page may call. Arguments arrive as one JSON object; a missing
// or mistyped argument is refused with an error text before the command runs.

#include "app/shared.h"

#include <string_view>
#include <vector>

namespace playtally {

// Answers through `reply`: at once for every command but "search_games", which runs off the
// event-loop thread and answers from there.
void handleCommand(Shared& shared, std::string_view name, std::string_view argsJson, ReplyFn reply);

// The names of the commands `handleCommand` answers, in no particular order.
std::vector<std::string_view> commandNames();

inline constexpr std::string_view kPickProgramAndGame = "Pick a program and a game.";

} // namespace playtally
