#include "shell/gtk/gtk_shell.h"

#include "shell/gtk/app_icons.h"
#include "shell/gtk/bridge_messages.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/tray_icon.h"
#include "shell/gtk/tray_menu_gtk.h"
#include "shell/page_messages.h"

#include <atomic>
#include <chrono>
#include <future>

namespace playtally::gtk {
namespace {

constexpr const char* kWindowLabel = "main";
constexpr const char* kWindowTitle = "Playtally";
// The page is drawn for exactly this size.
constexpr int kWindowWidth = 380;
constexpr int kWindowHeight = 560;
// How long a call from another thread waits for the event loop to make the tray icon; past it
// the loop is not running (start-up or shut-down) and the answer is "no tray".
constexpr auto kLoopWaitLimit = std::chrono::seconds(5);

struct Task {
    std::function<void()> fn;
};

gboolean runTask(gpointer data) {
    try {
        static_cast<Task*>(data)->fn();
    } catch (...) {
        // Nothing may unwind through GLib's C frames.
    }
    return G_SOURCE_REMOVE;
}

void dropTask(gpointer data) {
    delete static_cast<Task*>(data);
}

// Thread-safe: GLib sources may be attached from any thread. Work posted at one priority runs
// in the order it was posted.
void postToLoop(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &runTask, new Task{std::move(fn)}, &dropTask);
}

void setWindowIcons() {
    GList* list = nullptr;
    std::vector<ObjectRef<GdkPixbuf>> images = appIconImages();
    for (auto& image : images) {
        list = g_list_append(list, image.get());
    }
    if (list != nullptr) {
        gtk_window_set_default_icon_list(list); // takes its own references
        g_list_free(list);
    }
}

} // namespace

GtkShell::GtkShell(ShellHooks hooks, GtkShellOptions options, GApplication* app,
                   GDBusConnection* bus)
    : hooks_(std::move(hooks)), options_(std::move(options)), app_(app),
      bus_(bus != nullptr ? static_cast<GDBusConnection*>(g_object_ref(bus)) : nullptr),
      loopThread_(std::this_thread::get_id()), alive_(std::make_shared<GtkShell*>(this)) {
    setWindowIcons();
}

GtkShell::~GtkShell() {
    alive_.reset();
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);
    }
}

bool GtkShell::onLoopThread() const {
    return std::this_thread::get_id() == loopThread_;
}

void GtkShell::onLoop(std::function<void(GtkShell&)> fn) {
    std::weak_ptr<GtkShell*> weak = alive_;
    postToLoop([weak = std::move(weak), fn = std::move(fn)] {
        if (auto alive = weak.lock()) {
            fn(**alive);
        }
    });
}

// --- window -------------------------------------------------------------------------------

void GtkShell::showWindow() {
    if (!onLoopThread()) {
        onLoop([](GtkShell& shell) { shell.showWindow(); });
        return;
    }
    if (window_ == nullptr) {
        createWindow();
    }
    if (window_ == nullptr) {
        return; // the next call tries again
    }
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkShell::createWindow() {
    const std::uint64_t page = page_ + 1;
    std::weak_ptr<GtkShell*> weak = alive_;
    WebKitWebView* view = createPageView({
        .onMessage =
            [weak, page](std::string_view text) {
                if (auto alive = weak.lock()) {
                    (*alive)->pageMessage(page, text);
                }
            },
        .onNavigationRefused = options_.onNavigationRefused,
    });
    if (view == nullptr) {
        return;
    }
    page_ = page;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    // Not resizable also takes the maximise button away.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // A window that cannot be resized takes the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(view), kWindowWidth, kWindowHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::onWindowDestroyed), this);
    window_ = window;
    view_ = view;
}

void GtkShell::onWindowDestroyed(GtkWidget* window, gpointer self) {
    static_cast<GtkShell*>(self)->windowDestroyed(window);
}

void GtkShell::windowDestroyed(GtkWidget* window) {
    // Closing the window destroys it and its page; the program goes on without either.
    if (window == window_) {
        window_ = nullptr;
        view_ = nullptr;
    }
}

GtkWindow* GtkShell::window() const {
    return window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
}

WebKitWebView* GtkShell::pageView() const {
    return view_;
}

// --- bridge -------------------------------------------------------------------------------

void GtkShell::pageMessage(std::uint64_t page, std::string_view text) {
    if (page != page_ || view_ == nullptr) {
        return;
    }
    const std::optional<PageCall> call = parsePageCall(text);
    if (!call) {
        return;
    }
    std::weak_ptr<GtkShell*> weak = alive_;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ReplyFn reply = [weak, page, id = call->id, answered](CommandReply answer) {
        if (answered->exchange(true)) {
            return; // a call completes once
        }
        std::string message = replyMessage(id, answer);
        postToLoop([weak, page, message = std::move(message)] {
            if (auto alive = weak.lock()) {
                (*alive)->deliver(page, message);
            }
        });
    };
    const CommandReply failed{false, std::string(kBrokenReplyText)};
    if (!hooks_.onCommand) {
        reply(failed);
        return;
    }
    try {
        hooks_.onCommand(call->command, call->argsJson, reply);
    } catch (...) {
        reply(failed);
    }
}

void GtkShell::deliver(std::uint64_t page, const std::string& message) {
    if (page != page_ || view_ == nullptr) {
        return; // the page that asked is gone
    }
    runInPage(view_, deliveryScript(message));
}

void GtkShell::emitEvent(std::string_view name, std::string payloadJson) {
    std::optional<std::string> message = eventMessage(name, payloadJson);
    if (!message) {
        return;
    }
    onLoop(
        [message = std::move(*message)](GtkShell& shell) { shell.deliver(shell.page_, message); });
}

// --- tray ---------------------------------------------------------------------------------

bool GtkShell::createTrayIcon(std::string_view id, std::string_view tooltip) {
    if (onLoopThread()) {
        return createTrayIconHere(std::string(id), std::string(tooltip));
    }
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    onLoop([done, id = std::string(id), tooltip = std::string(tooltip)](GtkShell& shell) {
        done->set_value(shell.createTrayIconHere(id, tooltip));
    });
    if (result.wait_for(kLoopWaitLimit) != std::future_status::ready) {
        return false;
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        return false; // the shell was gone before the loop got to it
    }
}

bool GtkShell::createTrayIconHere(const std::string& id, const std::string& tooltip) {
    if (tray_) {
        return hasTrayIcon(id); // the program has one tray icon
    }
    if (!trayHostAvailable(bus_.get())) {
        return false;
    }
    tray_ = TrayIcon::create(options_.applicationId, tooltip,
                             runtimeDir() + "/" + options_.applicationId);
    if (!tray_) {
        return false;
    }
    std::lock_guard lock(trayIdMutex_);
    trayId_ = id;
    return true;
}

bool GtkShell::hasTrayIcon(std::string_view id) const {
    std::lock_guard lock(trayIdMutex_);
    return !trayId_.empty() && trayId_ == id;
}

std::optional<std::string> GtkShell::setTrayMenu(const MenuModel& menu) {
    if (auto error = trayMenuError(menu)) {
        return error;
    }
    if (onLoopThread()) {
        applyTrayMenu(menu);
    } else {
        onLoop([menu](GtkShell& shell) { shell.applyTrayMenu(menu); });
    }
    return std::nullopt;
}

void GtkShell::applyTrayMenu(const MenuModel& menu) {
    if (!tray_) {
        return;
    }
    std::weak_ptr<GtkShell*> weak = alive_;
    tray_->setMenu(buildTrayMenu(menu, [weak](const std::string& id) {
        if (auto alive = weak.lock()) {
            (*alive)->menuClicked(id);
        }
    }));
}

void GtkShell::menuClicked(const std::string& id) {
    // Handled after GTK's signal emission has unwound: the handler may replace this very menu.
    onLoop([id](GtkShell& shell) {
        if (!shell.hooks_.onMenu) {
            return;
        }
        try {
            shell.hooks_.onMenu(id);
        } catch (...) {
        }
    });
}

void GtkShell::setTrayTooltip(std::string_view tooltip) {
    if (!onLoopThread()) {
        onLoop([text = std::string(tooltip)](GtkShell& shell) { shell.setTrayTooltip(text); });
        return;
    }
    if (tray_) {
        tray_->setTooltip(tooltip);
    }
}

GtkMenu* GtkShell::trayMenu() const {
    return tray_ ? tray_->menu() : nullptr;
}

std::string GtkShell::runtimeDir() const {
    return options_.runtimeDir.empty() ? std::string(g_get_user_runtime_dir())
                                       : options_.runtimeDir;
}

// --- loop -----------------------------------------------------------------------------------

void GtkShell::dispatch(std::function<void()> fn) {
    postToLoop(std::move(fn));
}

void GtkShell::exit(int code) {
    {
        std::lock_guard lock(exitMutex_);
        if (exitRequested_) {
            return; // the first request's code stands
        }
        exitRequested_ = true;
        exitCode_ = code;
    }
    if (app_ != nullptr) {
        onLoop([](GtkShell& shell) { g_application_quit(shell.app_); });
    }
}

bool GtkShell::exitRequested() const {
    std::lock_guard lock(exitMutex_);
    return exitRequested_;
}

int GtkShell::exitCode() const {
    std::lock_guard lock(exitMutex_);
    return exitCode_;
}

} // namespace playtally::gtk
