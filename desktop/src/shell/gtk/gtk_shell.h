#pragma once
// The Linux shell: a GTK 3 window drawn by a WebKitGTK page, an AppIndicator tray icon, and the
// GLib main loop as the event loop.
//
// Threads: the shell is made, used for GTK work and destroyed on the event-loop thread. Its
// Shell methods may be called from any thread; work for GTK is posted to the loop, in the order
// the calls were made. Posted work that finds the shell gone is dropped.

#include "shell/gtk/gobject_ref.h"
#include "shell/shell.h"

#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// WebKitGTK's headers are needed only where its functions are called (see webkit_library.h).
typedef struct _WebKitWebView WebKitWebView;

namespace playtally::gtk {

class TrayIcon;

struct GtkShellOptions {
    // The GApplication id that makes one instance of the program: the D-Bus name it owns.
    std::string applicationId = "app.playtally.desktop";
    // Where the tray icon's image and, without a session bus, the instance lock live. Empty: the
    // user's runtime folder ($XDG_RUNTIME_DIR).
    std::string runtimeDir;
    // Told about every navigation or new window the page was refused.
    std::function<void(std::string_view uri)> onNavigationRefused;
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
    std::optional<std::string> setTrayMenu(const MenuModel& menu) override;
    void setTrayTooltip(std::string_view tooltip) override;
    void dispatch(std::function<void()> fn) override;
    void exit(int code) override;

    bool exitRequested() const;
    int exitCode() const;

    // Event-loop thread only: the window and its page while they exist, the tray's menu while
    // there is a tray icon.
    GtkWindow* window() const;
    WebKitWebView* pageView() const;
    GtkMenu* trayMenu() const;

private:
    bool onLoopThread() const;
    // Runs fn on the event loop if this shell still exists then.
    void onLoop(std::function<void(GtkShell&)> fn);
    void createWindow();
    void windowDestroyed(GtkWidget* window);
    void pageMessage(std::uint64_t page, std::string_view text);
    void deliver(std::uint64_t page, const std::string& message);
    bool createTrayIconHere(const std::string& id, const std::string& tooltip);
    void applyTrayMenu(const MenuModel& menu);
    void menuClicked(const std::string& id);
    std::string runtimeDir() const;

    static void onWindowDestroyed(GtkWidget* window, gpointer self);

    const ShellHooks hooks_;
    const GtkShellOptions options_;
    GApplication* const app_;
    ObjectRef<GDBusConnection> bus_;
    const std::thread::id loopThread_;
    // Posted work holds a weak reference and finds it empty once the shell is gone.
    std::shared_ptr<GtkShell*> alive_;

    GtkWidget* window_ = nullptr; // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view_ = nullptr;
    std::uint64_t page_ = 0; // which page is shown; answers to an older page are dropped

    std::unique_ptr<TrayIcon> tray_;
    mutable std::mutex trayIdMutex_;
    std::string trayId_; // empty while there is no tray icon

    mutable std::mutex exitMutex_;
    bool exitRequested_ = false;
    int exitCode_ = 0;
};

} // namespace playtally::gtk
