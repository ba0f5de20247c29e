#include "shell/shell_rules.h"

#include "platform/log.h"

namespace playtally {

bool runGuarded(std::string_view what, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) { // NOLINT(bugprone-empty-catch): reported below, outside the handler
    }
    try {
        reportLine("the shell caught an exception from " + std::string(what) + " and went on");
    } catch (...) { // NOLINT(bugprone-empty-catch)
        // Not even the log line may unwind through the OS's frames.
    }
    return false;
}

bool runSetup(const ShellHooks& hooks, Shell& shell) {
    bool ready = false;
    const bool ran =
        runGuarded("the setup hook", [&] { ready = !hooks.setup || hooks.setup(shell); });
    return ran && ready;
}

bool ExitOnce::request(int code) {
    auto state = state_.lock();
    if (state->requested) {
        return false;
    }
    state->requested = true;
    state->code = code;
    return true;
}

bool ExitOnce::requested() const {
    return state_.lock()->requested;
}

int ExitOnce::code() const {
    return state_.lock()->code;
}

void TrayIdentity::name(std::string id) {
    state_.lock()->id = std::move(id);
}

void TrayIdentity::setShown(bool shown) {
    state_.lock()->shown = shown;
}

bool TrayIdentity::is(std::string_view id) const {
    auto state = state_.lock();
    return state->shown && state->id == id;
}

} // namespace playtally
