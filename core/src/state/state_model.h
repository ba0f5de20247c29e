#pragma once
// Everything the tracker knows and keeps across restarts, as plain values, plus the small edits
// that other parts of the program make to it. Nothing here performs I/O; the caller holds the
// tracker lock and decides when to save, publish and wake the tracker loop.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace playtally {

// Milliseconds since 1970-01-01T00:00:00Z on the wall clock.
using Instant = std::int64_t;

enum class Store { steam, epic, gog, pc };

// "steam", "epic", "gog", "pc": the form used in the state file and on the wire.
std::string_view storeName(Store store);
std::optional<Store> parseStore(std::string_view name);

// Names a game across the whole program. For `pc` the id is the decimal text of a number.
struct GameKey {
    Store store = Store::pc;
    std::string storeGameId;

    friend auto operator<=>(const GameKey&, const GameKey&) = default;
};

// The user's pause of tracking. An `Until` at or before `now` counts as `Off` wherever it is read.
struct Pause {
    struct Off {
        friend bool operator==(Off, Off) = default;
    };
    struct Until {
        Instant until = 0;
        friend bool operator==(Until, Until) = default;
    };
    struct Indefinite {
        friend bool operator==(Indefinite, Indefinite) = default;
    };

    std::variant<Off, Until, Indefinite> value;

    Pause() = default;
    Pause(Off off) : value(off) {}
    Pause(Until until) : value(until) {}
    Pause(Indefinite indefinite) : value(indefinite) {}

    friend bool operator==(const Pause&, const Pause&) = default;
};

// True when tracking is paused at `now`: `Indefinite`, or `Until` an instant after `now`.
bool isPausedAt(const Pause& pause, Instant now);

struct OpenSession {
    // 32 lowercase hex digits of a random version-4 UUID; never changes.
    std::string clientSessionId;
    GameKey key;
    std::string title;
    Instant firstSeen = 0;
    Instant lastSeen = 0;
    // The session has lasted long enough to count.
    bool started = false;

    friend bool operator==(const OpenSession&, const OpenSession&) = default;
};

struct FinishedSession {
    std::string clientSessionId;
    GameKey key;
    std::string title;
    Instant startedAt = 0;
    Instant endedAt = 0;

    friend bool operator==(const FinishedSession&, const FinishedSession&) = default;
};

enum class RecentStatus { queued, logged, notTracked, refused };

// "queued", "logged", "notTracked", "refused".
std::string_view recentStatusName(RecentStatus status);
std::optional<RecentStatus> parseRecentStatus(std::string_view name);

struct RecentSession {
    std::string clientSessionId;
    std::string title;
    Instant startedAt = 0;
    Instant endedAt = 0;
    RecentStatus status = RecentStatus::queued;

    friend bool operator==(const RecentSession&, const RecentSession&) = default;
};

struct NotTracked {
    GameKey key;
    std::string title;

    friend bool operator==(const NotTracked&, const NotTracked&) = default;
};

struct KnownGame {
    std::uint64_t gameId = 0;
    std::string title;
    // Executable file names that identify the game.
    std::vector<std::string> exe;

    friend bool operator==(const KnownGame&, const KnownGame&) = default;
};

struct Known {
    // 0 before the first fetch.
    std::uint32_t version = 0;
    std::vector<KnownGame> games;
    std::optional<Instant> fetchedAt;

    friend bool operator==(const Known&, const Known&) = default;
};

struct Bind {
    // The program's full path as the user picked it (trimmed, letter case kept).
    std::string path;
    std::uint64_t gameId = 0;
    std::string title;
    std::optional<std::string> coverUrl;

    friend bool operator==(const Bind&, const Bind&) = default;
};

struct Tracker {
    std::vector<OpenSession> open;
    std::optional<Instant> lastTick;

    friend bool operator==(const Tracker&, const Tracker&) = default;
};

struct State {
    Tracker tracker;
    std::vector<FinishedSession> queue;
    std::vector<RecentSession> recent;
    std::vector<NotTracked> notTracked;
    Pause pause;
    Known known;
    std::vector<Bind> binds;

    friend bool operator==(const State&, const State&) = default;
};

// The sync scheduler's memory from one tick to the next; never saved.
struct SyncMemo {
    std::optional<Instant> lastHeartbeatAt;
    std::vector<GameKey> lastHeartbeatGames;
    Instant nextUploadAt = 0;
    Instant nextKnownGamesAt = 0;
    std::uint32_t uploadFailures = 0;
    // After failed heartbeats: how many in a row, when the last one failed, and how long the
    // next one waits from then.
    std::uint32_t heartbeatFailures = 0;
    std::optional<Instant> heartbeatFailedAt;
    Instant heartbeatRetryDelay = 0;
    // The random time the known-games list held may grow older than a day before it is
    // refreshed; drawn at the first sync after the start and at each fetch.
    std::optional<Instant> knownGamesExtraAge;

    friend bool operator==(const SyncMemo&, const SyncMemo&) = default;
};

// The one record behind the tracker lock.
struct TrackerCore {
    State state;
    SyncMemo sync;
};

State defaultState();

// Appends (key, title) unless an entry with an equal key exists. Reports whether the list changed.
bool noteNotTracked(State& state, const GameKey& key, std::string_view title);

// Removes every entry with an equal key. Reports whether the list changed.
bool clearNotTracked(State& state, const GameKey& key);

// The first recent entry with that id takes the status; no such entry, no change.
void setRecentStatus(State& state, std::string_view clientSessionId, RecentStatus status);

// Replaces every bind for the same program (paths equal after normalizePath) by `bind`, at the end.
void putBind(State& state, Bind bind);

// Removes every bind whose path equals `path` after normalizePath.
void removeBind(State& state, std::string_view path);

void setPause(State& state, Pause pause);

// The device was disconnected: open sessions are discarded (not queued), the queue and the
// not-tracked list emptied, and the sync memory of this device forgotten. Recent sessions, the
// pause, the known games, the binds and the known-games retry time stay.
void forgetDevice(TrackerCore& core);

// An independent deep copy, for publishing to readers outside the tracker lock.
State copyState(const State& state);

} // namespace playtally
