#pragma once
// What both shells do alike: they call the app's hooks so that no exception escapes into the
// OS's frames, end their loop once with the first code asked for, and tell any thread which tray
// icon is shown.

#include "locking/guarded.h"
#include "shell/shell.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace playtally {

// Runs fn; an exception it throws is caught and logged as coming from `what`. False when fn
// threw. The log line names `what` only: what an exception says may quote the page's arguments.
bool runGuarded(std::string_view what, const std::function<void()>& fn);

// Calls hook with args, unless it is empty, under runGuarded.
template <class Hook, class... Args>
void callHook(std::string_view what, const Hook& hook, Args&&... args) {
    if (hook) {
        runGuarded(what, [&] { hook(std::forward<Args>(args)...); });
    }
}

// The setup hook's answer: true without a hook, false when it throws.
bool runSetup(const ShellHooks& hooks, Shell& shell);

// The code the loop ends with: the first request's, later ones only find it taken. Any thread.
class ExitOnce {
public:
    // True for the first request, which the caller then passes on to its loop.
    bool request(int code);
    bool requested() const;
    int code() const; // 0 until requested

private:
    struct State {
        bool requested = false;
        int code = 0;
    };
    mutable Guarded<State> state_;
};

// The id of the one tray icon while it is shown, for hasTrayIcon on any thread.
class TrayIdentity {
public:
    // The id the icon is made under, before it is shown.
    void name(std::string id);
    void setShown(bool shown);
    bool is(std::string_view id) const;

private:
    struct State {
        std::string id;
        bool shown = false;
    };
    mutable Guarded<State> state_;
};

} // namespace playtally
