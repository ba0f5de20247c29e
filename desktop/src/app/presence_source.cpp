/*
 * Merges three sources into one reading per tick: keyboard and mouse time, controller time and
 * lock state. Only a keyboard and mouse failure is passed on, as the reading's unavailable reason;
 * the controller and lock sources never mark a reading unavailable.
 */
#include "app/presence_source.h"

#include <algorithm>
#include <utility>

namespace playtally {
namespace {

class CombinedPresence final : public PresenceSource {
public:
    CombinedPresence(std::unique_ptr<InputIdleSource> keyboardMouse,
                     std::unique_ptr<ControllerSource> controllers,
                     std::unique_ptr<ScreenLockSource> lock)
        : keyboardMouse_(std::move(keyboardMouse)), controllers_(std::move(controllers)),
          lock_(std::move(lock)) {}

    PresenceReading read(Instant now) override {
        PresenceReading reading;
        if (auto input = keyboardMouse_->lastInput(now)) {
            reading.presence.keyboardMouseAt = *input;
        } else {
            reading.unavailable = std::move(input.error());
        }
        if (const auto input = controllers_->newestInput(now)) {
            // Controller time only moves forward. A tick with no input or an older one keeps the
            // newest seen: 5000 and then 3000 leaves 5000.
            controllerAt_ = controllerAt_ ? std::max(*controllerAt_, *input) : *input;
        }
        reading.presence.controllerAt = controllerAt_;
        // `lock_` may be null, and a lock state nobody could tell counts as unlocked; a locked
        // session is stamped with this tick's time.
        if (lock_ && lock_->locked().value_or(false))
            reading.presence.lockedAt = now;
        return reading;
    }

private:
    std::unique_ptr<InputIdleSource> keyboardMouse_;
    std::unique_ptr<ControllerSource> controllers_;
    std::unique_ptr<ScreenLockSource> lock_;
    std::optional<Instant> controllerAt_;
};

} // namespace

std::unique_ptr<PresenceSource> combinePresence(std::unique_ptr<InputIdleSource> keyboardMouse,
                                                std::unique_ptr<ControllerSource> controllers,
                                                std::unique_ptr<ScreenLockSource> lock) {
    return std::make_unique<CombinedPresence>(std::move(keyboardMouse), std::move(controllers),
                                              std::move(lock));
}

} // namespace playtally
