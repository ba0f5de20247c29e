/*
 * Turns a status snapshot into the tray's tooltip and menu model and pushes them to the shell.
 * buildTrayMenu gives an unpaired PC a short connect menu. When paired, it stacks the playing
 * header, the other running games, today's sessions, the not-tracked submenu, the pause or resume
 * items, the two check items, Open and Quit. The format helpers read instants and spans in
 * milliseconds, except formatDuration, which takes minutes. TrayRefresher keeps the last drawn
 * menu and tooltip under the status order's lock and sends each to the shell only when it differs.
 */
#include "app/tray_menu.h"

#include "app/tray_ids.h"
#include "platform/log.h"

#include <algorithm>
#include <string>

namespace playtally {
namespace {

constexpr std::size_t kTodayLines = 6; // more would push the pause and quit items off small screens

// Pads single digits with a zero: 5 gives "05", while 42 stays "42".
std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

MenuItem info(std::string text) {
    return {MenuItem::Kind::info, {}, std::move(text), false, {}};
}
MenuItem command(std::string_view id, std::string text) {
    return {MenuItem::Kind::command, std::string(id), std::move(text), false, {}};
}
MenuItem separator() {
    return {MenuItem::Kind::separator, {}, {}, false, {}};
}
MenuItem startAtLoginItem(bool checked) {
    return {MenuItem::Kind::check, std::string(kTrayStartAtLogin), "Start at login", checked, {}};
}

MenuItem dontCountAwayItem(bool checked) {
    return {MenuItem::Kind::check,
            std::string(kTrayDontCountAway),
            "Don't count time away",
            checked,
            {}};
}

// Maps a session's status string to the note shown after its duration; any other status, an empty
// one included, adds nothing.
std::string statusNote(const std::string& status) {
    if (status == "queued")
        return " (waiting to upload)";
    if (status == "notTracked")
        return " (not tracked)";
    if (status == "refused")
        return " (not logged)";
    return {};
}

// A pause takes precedence over play, so a paused tracker says so even while a game runs. Only the
// first playing game is named here; the rest follow as "Also" lines.
std::string header(const StatusSnapshot& status, const LocalClockFn& localClock) {
    if (status.pause == "indefinite")
        return "Paused";
    if (status.pause == "until")
        return "Paused until " + formatClock(status.pausedUntil.value_or(0), localClock);
    if (status.playing.empty())
        return "Not playing";
    const auto& first = status.playing.front();
    return "Playing " + first.title + " · " + formatElapsed(status.now, first.startedAt);
}

} // namespace

// Whole minutes under an hour stay in minutes; 95 gives 1h 35m, and 120 gives just 2h because the
// zero remainder is dropped.
std::string formatDuration(std::int64_t minutes) {
    if (minutes > -60 && minutes < 60)
        return std::to_string(minutes) + "m";
    const auto hours = std::to_string(minutes / 60) + "h";
    const auto rest = minutes % 60;
    return rest == 0 ? hours : hours + " " + std::to_string(rest) + "m";
}

std::string formatElapsed(std::int64_t now, std::int64_t startedAt) {
    // A start after now shows as 0:00 rather than a negative span. For 6,120,000 ms, 6,120,000 /
    // 3,600,000 gives 1 hour, and 102 minutes mod 60 gives 42, so the result is 1:42.
    const auto elapsed = std::max<std::int64_t>(0, now - startedAt);
    return std::to_string(elapsed / 3'600'000) + ":" + twoDigits((elapsed / 60'000) % 60);
}

std::string formatClock(std::int64_t instant, const LocalClockFn& localClock) {
    const auto time = localClock(instant);
    // Hour 0 reads as 12 AM, hour 12 as 12 PM and hour 13 as 1 PM.
    const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    return std::to_string(hour12) + ":" + twoDigits(time.minute) + (time.hour < 12 ? " AM" : " PM");
}

std::string trayTooltip(const StatusSnapshot& status) {
    if (status.paired && !status.playing.empty())
        return "Playtally · Playing " + status.playing.front().title;
    return "Playtally";
}

MenuModel buildTrayMenu(const StatusSnapshot& status, const LocalClockFn& localClock) {
    if (!status.paired) {
        return {info("Not connected to Playtally"),
                command(kTrayOpen, "Connect this PC…"),
                startAtLoginItem(status.startAtLogin),
                dontCountAwayItem(status.dontCountAway),
                separator(),
                command(kTrayOpen, "Open app"),
                command(kTrayQuit, "Quit")};
    }
    MenuModel menu{info(header(status, localClock))};
    // Starts at 1 because entry 0 is already named in the header.
    for (std::size_t i = 1; i < status.playing.size(); ++i) {
        const auto& game = status.playing[i];
        menu.push_back(
            info("Also " + game.title + " · " + formatElapsed(status.now, game.startedAt)));
    }
    menu.push_back(separator());
    if (status.today.empty()) {
        menu.push_back(info("No sessions today"));
    } else {
        menu.push_back(info("Today"));
        const auto todayShown = std::min(status.today.size(), kTodayLines);
        for (std::size_t i = 0; i < todayShown; ++i) {
            const auto& session = status.today[i];
            menu.push_back(info("    " + session.title + " · " + formatDuration(session.minutes) +
                                statusNote(session.status)));
        }
    }
    if (!status.notTracked.empty()) {
        MenuItem sub{MenuItem::Kind::submenu,
                     {},
                     "Not tracked (" + std::to_string(status.notTracked.size()) + ")",
                     false,
                     {}};
        for (const auto& title : status.notTracked)
            sub.children.push_back(info(title));
        menu.push_back(std::move(sub));
    }
    menu.push_back(separator());
    // Any pause other than "off" offers only Resume.
    if (status.pause == "off") {
        menu.push_back(command(kTrayPauseHour, "Pause for 1 hour"));
        menu.push_back(command(kTrayPauseIndefinite, "Pause until I resume"));
    } else {
        menu.push_back(command(kTrayResume, "Resume tracking"));
    }
    menu.push_back(startAtLoginItem(status.startAtLogin));
    menu.push_back(dontCountAwayItem(status.dontCountAway));
    menu.push_back(separator());
    menu.push_back(command(kTrayOpen, "Open app"));
    menu.push_back(command(kTrayQuit, "Quit"));
    return menu;
}

void TrayRefresher::refresh(Shell& shell, const StatusSnapshot& status,
                            const DeliveringView& delivering) {
    if (!shell.hasTrayIcon(kTrayIcon))
        return;
    DrawnTray drawn{buildTrayMenu(status, localClock_), trayTooltip(status)};

    const auto last = last_.lock(delivering);
    // When nothing has been drawn yet or the menu differs, the native menu is rebuilt; an equal
    // menu is left alone so that a menu the user has open is not disturbed.
    if (!*last || (*last)->menu != drawn.menu) {
        if (auto set = shell.setTrayMenu(drawn.menu); !set) {
            reportLine("couldn't build the tray menu: " + set.error());
            // Returning before storing `drawn` keeps the old record, so the next refresh compares
            // against it again and retries the menu; the tooltip is left unchanged in this case
            // too.
            return;
        }
    }
    if (!*last || (*last)->tooltip != drawn.tooltip)
        shell.setTrayTooltip(drawn.tooltip);
    *last = std::move(drawn);
}

} // namespace playtally
