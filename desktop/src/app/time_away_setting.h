#pragma once
// "Don't count time away" as the app holds it: the user's choice, kept in the settings file, and
// whether this machine can honour it. Read by the tracker, the status and the tray from any
// thread; changed by the page's command and the tray item.

#include "locking/guarded.h"
#include "state/settings_file.h"

#include <atomic>
#include <optional>
#include <string>

namespace playtally {

class TimeAwaySetting {
public:
    // Reads the choice from the settings file at `path`; called once, before the tracker starts.
    void load(std::string path, StateStorage& storage);

    // The user's choice.
    bool chosen() const { return chosen_.load(std::memory_order_relaxed); }

    // Keeps the choice, in the file when it can be written (else for this run only, logged).
    void choose(bool on);

    // What the tracker found when it read the input sources: why they cannot tell time away, or
    // nothing when they can.
    void noteUnavailable(std::optional<std::string> reason);
    std::optional<std::string> unavailable() const;

    // On as the user sees it: chosen, and not unavailable. Never on silently.
    bool effective() const { return chosen() && !unavailable(); }

private:
    std::string path_;
    StateStorage* storage_ = nullptr;
    std::atomic<bool> chosen_{false};
    // Held alone, never with another lock.
    mutable Guarded<std::optional<std::string>, TakenLast> unavailable_;
};

} // namespace playtally
