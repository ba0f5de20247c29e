#pragma once
// The tray icon's tooltip and menu, drawn from the status snapshot. The menu is rebuilt only
// when what it shows changes: a native menu rebuild is visible to a user who has it open.

#include "app/status_order.h"
#include "app/status_snapshot.h"
#include "shell/shell.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace playtally {

// Hour (0-23) and minute of an instant in the user's time zone.
struct ClockTime {
    int hour = 0;
    int minute = 0;
};
using LocalClockFn = std::function<ClockTime(std::int64_t instant)>;

std::string formatDuration(std::int64_t minutes);                    // 0m, 59m, 1h, 1h 35m
std::string formatElapsed(std::int64_t now, std::int64_t startedAt); // 0:05, 1:42
std::string formatClock(std::int64_t instant, const LocalClockFn& localClock); // 9:30 AM

std::string trayTooltip(const StatusSnapshot& status);
MenuModel buildTrayMenu(const StatusSnapshot& status, const LocalClockFn& localClock);

// What a refresh put on the icon.
struct DrawnTray {
    MenuModel menu;
    std::string tooltip;
};
// Taken only by a status delivery, within the status order's lock.
using TrayGuard = Guarded<std::optional<DrawnTray>, StatusOrderGuard>;

// Remembers what the last refresh put on the icon, so that an unchanged status touches nothing.
class TrayRefresher {
public:
    explicit TrayRefresher(LocalClockFn localClock) : localClock_(std::move(localClock)) {}

    // Skipped when the tray icon does not exist. A menu the shell cannot build is reported on
    // standard error and retried at the next refresh. Runs within the delivery of `status`.
    void refresh(Shell& shell, const StatusSnapshot& status, const DeliveringView& delivering);

private:
    LocalClockFn localClock_;
    TrayGuard last_;
};

} // namespace playtally
