#pragma once
// The user's settings that are not tracker state, in settings.json beside the state file. They
// stay out of state.json because older versions refuse a state file with keys they do not know,
// and a refused file costs the upload queue. Read tolerantly: a setting that cannot be read is
// simply off.

#include "state/state_storage.h"

#include <optional>
#include <string>

namespace playtally {

struct Settings {
    // "Don't count time away".
    bool dontCountAway = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// settings.json in the folder of the state file at `stateFilePath`.
std::string settingsFilePathBeside(const std::string& stateFilePath);

// What the file holds; every setting off when it is missing, unreadable or garbled, and a setting
// of the wrong type off on its own. Keys it does not know are ignored. Writes one log line
// when the file is there but could not be used.
Settings loadSettings(const std::string& path, StateStorage& storage = systemStateStorage());

// Writes the settings through settings.json.tmp and a replacing rename (on Linux 0600, as the
// user's alone). Reports whether they reached the file.
bool saveSettings(const std::string& path, const Settings& settings,
                  StateStorage& storage = systemStateStorage());

} // namespace playtally
