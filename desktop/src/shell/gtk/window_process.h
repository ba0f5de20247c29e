#pragma once
// The window in a process of its own. The tracker never loads the web engine: when the window is
// to be shown it starts its own executable again with kWindowProcessArgument and the number of
// the one descriptor that child inherits, its end of a socket pair. Closing the window ends that
// process and gives its memory back; a crash of the engine ends only that process.

#include "platform/linux/unique_fd.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace playtally::gtk {

inline constexpr const char* kWindowProcessArgument = "--window-process";

// A window process as the shell knows it.
struct StartedWindow {
    pid_t process = 0;
    // Ends the process at once, for one that stopped reading what the shell sends it. Does
    // nothing once the process has ended.
    std::function<void()> kill;
};

// Starts the window's end of a connection whose other end stays with the shell; none when it
// could not start.
using WindowStarter = std::function<std::optional<StartedWindow>(UniqueFd windowEnd)>;

// Starts program (empty: this executable) as the window process.
WindowStarter windowProcessStarter(std::string program);

// In main(), before anything else: when the arguments ask for the window process, runs it and
// returns its exit code; none otherwise.
std::optional<int> runWindowProcessIfAsked(int argc, char** argv);

} // namespace playtally::gtk
