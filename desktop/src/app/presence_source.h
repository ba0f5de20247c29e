#pragma once
// What the tracker asks of the machine to tell a player at the PC from one who is away: when
// input last came and whether the screen is locked. Made only while "Don't count time away" is
// on, so that with the setting off nothing is opened, and read once per tick on the tracker
// thread: no source has a thread, timer or wake-up of its own.

#include "state/time_away.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace playtally {

struct PresenceReading {
    Presence presence;
    // Why time away cannot be told at all: no keyboard-and-mouse source could be read.
    std::optional<std::string> unavailable;
};

class PresenceSource {
public:
    virtual ~PresenceSource() = default;
    virtual PresenceReading read(Instant now) = 0;
};

// Keyboard, mouse and touch: the instant of the newest input, or why it cannot be told.
class InputIdleSource {
public:
    virtual ~InputIdleSource() = default;
    virtual std::expected<Instant, std::string> lastInput(Instant now) = 0;
};

// Game controllers: the newest input since the last read, if there was any.
class ControllerSource {
public:
    virtual ~ControllerSource() = default;
    virtual std::optional<Instant> newestInput(Instant now) = 0;
};

// The screen lock of this session: nothing when it cannot be told.
class ScreenLockSource {
public:
    virtual ~ScreenLockSource() = default;
    virtual std::optional<bool> locked() = 0;
};

// The three sources read together, remembering the newest controller input across reads (each
// read drains only what came since the last). A lock counts from the read that sees it: that lies
// after the last tick that saw the game, so play ends exactly where it would at the true moment
// of locking. Without `lock` the lock is not read.
std::unique_ptr<PresenceSource> combinePresence(std::unique_ptr<InputIdleSource> keyboardMouse,
                                                std::unique_ptr<ControllerSource> controllers,
                                                std::unique_ptr<ScreenLockSource> lock);

// The sources of this machine.
std::unique_ptr<PresenceSource> makeSystemPresenceSource();

} // namespace playtally
