#pragma once
// How the GTK shell hands a message (see shell/page_messages.h) to the page's bridge.

#include <string>
#include <string_view>

namespace playtally::gtk {

// The script that hands message to the page's bridge (window.playtallyDeliver). The message
// travels as a JS string literal that the bridge parses, so no text of the program's can ever
// run as code in the page.
std::string deliveryScript(std::string_view message);

} // namespace playtally::gtk
