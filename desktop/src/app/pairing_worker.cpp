#include "app/pairing_worker.h"

#include "pairing/pairing_code.h"
#include "pairing/pairing_requests.h"
#include "platform/wall_clock.h"

#include <thread>

namespace playtally {
namespace {

class SystemPairingClock final : public PairingClock {
public:
    std::int64_t now() override { return wallClockMillis(); }
    std::chrono::steady_clock::time_point monotonicNow() override {
        return std::chrono::steady_clock::now();
    }
    void sleepFor(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

// One run's view of the shared state: every change is made only while the run is current and
// is followed by a status publication.
class Run {
public:
    Run(PairingContext& context, std::uint64_t identity) : c_(context), identity_(identity) {}

    bool current() const { return c_.pairing.isCurrent(identity_); }

    void show(PairingState state) {
        if (c_.pairing.setIfCurrent(identity_, std::move(state))) {
            c_.publishStatus();
        }
    }
    void fail(std::string_view message) { show({PairingState::Failed{std::string(message)}}); }

    // In this order: the credential store, the slot, the state, start at login, the tracker,
    // the status, so the tracker's first tick with the token sees everything in place.
    void keep(const std::string& token) {
        c_.storeToken(token);
        c_.tokenSlot.replace(token);
        c_.pairing.setIfCurrent(identity_, {PairingState::Idle{}});
        c_.startAtLoginFlag.store(c_.switchStartAtLoginOn());
        c_.wakeTracker();
        c_.publishStatus();
    }

private:
    PairingContext& c_;
    std::uint64_t identity_;
};

} // namespace

PairingClock& systemPairingClock() {
    static SystemPairingClock clock;
    return clock;
}

void beginPairing(PairingContext& context) {
    const std::uint64_t run = context.pairing.beginRun();
    context.publishStatus();
    if (!context.startThread([&context, run] { pairingWorker(context, run); })) {
        // Without a thread the run would sit in "starting" for ever; let the user try again.
        Run(context, run).fail(kPairingPollRefused);
    }
}

void pairingWorker(PairingContext& context, std::uint64_t identity) {
    Run run(context, identity);
    const ServiceClient client = context.makeClient();

    const auto start = requestPairingCode(client, deviceName(context.deviceNames));
    if (!start) {
        run.fail(start.error().isTransient() ? kPairingUnreachable : kPairingNoCode);
        return;
    }
    PairingState::Waiting waiting{
        start->code, codeLifetime(start->expiresAt, start->answeredAt, context.clock.now()),
        context.clock.monotonicNow(), false};
    run.show({waiting});

    for (;;) {
        context.clock.sleepFor(kPollInterval);
        if (!run.current()) {
            return;
        }
        if (secondsLeft(waiting.lifetimeSeconds,
                        context.clock.monotonicNow() - waiting.arrivedAt) == 0) {
            run.show({PairingState::Expired{}});
            return;
        }
        const auto outcome = collectPairing(client, start->pairingId, start->secret);
        if (!outcome) {
            if (!outcome.error().isTransient()) {
                run.fail(kPairingPollRefused);
                return;
            }
            waiting.offline = true;
            run.show({waiting});
            continue;
        }
        if (std::holds_alternative<CollectOutcome::Pending>(outcome->kind)) {
            waiting.offline = false;
            run.show({waiting});
            continue;
        }
        if (std::holds_alternative<CollectOutcome::CodeExpired>(outcome->kind)) {
            run.show({PairingState::Expired{}});
            return;
        }
        if (std::holds_alternative<CollectOutcome::Gone>(outcome->kind)) {
            run.fail(kPairingCodeGone);
            return;
        }
        // Approved. A superseded run drops the token: the user is pairing with a newer code.
        if (run.current()) {
            run.keep(std::get<CollectOutcome::Approved>(outcome->kind).token);
        }
        return;
    }
}

} // namespace playtally
