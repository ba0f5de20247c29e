/*
 * Converts the store and recent-status enumerations to and from their text names, and makes the
 * small edits to State that the rest of the program applies. The name tables are indexed by
 * enumerator value, so their order must match the enum declarations. The list edits match entries
 * by GameKey, by client session id, or by path after normalizePath.
 */
#include "state/state_model.h"

#include "text/normalize_path.h"

#include <algorithm>
#include <array>
#include <utility>

namespace playtally {
namespace {

// Index i names the enumerator whose value is i: steam is 0 and pc is 3. Reordering either an enum
// or its table changes which names files hold.
constexpr std::array<std::string_view, 4> kStoreNames{"steam", "epic", "gog", "pc"};
constexpr std::array<std::string_view, 4> kRecentStatusNames{"queued", "logged", "notTracked",
                                                             "refused"};

template <class Enum, std::size_t N>
std::optional<Enum> parseName(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto* found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        return std::nullopt;
    }
    // The position of the match is the enumerator: "gog" is found at index 2 and gives Store::gog.
    // Names are compared exactly, so "Steam" gives nothing.
    return static_cast<Enum>(found - names.begin());
}

} // namespace

std::string_view storeName(Store store) {
    // at() throws std::out_of_range for a value outside the table instead of reading past its end.
    return kStoreNames.at(static_cast<std::size_t>(store));
}

std::optional<Store> parseStore(std::string_view name) {
    return parseName<Store>(kStoreNames, name);
}

std::string_view recentStatusName(RecentStatus status) {
    return kRecentStatusNames.at(static_cast<std::size_t>(status));
}

std::optional<RecentStatus> parseRecentStatus(std::string_view name) {
    return parseName<RecentStatus>(kRecentStatusNames, name);
}

bool isPausedAt(const Pause& pause, Instant now) {
    if (std::holds_alternative<Pause::Indefinite>(pause.value)) {
        return true;
    }
    const auto* until = std::get_if<Pause::Until>(&pause.value);
    // Until pauses only strictly before its instant, so at now == until the pause is already over.
    // Off is neither alternative and counts as not paused.
    return until != nullptr && now < until->until;
}

State defaultState() {
    return State{};
}

bool noteNotTracked(State& state, const GameKey& key, std::string_view title) {
    const bool present = std::any_of(state.notTracked.begin(), state.notTracked.end(),
                                     [&](const NotTracked& entry) { return entry.key == key; });
    if (present) {
        return false;
    }
    state.notTracked.push_back(NotTracked{key, std::string(title)});
    return true;
}

bool clearNotTracked(State& state, const GameKey& key) {
    return std::erase_if(state.notTracked,
                         [&](const NotTracked& entry) { return entry.key == key; }) > 0;
}

void setRecentStatus(State& state, std::string_view clientSessionId, RecentStatus status) {
    const auto found =
        std::find_if(state.recent.begin(), state.recent.end(), [&](const RecentSession& entry) {
            return entry.clientSessionId == clientSessionId;
        });
    if (found != state.recent.end()) {
        found->status = status;
    }
}

void putBind(State& state, Bind bind) {
    // Removing first and then appending keeps at most one bind per program, with the newest at the
    // end.
    removeBind(state, bind.path);
    state.binds.push_back(std::move(bind));
}

void removeBind(State& state, std::string_view path) {
    // The argument is normalized once, but each stored path is normalized for every comparison,
    // because binds keep the path as the user picked it.
    const std::string normalized = normalizePath(path);
    std::erase_if(state.binds,
                  [&](const Bind& entry) { return normalizePath(entry.path) == normalized; });
}

void setPause(State& state, Pause pause) {
    state.pause = pause;
}

void forgetDevice(TrackerCore& core) {
    core.state.tracker.open.clear();
    core.state.tracker.lastTick.reset();
    core.state.queue.clear();
    core.state.notTracked.clear();
    core.sync.lastHeartbeatAt.reset();
    core.sync.lastHeartbeatGames.clear();
    core.sync.uploadFailures = 0;
    core.sync.nextUploadAt = 0;
    core.sync.heartbeatFailures = 0;
    core.sync.heartbeatFailedAt.reset();
    core.sync.heartbeatRetryDelay = 0;
}

State copyState(const State& state) {
    return state;
}

} // namespace playtally
