/*
 * Holds the time-away choice in an atomic and the settings file, and the unavailable reason under
 * its own lock.
 */
#include "app/time_away_setting.h"

#include "platform/log.h"

#include <utility>

namespace playtally {

void TimeAwaySetting::load(std::string path, StateStorage& storage) {
    path_ = std::move(path);
    storage_ = &storage;
    chosen_ = loadSettings(path_, storage).dontCountAway;
}

void TimeAwaySetting::choose(bool on) {
    chosen_ = on;
    // Before load, storage_ is null: the choice is kept in memory only and nothing is logged.
    if (storage_ && !saveSettings(path_, Settings{on}, *storage_))
        logLine("couldn't save the settings; the choice lasts until the app quits");
}

void TimeAwaySetting::noteUnavailable(std::optional<std::string> reason) {
    *unavailable_.lock() = std::move(reason);
}

std::optional<std::string> TimeAwaySetting::unavailable() const {
    return *unavailable_.lock();
}

} // namespace playtally
