#pragma once
// The engine answers later: completions and events reach the host through the message loop of
// the thread that asked, never from inside the call that asked.

#include <functional>

namespace webview2_stand_in {

// Runs fn on the calling thread once its message loop gets to it.
void later(std::move_only_function<void()> fn);

} // namespace webview2_stand_in
