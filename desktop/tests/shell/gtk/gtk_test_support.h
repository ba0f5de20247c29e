#pragma once
// Helpers for tests that drive the GTK shell on a real (virtual) display.

#include <chrono>
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace playtally::gtk::test_support {

// A limit that only stops a broken test from hanging; nothing is timed against it.
inline constexpr std::chrono::seconds kPatience{20};

// Runs the default main context until done() holds or patience runs out; false on the latter.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience);

// Runs body as the body of an async JS function in the page's own world and returns the JSON
// text of its result ("undefined" when it has none), or "exception: <message>".
std::string runPageScript(WebKitWebView* view, const std::string& body);

// The text content of the element with this id ("<missing>" when there is none).
std::string pageText(WebKitWebView* view, const std::string& elementId);

// Status snapshots as the app sends them: paired and idle, and playing one game.
std::string idleStatusJson();
std::string playingStatusJson(const std::string& title);

// A GApplication id of its own for each call, so that tests never meet a running program.
std::string uniqueApplicationId();

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace playtally::gtk::test_support
