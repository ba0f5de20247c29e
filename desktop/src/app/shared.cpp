#include "app/shared.h"

#include "api/service_client.h"
#include "api/service_sync.h"
#include "app/status.h"
#include "platform/log.h"

namespace playtally {

Shared::Shared(AppServices servicesIn, Shell& shellIn, std::string baseUrlIn, StateFile stateFile,
               State loaded, std::optional<std::string> token, bool startAtLogin)
    : services(std::move(servicesIn)), shell(shellIn), baseUrl(std::move(baseUrlIn)),
      tracker(
          TrackerRecord{TrackerCore{std::move(loaded), SyncMemo{}}, false, std::move(stateFile)}),
      published(copyState(tracker.lock()->core.state)), startAtLoginFlag(startAtLogin),
      tray([&zone = services.zone](Instant at) { return localClockTime(zone, at); }),
      pairingContext{
          .pairing = pairing,
          .tokenSlot = tokenSlot,
          .startAtLoginFlag = startAtLoginFlag,
          .deviceNames = services.deviceNames,
          .clock = services.pairingClock,
          .makeClient = [this] { return serviceClient(*this, std::nullopt); },
          .storeToken =
              [this](const std::string& t) {
                  if (const auto stored = storeDeviceToken(services.credentials, baseUrl, t);
                      !stored)
                      reportLine(stored.error());
                  logLine("pairing completed");
              },
          .switchStartAtLoginOn = [this] { return services.setStartAtLogin(true); },
          .wakeTracker = [this] { wakeTracker(*this); },
          .publishStatus = [this] { publishStatus(*this); },
          .startThread =
              [this](std::function<void()> body) {
                  return services.startThread("pairing", std::move(body));
              },
      },
      searchTurns(services.searchTransport),
      commands(services.makeWorkQueue("commands", Backlog::keepAll)),
      searches(services.makeWorkQueue("search", Backlog::keepNewest)) {
    tokenSlot.replace(std::move(token));
}

namespace {

// The tracker as a sync made without its lock reaches it: one step's work at a time.
class FreeTracker final : public TrackerAccess {
public:
    FreeTracker(Shared& shared, std::uint64_t tokenChanges)
        : shared_(shared), tokenChanges_(tokenChanges) {}

    bool withCore(const std::function<bool(TrackerCore&)>& work) override {
        const auto tracker = shared_.tracker.lock();
        // A disconnect empties the slot before it takes this lock, so a change not seen here
        // comes after this step's work.
        if (tracker->closed || shared_.tokenSlot.changes() != tokenChanges_)
            return false;
        if (work(tracker->core)) {
            tracker->unsaved = true; // saved once the sync has ended
            publishState(shared_, tracker);
        }
        return true;
    }

private:
    Shared& shared_;
    const std::uint64_t tokenChanges_;
};

ServiceClient clientOver(const Shared& shared, HttpTransport& transport,
                         std::optional<std::string> token) {
    // The transport outlives the app, so clients use it without a share in owning it.
    return ServiceClient(
        shared.baseUrl, std::move(token),
        std::shared_ptr<HttpTransport>(std::shared_ptr<HttpTransport>(), &transport));
}

} // namespace

ServiceClient serviceClient(const Shared& shared, std::optional<std::string> token) {
    return clientOver(shared, shared.services.transport, std::move(token));
}

ServiceClient searchClient(const Shared& shared) {
    return clientOver(shared, shared.services.searchTransport, std::nullopt);
}

SyncStep deviceSync(const Shared& shared, std::optional<std::string> token) {
    // Until the credential store hands the token back, play is recorded and queued as a paired
    // PC's is, and goes up once the token is there.
    if (!token && shared.tokenSlot.awaitingStore())
        return [](TrackerCore&, Instant) { return TickResult{}; };
    if (!token)
        return {};
    return [client = serviceClient(shared, std::move(token)), &random = shared.services.random](
               TrackerCore& core, Instant now) { return serviceSync(core, now, client, random); };
}

TickResult syncWithTrackerFree(Shared& shared, const std::string& token, std::uint64_t tokenChanges,
                               Instant now) {
    FreeTracker tracker(shared, tokenChanges);
    return serviceSync(tracker, now, serviceClient(shared, token), shared.services.random);
}

void wakeTracker(Shared& shared) {
    shared.wake.send();
}

void publishState(Shared& shared, const TrackerView& tracker) {
    *shared.published.lock(tracker) = copyState(tracker->core.state);
}

void saveTrackerState(Shared& shared, const TrackerView& tracker) {
    if (saveState(tracker->stateFile, tracker->core.state, shared.services.storage))
        tracker->unsaved = false;
}

} // namespace playtally
