#pragma once
// The instants and games the session tick's tests play with.

#include "state/installed_game.h"

#include <string>

namespace playtally::test_support {

inline constexpr Instant kSecond = 1000;
inline constexpr Instant kMinute = 60 * kSecond;
inline constexpr Instant kHour = 60 * kMinute;
// A realistic wall clock, so that nothing leans on instants near zero.
inline constexpr Instant kT0 = 1'700'000'000'000;

// A Steam game with the app id `appId`.
inline InstalledGame game(const std::string& appId) {
    return InstalledGame{GameKey{Store::steam, appId}, "Game " + appId, "C:\\Games\\" + appId};
}

} // namespace playtally::test_support
