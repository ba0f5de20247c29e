/*
 * Builds sample tracker states for tests. richState fills every list and optional part of State
 * once, using text with quotes, backslashes, control characters and multibyte UTF-8. A round trip
 * through the codec or the state file therefore has to carry each kind of field unchanged.
 * steamKey is the shorthand for a Steam key.
 */
#pragma once
// States shared by the codec, state file and benchmark-free tests.

#include "state/state_model.h"

#include <string>

namespace playtally::test_support {

inline GameKey steamKey(std::string id) {
    return GameKey{Store::steam, std::move(id)};
}

// One of everything, with text that needs care: non-ASCII, quotes, backslashes, control chars.
inline State richState() {
    State state;
    state.tracker.open.push_back(OpenSession{"0123456789abcdef0123456789abcdef", steamKey("620"),
                                             "Portal 2", 1'700'000'000'000, 1'700'000'090'000,
                                             true});
    // lastTick equals the open session's last sighting, the state just after a tick that saw the
    // game.
    state.tracker.lastTick = 1'700'000'090'000;
    state.queue.push_back(FinishedSession{
        "fedcba9876543210fedcba9876543210", GameKey{Store::epic, "Fortnite:abc"},
        "Caf\xC3\xA9 \"Quest\" \\ \xE2\x9C\x93", 1'699'990'000'000, 1'699'990'600'000});
    state.recent.push_back(RecentSession{"fedcba9876543210fedcba9876543210",
                                         "Caf\xC3\xA9 \"Quest\" \\ \xE2\x9C\x93", 1'699'990'000'000,
                                         1'699'990'600'000, RecentStatus::notTracked});
    state.notTracked.push_back(NotTracked{GameKey{Store::gog, "1207658924"}, "Line\nBreak\tTab"});
    state.pause = Pause::Until{1'700'000'600'000};
    state.known.version = 42;
    // The id is the largest unsigned 64-bit value, and fetchedAt below is negative, so both ends
    // of the integer ranges pass through encoding.
    state.known.games.push_back(KnownGame{
        18'446'744'073'709'551'615ULL, "\xE6\x97\xA5\xE6\x9C\xAC", {"game.exe", "game-dx12.exe"}});
    state.known.fetchedAt = -5;
    // One bind has no cover and the next has one, so both the empty and the filled optional get
    // written.
    state.binds.push_back(Bind{"C:\\Games\\Odd\\odd.exe", 7, "Odd", std::nullopt});
    state.binds.push_back(Bind{"D:/Spiele/\xC3\x9C.exe", 8, "\xC3\x9C",
                               "https://images.igdb.com/igdb/image/upload/t_cover_big/co1.jpg"});
    return state;
}

} // namespace playtally::test_support
