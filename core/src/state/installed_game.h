#pragma once
// The record that the installed-game readers produce and the play matcher hands to the session
// tick: which game, under what title, and where it lives on disk.

#include "state/state_model.h"

#include <string>

namespace playtally {

struct InstalledGame {
    GameKey key;
    std::string title;
    // The install folder as the launcher reports it; compared only after normalizePath.
    std::string installDir;

    friend bool operator==(const InstalledGame&, const InstalledGame&) = default;
};

} // namespace playtally
