#pragma once
// The state file, state.json in the application data folder: read once at start-up, rewritten
// whenever the state changes in a way worth keeping.

#include "state/state_model.h"
#include "state/state_storage.h"

#include <optional>
#include <string>

namespace playtally {

// <application data>/app.playtally.desktop/state.json; nothing when the folder cannot be found.
std::optional<std::string> stateFilePath(StateStorage& storage = systemStateStorage());

// The state in the file, or the default state when it is missing, unreadable or damaged. Never
// fails and prints nothing. A damaged file is kept aside as state.json.bad by the first save.
State loadState(const std::string& path, StateStorage& storage = systemStateStorage());

// Writes the state through state.json.tmp, flushed to stable storage, then renamed over the state
// file. On failure writes "couldn't save tracker state to <path>" to standard error; the next save
// starts again from scratch. The caller holds the tracker lock.
void saveState(const std::string& path, const State& state,
               StateStorage& storage = systemStateStorage());

namespace detail {

struct SaveOptions {
    // Only the benchmark turns this off, to measure what the flush costs.
    bool flushToDisk = true;
};

// saveState with options; reports whether the state reached the file.
bool saveStateWith(const std::string& path, const State& state, StateStorage& storage,
                   SaveOptions options);

} // namespace detail

} // namespace playtally
