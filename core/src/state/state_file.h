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

// What loading found: the state, and whether a file is there that may hold what the state does
// not: one that could not be decoded, or could not be read at all.
struct LoadedState {
    State state;
    bool damaged = false;
};

// The state in the file, or the default state when it is missing, unreadable or damaged. Never
// fails, prints nothing and leaves the file where it is. Called once at start: it also removes the
// temporary file of a save cut short, and keeps the file and its folder to the user alone.
LoadedState loadState(const std::string& path, StateStorage& storage = systemStateStorage());

// The state file as saves see it. A file loaded damaged (or unreadable) is kept as state.json.bad
// (a second name for it, or a copy) just before the first save's rename replaces it, so that what
// it held can still be recovered by hand and state.json is there at every moment.
struct StateFile {
    std::string path;
    // Loaded damaged and not yet set aside.
    bool damaged = false;
};

// Writes the state through state.json.tmp, flushed to stable storage, then renamed over the state
// file. On failure writes "couldn't save tracker state to <path>" to standard error; the next save
// starts again from scratch. The caller holds the tracker lock. Reports whether the state reached
// the file.
bool saveState(StateFile& file, const State& state, StateStorage& storage = systemStateStorage());

// The same for a file not loaded damaged.
void saveState(const std::string& path, const State& state,
               StateStorage& storage = systemStateStorage());

namespace detail {

struct SaveOptions {
    // Flushes the file and, after the rename, its folder. Only the benchmark turns this off, to
    // measure what the flushes cost.
    bool flushToDisk = true;
};

// saveState with options; reports whether the state reached the file.
bool saveStateWith(StateFile& file, const State& state, StateStorage& storage, SaveOptions options);

} // namespace detail

} // namespace playtally
