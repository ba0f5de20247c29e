#pragma once
// The window's page: a web view that shows nothing but the page compiled into the program.
//
// The page is served from memory through the "playtally" URI scheme, each answer carrying the
// content security policy as a response header so that the engine enforces it. The bridge script
// is injected before the page's own script, and its messages arrive through the script message
// handler "playtally". Every navigation away from the page is refused, and so are new windows,
// the context menu and the developer tools.

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace playtally::gtk {

// The address of the page a new window loads.
std::string pageStartUri();

// Whether a navigation to uri stays on the embedded page.
bool isPageUri(std::string_view uri);

struct PageHooks {
    // A message the bridge posted (the text the page passed to postMessage).
    std::function<void(std::string_view text)> onMessage;
    // A navigation or new window that was refused, with its address.
    std::function<void(std::string_view uri)> onNavigationRefused;
};

// A new web view (a floating reference) that has started loading the page; null when WebKitGTK
// cannot be loaded.
WebKitWebView* createPageView(PageHooks hooks);

// Runs script in the page of a view that createPageView made, without waiting for it.
void runInPage(WebKitWebView* view, const std::string& script);

} // namespace playtally::gtk
