#pragma once
// Whether the tracker starts when the user logs in, and switching that on and off. On Windows
// the entry is the value "Playtally" under the user's Run key, which Windows lets the user switch
// off under StartupApproved\Run; on Linux desktops it is an XDG autostart file, switched off by
// Hidden=true or X-GNOME-Autostart-enabled=false. The rules are the same for both and written
// once here; `LoginEntry` is where they differ.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// The entry as the rules see it: a command that exists or not, and a switch-off the user may
// have recorded in the desktop's own startup settings.
class LoginEntry {
public:
    LoginEntry() = default;
    LoginEntry(const LoginEntry&) = delete;
    LoginEntry& operator=(const LoginEntry&) = delete;
    virtual ~LoginEntry() = default;

    // The entry's command, when the entry exists and holds text.
    virtual std::optional<std::string> command() = 0;

    // Whether the user switched the entry off outside the tracker.
    virtual bool switchedOffByUser() = 0;

    // Writes `command` (when there is one) and clears the user's switch-off. Failures leave
    // things as they were.
    virtual void switchOn(const std::optional<std::string>& command) = 0;

    // Removes the command; a switch-off recorded by the user is no business of ours.
    virtual void switchOff() = 0;

    // Replaces the command of an existing entry, leaving the user's switch-off alone.
    virtual void rewrite(const std::string& command) = 0;
};

// The rules, over any entry. `command` is the start command of the running executable.
bool isStartAtLoginEnabled(LoginEntry& entry);
// Applies `enabled` and returns the state read back, which is the truth.
bool setStartAtLogin(LoginEntry& entry, bool enabled, const std::optional<std::string>& command);
// Points an existing entry at the running executable after it has moved. Never creates one: a
// user who never switched start at login on doesn't get it.
void repairStartAtLogin(LoginEntry& entry, const std::optional<std::string>& command);

// The start command for an executable on Windows: the path in double quotes, then
// " --background" (Windows paths can't hold a double quote).
std::string quotedStartCommand(std::string_view executablePath);

// The same for an XDG Exec line: inside the quotes '"', '`', '$' and '\' are escaped with '\',
// and '%' is doubled so that no part of the path reads as a field code.
std::string execStartCommand(std::string_view executablePath);

// The running executable's path from the text of Linux's /proc/self/exe link. An executable
// replaced or removed while it runs (a package upgrade) reads with " (deleted)" appended, which
// names no file; `textNamesAFile` tells that apart from a path that really ends so.
std::string executablePathFromLink(std::string_view linkText, bool textNamesAFile);

// This machine's entry: the Run key on Windows, the autostart file on Linux.
std::unique_ptr<LoginEntry> systemLoginEntry();

// This machine, for the running executable.
bool isStartAtLoginEnabled();
bool setStartAtLogin(bool enabled);
void repairStartAtLogin();
// Nothing when the running executable's path can't be found.
std::optional<std::string> startCommand();

} // namespace playtally
