#include "main/shared.h"

#include "main/status.h"

#include <iostream>

namespace playtally {

// Members are built in declaration order, so services, baseUrl and core exist before the tray,
// `published` and pairingContext use them. The pairing lambdas capture `this` and read the record
// only when called.
Shared::Shared(AppServices servicesIn, Shell& shellIn, std::string baseUrlIn,
               std::string stateFilePathIn, State loaded, std::optional<std::string> token,
               bool startAtLogin)
    : services(std::move(servicesIn)), shell(shellIn), baseUrl(std::move(baseUrlIn)),
      stateFilePath(std::move(stateFilePathIn)), core{std::move(loaded), SyncMemo{}},
      published(copyState(core.state)), startAtLoginFlag(startAtLogin),
      tray([zone = services.zone](Instant at) { return localClockTime(*zone, at); }),
      pairingContext{
          pairing,
          tokenSlot,
          startAtLoginFlag,
          *services.deviceNames,
          *services.pairingClock,
          [this] { return ServiceClient(baseUrl, std::nullopt, services.transport); },
          [this](const std::string& t) {
              storeDeviceToken(*services.credentials, baseUrl, t, std::cerr);
          },
          [this] { return services.setStartAtLogin(true); },
          [this] { wakeTracker(*this); },
          [this] { publishStatus(*this); },
          [this](std::function<void()> body) {
              return services.startThread("pairing", std::move(body));
          },
      } {
    // The loaded token enters through the slot, so every later reader sees it through the same
    // lock.
    tokenSlot.replace(std::move(token));
}

std::optional<ServiceClient> deviceClient(const Shared& shared) {
    // The token is read once; a client made here keeps it even if the slot is replaced meanwhile.
    auto token = shared.tokenSlot.get();
    if (!token)
        return std::nullopt;
    // Without a token no client is made, so callers can tell unpaired from paired.
    return ServiceClient(shared.baseUrl, std::move(token), shared.services.transport);
}

void wakeTracker(Shared& shared) {
    shared.wake.send();
}

void publishState(Shared& shared) {
    // Only publishedLock is taken here; callers already hold the tracker lock, which keeps the
    // order tracker before published.
    std::lock_guard lock(shared.publishedLock);
    shared.published = copyState(shared.core.state);
}

} // namespace playtally
