#pragma once
// The engine answers later: completions and events reach the host through the message loop of
// the thread that asked, never from inside the call that asked.

#include <functional>

namespace webview2_stand_in {

// Runs fn on the calling thread once its message loop gets to it.
void later(std::move_only_function<void()> fn);

// How many of those are still waiting for the loop.
long queuedTasks();

// The library is being let go on this thread: its window goes, and with it what it still had
// queued, so that no message reaches code that is no longer there.
void closeRunner();

} // namespace webview2_stand_in
