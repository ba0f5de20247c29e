#pragma once
// The app's long-lived threads: detached, each named for what it runs.

#include <functional>
#include <string>

namespace playtally {

// Starts a detached thread running `body`, named `name` where the platform names threads. False
// when no thread could be started.
bool startNamedThread(std::string name, std::function<void()> body);

} // namespace playtally
