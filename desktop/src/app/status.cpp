/*
 * Builds the status snapshot from the published copy of the state, the pairing state, the token
 * slot and the time-away setting, then delivers it through the status order to the tray and the
 * page. buildNumberedStatus takes its number before buildStatus reads anything, so a higher number
 * sees every change published earlier. deliverStatus drops a snapshot once a higher-numbered one
 * has gone out. localClockTime turns an instant into the hour and minute of the user's zone.
 */
#include "app/status.h"

#include "app/shared.h"
#include "pairing/pairing_code.h"
#include "state/session_tracker.h"

#include <variant>

namespace playtally {
namespace {

// Only the current kind's fields are filled: a waiting pairing gets its code, countdown and
// offline flag, a failed one its message; any other kind keeps the defaults, with no code and zero
// seconds.
PairingView pairingView(const PairingState& pairing,
                        std::chrono::steady_clock::time_point monotonicNow) {
    PairingView view;
    view.state = std::string(statusName(pairing));
    if (const auto* waiting = std::get_if<PairingState::Waiting>(&pairing.kind)) {
        view.code = displayCode(waiting->code);
        // Elapsed time is taken on the pairing clock's monotonic time since the code arrived.
        view.secondsLeft = secondsLeft(waiting->lifetimeSeconds, monotonicNow - waiting->arrivedAt);
        view.offline = waiting->offline;
    } else if (const auto* failed = std::get_if<PairingState::Failed>(&pairing.kind)) {
        view.message = failed->message;
    }
    return view;
}

} // namespace

ClockTime localClockTime(const LocalZone& zone, Instant instant) {
    constexpr Instant kDay = 86'400'000;
    // The offset is in seconds, hence the factor 1000; a zone that cannot tell its offset counts
    // as offset zero.
    const Instant local = instant + Instant{zone.utcOffsetAt(instant).value_or(0)} * 1000;
    // The second modulo keeps instants before the epoch in range: local -3'600'000 gives
    // -3'600'000 % kDay = -3'600'000, plus kDay is 82'800'000, which is 23:00.
    const Instant msOfDay = ((local % kDay) + kDay) % kDay;
    // For example msOfDay 45'000'000 gives hour 12 and minute 750 % 60 = 30, so 12:30.
    return {static_cast<int>(msOfDay / 3'600'000), static_cast<int>(msOfDay / 60'000 % 60)};
}

StatusSnapshot buildStatus(Shared& shared) {
    StatusSnapshot status;
    status.now = shared.services.now();
    // The published lock is held only for this copy, so everything after it runs without that
    // lock.
    const State state = copyState(*shared.published.lock());
    const PairingState pairing = shared.pairing.state();

    // A timed pause whose end has already passed stays "off", the default, without waiting for the
    // tracker to clear it.
    if (std::holds_alternative<Pause::Indefinite>(state.pause.value)) {
        status.pause = "indefinite";
    } else if (const auto* until = std::get_if<Pause::Until>(&state.pause.value);
               until && until->until > status.now) {
        status.pause = "until";
        status.pausedUntil = until->until;
    }

    status.paired = shared.tokenSlot.paired();
    status.apiBase = shared.baseUrl;
    status.pairing = pairingView(pairing, shared.services.pairingClock.monotonicNow());
    for (auto& game : playingNow(state))
        status.playing.push_back({std::move(game.title), game.firstSeen});
    for (auto& session : todaySessions(state, status.now, shared.services.zone))
        status.today.push_back({std::move(session.title), session.minutes,
                                std::string(recentStatusName(session.status))});
    for (const auto& entry : state.notTracked)
        status.notTracked.push_back(entry.title);
    for (const auto& bind : state.binds)
        status.binds.push_back({bind.path, programName(bind.path), bind.title, bind.coverUrl});
    status.knownGames = knownCount(state);
    status.queued = queuedCount(state);
    status.gamesIndexed = shared.gamesIndexed.load(std::memory_order_relaxed);
    status.startAtLogin = shared.startAtLoginFlag.load(std::memory_order_relaxed);
    status.dontCountAway = shared.timeAway.effective();
    status.awayUnavailable = shared.timeAway.unavailable();
    return status;
}

NumberedStatus buildNumberedStatus(Shared& shared) {
    const std::uint64_t number = shared.statusOrder.next();
    return {number, buildStatus(shared)};
}

void deliverStatus(Shared& shared, const NumberedStatus& numbered) {
    shared.statusOrder.deliverIfNewest(numbered.number, [&](const DeliveringView& delivering) {
        shared.tray.refresh(shared.shell, numbered.status, delivering);
        shared.shell.emitEvent("status", toJson(numbered.status));
    });
}

void publishStatus(Shared& shared) {
    deliverStatus(shared, buildNumberedStatus(shared));
}

} // namespace playtally
