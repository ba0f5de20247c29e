/*
 * Routes every Shell call onto the GLib loop thread and runs the window in a separate process.
 * Calls from other threads are posted to the loop through onLoop, which holds only a weak
 * reference to alive_, so work that runs after retire() or destruction is dropped. Each window
 * gets a fresh page_ number, captured by its channel hooks and its command replies; anything
 * tagged with an older number is ignored. events_ is the only state other threads touch directly:
 * it skips events while no window is open and events whose text matches the last one sent under
 * that name.
 */
#include "shell/gtk/gtk_shell.h"

#include "platform/log.h"
#include "shell/gtk/frame_channel.h"
#include "shell/gtk/tray_icon.h"
#include "shell/gtk/tray_menu_gtk.h"
#include "shell/gtk/window_messages.h"
#include "shell/page_messages.h"

#include <chrono>
#include <future>
#include <sys/socket.h>

namespace playtally::gtk {
namespace {

// How long a call from another thread waits for the event loop to make the tray icon; past it
// the loop is not running (start-up or shut-down) and the answer is "no tray".
constexpr auto kLoopWaitLimit = std::chrono::seconds(5);

// Heap-allocated so the function can pass through GLib's gpointer; dropTask frees it.
struct Task {
    std::function<void()> fn;
};

// Returning G_SOURCE_REMOVE runs the task once; GLib then destroys the source and calls dropTask.
gboolean runTask(gpointer data) {
    // Nothing may unwind through GLib's C frames.
    runGuarded("a task on the event loop", static_cast<Task*>(data)->fn);
    return G_SOURCE_REMOVE;
}

void dropTask(gpointer data) {
    delete static_cast<Task*>(data);
}

// Thread-safe: GLib sources may be attached from any thread. Work posted at one priority runs
// in the order it was posted.
void postToLoop(std::function<void()> fn) {
    // Every post uses the same priority, which keeps posted work in the order it was posted.
    g_idle_add_full(G_PRIORITY_DEFAULT, &runTask, new Task{std::move(fn)}, &dropTask);
}

} // namespace

// The connection to the window's side while a window exists.
struct GtkShell::Window {
    StartedWindow process;
    // Owns the shell's socket end; destroying it closes the connection.
    std::unique_ptr<FrameChannel> channel;
};

// Takes its own reference on bus. The constructing thread is recorded as the loop thread.
GtkShell::GtkShell(ShellHooks hooks, GtkShellOptions options, GApplication* app,
                   GDBusConnection* bus)
    : hooks_(std::move(hooks)), options_(std::move(options)), app_(app),
      bus_(bus != nullptr ? static_cast<GDBusConnection*>(g_object_ref(bus)) : nullptr),
      loopThread_(std::this_thread::get_id()), alive_(std::make_shared<GtkShell*>(this)) {}

GtkShell::~GtkShell() {
    retire();
}

void GtkShell::retire() {
    // Cleared first, so queued work and channel hooks find no shell, and showWindow stops opening
    // windows.
    alive_.reset();
    events_.lock()->windowOpen = false;
    window_.reset(); // the window's side sees its connection end and closes
}

bool GtkShell::onLoopThread() const {
    return std::this_thread::get_id() == loopThread_;
}

void GtkShell::onLoop(std::function<void(GtkShell&)> fn) {
    // Weak, so posted work never keeps the shell alive.
    std::weak_ptr<GtkShell*> weak = alive_;
    postToLoop([weak = std::move(weak), fn = std::move(fn)] {
        if (auto alive = weak.lock()) {
            fn(**alive);
        }
    });
}

// --- window -------------------------------------------------------------------------------

void GtkShell::showWindow() {
    // Re-posts itself, so the rest of the body runs only on the loop thread.
    if (!onLoopThread()) {
        onLoop([](GtkShell& shell) { shell.showWindow(); });
        return;
    }
    if (!alive_) {
        return; // retired
    }
    if (!window_) {
        openWindow();
    }
    if (window_) {
        // Also sent to a window that already exists.
        window_->channel->send(windowMessageText(WindowMessage::show));
    }
    // Otherwise the next call tries again.
}

void GtkShell::openWindow() {
    int ends[2];
    // On failure there is no window and nothing is kept; the next showWindow tries again.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    UniqueFd shellEnd(ends[0]);
    UniqueFd windowEnd(ends[1]);
    const WindowStarter start =
        options_.startWindow ? options_.startWindow : windowProcessStarter({});
    std::optional<StartedWindow> process = start(std::move(windowEnd));
    // Both socket ends are closed by their UniqueFd destructors on this return.
    if (!process) {
        return;
    }
    // Each window gets a new number. For example, window 1 closes and window 2 opens; a late
    // message or reply tagged 1 then fails the page_ check and is dropped.
    const std::uint64_t page = ++page_;
    std::weak_ptr<GtkShell*> weak = alive_;
    auto window = std::make_unique<Window>();
    window->process = std::move(*process);
    window->channel = std::make_unique<FrameChannel>(
        std::move(shellEnd), FrameChannel::Hooks{
                                 .onMessage =
                                     [weak, page](const std::string& message) {
                                         // The hooks capture weak and page by value, so they stay
                                         // valid after the shell or the window is gone.
                                         if (auto alive = weak.lock()) {
                                             (*alive)->windowMessage(page, message);
                                         }
                                     },
                                 .onClosed =
                                     [weak, page] {
                                         if (auto alive = weak.lock()) {
                                             (*alive)->windowGone(page, /*closedByIt=*/false);
                                         }
                                     },
                             });
    // window_ is set before events are allowed through, so an event posted now finds a channel.
    window_ = std::move(window);
    auto events = events_.lock();
    events->windowOpen = true;
    events->lastSent.clear(); // the new page has seen nothing yet
}

void GtkShell::windowMessage(std::uint64_t page, const std::string& text) {
    // The window closed itself, so its process is not killed.
    if (parseWindowMessage(text) == WindowMessage::closed) {
        windowGone(page, /*closedByIt=*/true);
        return;
    }
    pageMessage(page, text);
}

void GtkShell::windowGone(std::uint64_t page, bool closedByIt) {
    // Ignores a stale page, such as the onClosed of a channel whose window was already replaced.
    if (page != page_ || !window_) {
        return;
    }
    if (!closedByIt) {
        // A crash of the web engine, the process killed, or a process that stopped reading and
        // is ended here, so that the next show starts a new one: the program goes on without it.
        reportLine("the window's process ended or stopped answering; it opens again when asked");
        // kill is optional in StartedWindow and may be empty.
        if (window_->process.kill) {
            window_->process.kill();
        }
    }
    events_.lock()->windowOpen = false;
    // This can run inside the channel's own onClosed hook; FrameChannel allows a hook to destroy
    // it.
    window_.reset();
}

void GtkShell::closeWindow() {
    if (window_) {
        window_->channel->send(windowMessageText(WindowMessage::close));
    }
}

std::optional<pid_t> GtkShell::windowProcessId() const {
    return window_ ? std::optional<pid_t>(window_->process.process) : std::nullopt;
}

// --- bridge -------------------------------------------------------------------------------

void GtkShell::pageMessage(std::uint64_t page, std::string_view text) {
    if (page != page_ || !window_) {
        return;
    }
    // Text that is not a page call is dropped without a reply.
    const std::optional<PageCall> call = parsePageCall(text);
    if (!call) {
        return;
    }
    std::weak_ptr<GtkShell*> weak = alive_;
    // The reply is posted back to the loop, so it may be given from whichever thread finishes the
    // command.
    ReplyFn reply = [weak, page, id = call->id](const CommandReply& answer) {
        std::string message = replyMessage(id, answer);
        postToLoop([weak, page, message = std::move(message)] {
            if (auto alive = weak.lock()) {
                (*alive)->deliver(page, message);
            }
        });
    };
    runCommand(hooks_.onCommand, call->command, call->argsJson, std::move(reply));
}

void GtkShell::deliver(std::uint64_t page, const std::string& message) {
    // Also covers a reply that arrives after the window closed and reopened.
    if (page != page_ || !window_) {
        return; // the page that asked is gone
    }
    window_->channel->send(message);
}

void GtkShell::emitEvent(std::string_view name, std::string payloadJson) {
    // No message means the event cannot be encoded, so nothing is sent.
    std::optional<std::string> message = eventMessage(name, payloadJson);
    if (!message) {
        return;
    }
    {
        // The lock is released before posting, so the loop never waits on the caller here.
        auto events = events_.lock();
        if (!events->windowOpen) {
            return; // the page asks for what it needs when it loads
        }
        auto last = events->lastSent.find(name);
        // Two "status" events with identical text send once; openWindow clears lastSent, so a new
        // page gets the next one.
        if (last != events->lastSent.end() && last->second == *message) {
            return;
        }
        events->lastSent.insert_or_assign(std::string(name), *message);
    }
    // Sent to whichever page is current when the work runs, not the page shown at emit time.
    onLoop(
        [message = std::move(*message)](GtkShell& shell) { shell.deliver(shell.page_, message); });
}

// --- tray ---------------------------------------------------------------------------------

bool GtkShell::createTrayIcon(std::string_view id, std::string_view tooltip) {
    if (onLoopThread()) {
        return createTrayIconHere(std::string(id), std::string(tooltip));
    }
    // Shared, so the promise outlives a caller that stopped waiting.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    onLoop([done, id = std::string(id), tooltip = std::string(tooltip)](GtkShell& shell) {
        done->set_value(shell.createTrayIconHere(id, tooltip));
    });
    // A timeout returns false, although the loop may still make the icon later.
    if (result.wait_for(kLoopWaitLimit) != std::future_status::ready) {
        return false;
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        // When the posted work is dropped without running, the promise is destroyed unset and
        // get() throws broken_promise.
        return false; // the shell was gone before the loop got to it
    }
}

bool GtkShell::createTrayIconHere(const std::string& id, const std::string& tooltip) {
    if (tray_) {
        // A second call succeeds only with the same id.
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
    trayIdentity_.name(id);
    trayIdentity_.setShown(true);
    return true;
}

bool GtkShell::hasTrayIcon(std::string_view id) const {
    return trayIdentity_.is(id);
}

std::expected<void, std::string> GtkShell::setTrayMenu(const MenuModel& menu) {
    // The model is checked on the caller's thread, so errors come back to it directly.
    if (auto checked = checkTrayMenu(menu); !checked) {
        return checked;
    }
    if (onLoopThread()) {
        applyTrayMenu(menu);
    } else {
        // The model is copied into the posted work, so the caller's menu may go away.
        onLoop([menu](GtkShell& shell) { shell.applyTrayMenu(menu); });
    }
    return {};
}

void GtkShell::applyTrayMenu(const MenuModel& menu) {
    if (!tray_) {
        return;
    }
    std::weak_ptr<GtkShell*> weak = alive_;
    // Menu items hold a weak reference, so a click after the shell is gone does nothing.
    tray_->setMenu(buildTrayMenu(menu, [weak](const std::string& id) {
        if (auto alive = weak.lock()) {
            (*alive)->menuClicked(id);
        }
    }));
}

void GtkShell::menuClicked(const std::string& id) {
    // Handled after GTK's signal emission has unwound: the handler may replace this very menu.
    onLoop([id](GtkShell& shell) { callHook("the tray menu hook", shell.hooks_.onMenu, id); });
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
    // An empty option falls back to GLib's user runtime directory.
    return options_.runtimeDir.empty() ? std::string(g_get_user_runtime_dir())
                                       : options_.runtimeDir;
}

// --- loop -----------------------------------------------------------------------------------

void GtkShell::dispatch(std::function<void()> fn) {
    postToLoop(std::move(fn));
}

void GtkShell::exit(int code) {
    // Quit is posted only when request reports true, and only when there is an application to
    // quit.
    if (exit_.request(code) && app_ != nullptr) {
        onLoop([](GtkShell& shell) { g_application_quit(shell.app_); });
    }
}

bool GtkShell::exitRequested() const {
    return exit_.requested();
}

int GtkShell::exitCode() const {
    return exit_.code();
}

} // namespace playtally::gtk
