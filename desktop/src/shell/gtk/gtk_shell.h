#pragma once
// The Linux shell: an AppIndicator tray icon and the GLib main loop as the event loop in the
// tracker's process, and the window, a GTK 3 window drawn by a WebKitGTK page, in a process of
// its own (see window_process.h) that the shell talks to over a socket pair.
//
// Threads: the shell is made, used for GTK work and destroyed on the event-loop thread. Its
// Shell methods may be called from any thread; work for GTK is posted to the loop, in the order
// the calls were made. Posted work that finds the shell gone, or retired, is dropped.

#include "locking/guarded.h"
#include "platform/app_id.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/window_process.h"
#include "shell/shell.h"
#include "shell/shell_rules.h"

#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace playtally::gtk {

class FrameChannel;
class TrayIcon;

struct GtkShellOptions {
    // The GApplication id that makes one instance of the program: the D-Bus name it owns.
    std::string applicationId = std::string(kAppId);
    // Where the tray icon's image and, without a session bus, the instance lock live. Empty: the
    // user's runtime folder ($XDG_RUNTIME_DIR).
    std::string runtimeDir;
    // Starts the window's side of the connection; empty: this executable as the window process.
    WindowStarter startWindow;
};

// runShell with its settings spelled out.
int runShellWith(const ShellHooks& hooks, const GtkShellOptions& options);

class GtkShell final : public Shell {
public:
    // app is quit by exit() (null: exit only records the code); bus is asked whether a tray host
    // is there (null: only an X11 tray counts).
    GtkShell(ShellHooks hooks, GtkShellOptions options, GApplication* app, GDBusConnection* bus);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    void showWindow() override;
    void emitEvent(std::string_view name, std::string payloadJson) override;
    bool createTrayIcon(std::string_view id, std::string_view tooltip) override;
    bool hasTrayIcon(std::string_view id) const override;
    // The model is checked on the calling thread; the menu is then built on the event loop
    // without the caller waiting for it, so that a caller holding a lock the event loop may be
    // waiting for cannot deadlock with it.
    std::expected<void, std::string> setTrayMenu(const MenuModel& menu) override;
    void setTrayTooltip(std::string_view tooltip) override;
    void dispatch(std::function<void()> fn) override;
    void exit(int code) override;

    bool exitRequested() const;
    int exitCode() const;

    // Asks the window to close; its process then ends. Event-loop thread only.
    void closeWindow();
    // For the end of the run, while other threads may still call the shell: closes the window
    // and turns every later call into nothing. Event-loop thread only.
    void retire();

    // Event-loop thread only: the id of the process the window runs in while there is one, the
    // tray's menu while there is a tray icon.
    std::optional<pid_t> windowProcessId() const;
    GtkMenu* trayMenu() const;

private:
    struct Window;
    // What may go to the page, known to every thread: a publisher that repeats itself, or
    // publishes while no window exists, wakes nobody.
    struct EventFilter {
        bool windowOpen = false;
        std::map<std::string, std::string, std::less<>> lastSent; // by event name
    };

    bool onLoopThread() const;
    // Runs fn on the event loop if this shell still exists then.
    void onLoop(std::function<void(GtkShell&)> fn);
    void openWindow();
    void windowMessage(std::uint64_t page, const std::string& text);
    void windowGone(std::uint64_t page, bool closedByIt);
    void pageMessage(std::uint64_t page, std::string_view text);
    void deliver(std::uint64_t page, const std::string& message);
    bool createTrayIconHere(const std::string& id, const std::string& tooltip);
    void applyTrayMenu(const MenuModel& menu);
    void menuClicked(const std::string& id);
    std::string runtimeDir() const;

    const ShellHooks hooks_;
    const GtkShellOptions options_;
    GApplication* const app_;
    ObjectRef<GDBusConnection> bus_;
    const std::thread::id loopThread_;
    // Posted work holds a weak reference and finds it empty once the shell is gone.
    std::shared_ptr<GtkShell*> alive_;

    std::unique_ptr<Window> window_;
    std::uint64_t page_ = 0; // which page is shown; answers to an older page are dropped
    Guarded<EventFilter> events_;

    std::unique_ptr<TrayIcon> tray_;
    TrayIdentity trayIdentity_;

    ExitOnce exit_;
};

} // namespace playtally::gtk
