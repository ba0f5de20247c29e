#pragma once
// What the tracker and its window process tell each other besides the page's own messages (see
// shell/page_messages.h): {"window": "show"} and {"window": "close"} go to the window process,
// {"window": "closed"} comes back when its window is gone, just before the process ends.

#include <optional>
#include <string>
#include <string_view>

namespace playtally::gtk {

enum class WindowMessage {
    show,   // make the window (once) and bring it to the front
    close,  // destroy the window; its process then ends
    closed, // the window was closed
};

std::string windowMessageText(WindowMessage message);

// The window message in text; none for any other text (a page message).
std::optional<WindowMessage> parseWindowMessage(std::string_view text);

} // namespace playtally::gtk
