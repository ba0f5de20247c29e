#pragma once
// The window process's end of the connection to the tracker: the GTK window with the page, made
// when the tracker asks for it. The page's calls go up as they are; replies and events come down
// and are handed to the page. The window's end, by the user closing it or the tracker asking,
// ends the connection, and so does the tracker's end of it closing: the window never outlives
// the tracker's interest in it.
//
// Event-loop thread only.

#include "shell/gtk/frame_channel.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string_view>

// WebKitGTK's headers are needed only where its functions are called (see webkit_library.h).
// The struct's name is WebKitGTK's own.
using WebKitWebView = struct _WebKitWebView; // NOLINT(bugprone-reserved-identifier)

namespace playtally::gtk {

class WindowSide {
public:
    struct Hooks {
        // Told about every navigation or new window the page was refused.
        std::function<void(std::string_view uri)> onNavigationRefused;
        // The window is gone and what was queued for the tracker has gone out, "closed"
        // included, unless the connection ended first; called once. The side may be destroyed
        // in it.
        std::function<void()> onEnded;
    };

    WindowSide(UniqueFd socket, Hooks hooks);
    ~WindowSide();
    WindowSide(const WindowSide&) = delete;
    WindowSide& operator=(const WindowSide&) = delete;

    // The window and its page while they exist.
    GtkWindow* window() const;
    WebKitWebView* pageView() const;

private:
    void received(const std::string& message);
    void show();
    bool createWindow();
    void windowDestroyed();
    void end();

    static void onWindowDestroyed(GtkWidget* window, gpointer self);

    const Hooks hooks_;
    std::unique_ptr<FrameChannel> channel_;
    GtkWidget* window_ = nullptr; // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view_ = nullptr;
    bool ended_ = false;
    // Page messages hold a weak reference and find it empty once the side is gone.
    std::shared_ptr<WindowSide*> alive_ = std::make_shared<WindowSide*>(this);
};

} // namespace playtally::gtk
