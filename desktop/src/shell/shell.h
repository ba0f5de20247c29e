#pragma once
// What the app needs from a desktop shell: one window drawn by the embedded page, a tray icon
// with a menu, and an event loop. Each OS has one implementation (gtk/, win32/); tests use a
// fake. Nothing here knows about the tracker.
//
// Threads: runShell() owns the event-loop thread (the process's main thread). setup,
// onCommand, onMenu, onSecondInstance and onSessionEnd are called on it. The Shell methods may
// be called from any thread; an implementation hands UI work to the event loop itself.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

// One entry of the tray menu. The menu is a plain value so that what it shows can be built and
// compared without any tray library.
struct MenuItem {
    enum class Kind { info, command, check, separator, submenu };
    Kind kind = Kind::info;
    std::string id;                 // Command and Check items: reported to onMenu when clicked
    std::string text;               // everything but Separator
    bool checked = false;           // Check items
    std::vector<MenuItem> children; // Submenu items: Info items shown greyed

    bool operator==(const MenuItem&) const = default;
};
using MenuModel = std::vector<MenuItem>;

// The answer to one command of the page: a JSON text when ok, otherwise an error text that the
// page shows as it stands.
struct CommandReply {
    bool ok = false;
    std::string body;
};
using ReplyFn = std::function<void(CommandReply)>;

class Shell {
public:
    virtual ~Shell() = default;

    // Makes the window visible, un-minimised and focused, creating it (hidden, from its fixed
    // configuration) first when none exists. Failures are ignored; the next call tries again.
    virtual void showWindow() = 0;

    // Sends an event with a JSON payload to the page, when one is loaded; dropped otherwise.
    virtual void emitEvent(std::string_view name, std::string payloadJson) = 0;

    // Creates the tray icon. False when the desktop has no tray; the program runs without one.
    virtual bool createTrayIcon(std::string_view id, std::string_view tooltip) = 0;
    virtual bool hasTrayIcon(std::string_view id) const = 0;
    // Replaces the icon's menu. Fails with the reason when a native menu item could not be
    // made; the old menu then stays.
    virtual std::expected<void, std::string> setTrayMenu(const MenuModel& menu) = 0;
    virtual void setTrayTooltip(std::string_view tooltip) = 0;

    // Runs fn on the event-loop thread.
    virtual void dispatch(std::function<void()> fn) = 0;

    // Ends the event loop; runShell returns code. Closing the last window never ends it.
    virtual void exit(int code) = 0;
};

struct ShellHooks {
    // Runs on the event-loop thread once the shell is built and before the loop runs. False
    // means start-up failed.
    std::function<bool(Shell&)> setup;
    // A command of the page. reply may be called later and from another thread (blocking
    // commands run off the event loop).
    std::function<void(std::string_view name, std::string_view argsJson, ReplyFn reply)> onCommand;
    // A click on a Command or Check item of the tray menu.
    std::function<void(std::string_view id)> onMenu;
    // Another start of the program was handed over to this one.
    std::function<void()> onSecondInstance;
    // The session is ending (log-off, shut-down, SIGTERM): the app does what quitting does.
    std::function<void()> onSessionEnd;
};

// Runs the program's shell: hands over to a running instance and returns 0 when there is one;
// otherwise builds the shell, runs setup and the event loop. Returns the exit code, or 1 when
// setup failed.
int runShell(const ShellHooks& hooks);

// Tells the user that the program could not start, where a GUI program can: a message box on
// Windows, a dialog on Linux when there is a display (nothing without one). Returns once the user
// has closed it.
void showStartFailure(std::string_view message);

// In main(), before anything else: when the arguments ask for a process of the shell's own (the
// Linux window runs in one), runs it and returns its exit code; none otherwise.
std::optional<int> runShellProcessIfAsked(int argc, char** argv);

} // namespace playtally
