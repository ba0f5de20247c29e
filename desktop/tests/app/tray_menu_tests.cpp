/*
 * Tests for the tray: the text formatters, the menu that buildTrayMenu lays out for each kind of
 * status, and the TrayRefresher that pushes menu and tooltip to a FakeShell. utcClock turns an
 * instant into a time of day, so the expected clock texts can be worked out by hand. refresh wraps
 * each TrayRefresher call in a StatusOrder delivery, the way a real status delivery makes it.
 * menuSetsAfter refreshes twice and counts the menus set by the second refresh, so a test can
 * check that a change the menu does not show sets nothing.
 */
#include "app/tray_menu.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using Kind = MenuItem::Kind;

// Local time for the tests: UTC, so that instants read directly as clock times.
ClockTime utcClock(std::int64_t instant) {
    // Milliseconds to minutes, wrapped to one day; pairedIdle's 1000 minutes (60,000,000 ms) gives
    // 1000 % 1440 = 1000, which is 16:40.
    const auto minuteOfDay = (instant / 60'000) % (std::int64_t{24} * 60);
    return {static_cast<int>(minuteOfDay / 60), static_cast<int>(minuteOfDay % 60)};
}
constexpr std::int64_t kMinute = 60'000;

// Separators become "---", so a whole menu can be compared as a single list of strings.
std::vector<std::string> texts(const MenuModel& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu)
        out.push_back(item.kind == Kind::separator ? "---" : item.text);
    return out;
}

// A refresh as a status delivery makes it: within the status order's lock.
void refresh(TrayRefresher& tray, test_support::FakeShell& shell, const StatusSnapshot& status) {
    // A fresh order whose first ticket is its newest, so the callback runs and the refresh happens
    // under the order's lock.
    StatusOrder order;
    order.deliverIfNewest(order.next(), [&](const DeliveringView& delivering) {
        tray.refresh(shell, status, delivering);
    });
}

StatusSnapshot pairedIdle() {
    StatusSnapshot status;
    status.paired = true;
    // 1000 minutes, 16:40 by utcClock; nothing is playing, paused or listed for today.
    status.now = 1000 * kMinute;
    return status;
}

TEST(TrayText, formatDuration_writes_minutes_then_hours) {
    // A negative count carries its sign on both parts, and a whole hour drops the "0m".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0m"},      {59, "59m"}, {-59, "-59m"},     {60, "1h"},
        {95, "1h 35m"}, {120, "2h"}, {-95, "-1h -35m"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(formatDuration(minutes), text) << minutes;
}

TEST(TrayText, formatElapsed_writes_hours_and_two_digit_minutes) {
    EXPECT_EQ(formatElapsed(5 * kMinute, 0), "0:05");
    // 102 minutes and 59.999 s shows as 1:42, so the seconds are cut off, not rounded.
    EXPECT_EQ(formatElapsed(102 * kMinute + 59'999, 0), "1:42");
    EXPECT_EQ(formatElapsed(0, 5 * kMinute), "0:00"); // a start in the future counts as none
    // Hours keep growing past 24, with no wrap to days.
    EXPECT_EQ(formatElapsed(kMinute * 25 * 60, 0), "25:00");
}

TEST(TrayText, formatClock_uses_the_twelve_hour_clock) {
    const std::pair<int, const char*> cases[] = {
        {0, "12:00 AM"},          {9 * 60 + 30, "9:30 AM"},   {12 * 60 + 5, "12:05 PM"},
        {15 * 60 + 5, "3:05 PM"}, {23 * 60 + 59, "11:59 PM"},
    };
    for (const auto& [minuteOfDay, text] : cases)
        EXPECT_EQ(formatClock(minuteOfDay * kMinute, utcClock), text);
}

// Unpaired, "Connect this PC…" and "Open app" both carry the id "open", so either one opens the
// window.
TEST(TrayMenu, unpaired_offers_connecting_and_both_open_items_open_the_window) {
    StatusSnapshot status;
    const auto menu = buildTrayMenu(status, utcClock);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{
                               "Not connected to Playtally", "Connect this PC…", "Start at login",
                               "Don't count time away", "---", "Open app", "Quit"}));
    EXPECT_EQ(menu[0].kind, Kind::info);
    EXPECT_EQ(menu[1].id, "open");
    EXPECT_EQ(menu[2].kind, Kind::check);
    EXPECT_EQ(menu[3].kind, Kind::check);
    EXPECT_EQ(menu[3].id, "dont_count_away");
    EXPECT_EQ(menu[5].id, "open");
    EXPECT_EQ(menu[6].id, "quit");
    EXPECT_EQ(trayTooltip(status), "Playtally");
}

// Paired and idle, the pause items sit at 4 and 5 and the two check items at 6 and 7; the second
// half flips both settings to show that each box follows its own field.
TEST(TrayMenu, paired_idle_shows_not_playing_and_both_pause_items) {
    auto status = pairedIdle();
    status.startAtLogin = true;
    const auto menu = buildTrayMenu(status, utcClock);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{
                               "Not playing", "---", "No sessions today", "---", "Pause for 1 hour",
                               "Pause until I resume", "Start at login", "Don't count time away",
                               "---", "Open app", "Quit"}));
    EXPECT_EQ(menu[4].id, "pause_hour");
    EXPECT_EQ(menu[5].id, "pause_indefinite");
    EXPECT_TRUE(menu[6].checked);
    EXPECT_EQ(menu[7].id, "dont_count_away");
    EXPECT_FALSE(menu[7].checked) << "each check item shows its own setting";

    status.startAtLogin = false;
    status.dontCountAway = true;
    const auto away = buildTrayMenu(status, utcClock);
    EXPECT_FALSE(away[6].checked);
    EXPECT_TRUE(away[7].checked);
}

TEST(TrayMenu, two_games_give_a_header_an_also_line_and_the_first_in_the_tooltip) {
    auto status = pairedIdle();
    // A started 12 minutes before now and B 3 minutes before. The header names only the first game
    // and later ones become "Also" info lines; the tooltip names only A.
    status.playing = {{"A", status.now - 12 * kMinute}, {"B", status.now - 3 * kMinute}};
    const auto menu = buildTrayMenu(status, utcClock);
    EXPECT_EQ(menu[0].text, "Playing A · 0:12");
    EXPECT_EQ(menu[1].text, "Also B · 0:03");
    EXPECT_EQ(menu[1].kind, Kind::info);
    EXPECT_EQ(menu[2].kind, Kind::separator);
    EXPECT_EQ(trayTooltip(status), "Playtally · Playing A");
}

TEST(TrayMenu, playing_shows_in_the_tooltip_only_when_paired) {
    StatusSnapshot status;
    status.playing = {{"A", 0}};
    EXPECT_EQ(trayTooltip(status), "Playtally");
}

// pausedUntil is 15:05 and shows as "3:05 PM". The pause header takes the place of the playing
// line even though A runs, and "Resume tracking" replaces both pause items. An indefinite pause
// with no end time reads just "Paused".
TEST(TrayMenu, pauses_replace_the_header_and_offer_resume) {
    auto status = pairedIdle();
    status.pause = "until";
    status.pausedUntil = (15 * 60 + 5) * kMinute;
    status.playing = {{"A", 0}};
    auto menu = buildTrayMenu(status, utcClock);
    EXPECT_EQ(menu[0].text, "Paused until 3:05 PM");
    EXPECT_EQ(texts(menu),
              (std::vector<std::string>{"Paused until 3:05 PM", "---", "No sessions today", "---",
                                        "Resume tracking", "Start at login",
                                        "Don't count time away", "---", "Open app", "Quit"}));
    EXPECT_EQ(menu[4].id, "resume");

    status.pause = "indefinite";
    status.pausedUntil.reset();
    EXPECT_EQ(buildTrayMenu(status, utcClock)[0].text, "Paused");
}

TEST(TrayMenu, today_lists_six_sessions_with_their_upload_notes) {
    auto status = pairedIdle();
    // Eight sessions, each status with its note: logged has none, queued is waiting to upload,
    // notTracked is not tracked, refused is not logged; 95 minutes shows as 1h 35m.
    status.today = {{"Hades", 95, "logged"}, {"Hades", 45, "queued"}, {"Celeste", 5, "notTracked"},
                    {"Doom", 60, "refused"}, {"E", 1, "logged"},      {"F", 2, "logged"},
                    {"G", 3, "logged"},      {"H", 4, "logged"}};
    const auto menu = buildTrayMenu(status, utcClock);
    const std::vector<std::string> expected{"Not playing",
                                            "---",
                                            "Today",
                                            "    Hades · 1h 35m",
                                            "    Hades · 45m (waiting to upload)",
                                            "    Celeste · 5m (not tracked)",
                                            "    Doom · 1h (not logged)",
                                            "    E · 1m",
                                            "    F · 2m",
                                            "---"};
    const auto shown = texts(menu);
    // The first ten items are the header, a separator, "Today", the first six sessions and a
    // separator, so G and H are left out.
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 10), expected);
}

// With no sessions, "No sessions today" is item 2 and the submenu item 3; the count is in its text
// and each title is an info child.
TEST(TrayMenu, not_tracked_games_form_a_submenu_of_greyed_titles) {
    auto status = pairedIdle();
    status.notTracked = {"X", "Y", "Z"};
    const auto menu = buildTrayMenu(status, utcClock);
    const auto& sub = menu[3];
    EXPECT_EQ(sub.kind, Kind::submenu);
    EXPECT_EQ(sub.text, "Not tracked (3)");
    ASSERT_EQ(sub.children.size(), 3u);
    for (const auto& child : sub.children)
        EXPECT_EQ(child.kind, Kind::info);
    EXPECT_EQ(sub.children[2].text, "Z");
    EXPECT_EQ(menu[4].kind, Kind::separator);
}

// How many menus a refresh with `then` puts on the icon after a refresh with `first`.
int menuSetsAfter(const StatusSnapshot& first, const StatusSnapshot& then) {
    // A fresh shell and refresher each call, so the first refresh always sets a menu and only the
    // second one is counted.
    test_support::FakeShell shell;
    EXPECT_TRUE(shell.createTrayIcon("main", "Playtally"));
    TrayRefresher tray(utcClock);
    refresh(tray, shell, first);
    const int before = shell.menuSets;
    refresh(tray, shell, then);
    return shell.menuSets - before;
}

TEST(TrayMenuChange, changes_exactly_with_what_the_menu_shows) {
    auto base = pairedIdle();
    base.today = {{"T", 1, "logged"}};
    const auto menu = buildTrayMenu(base, utcClock);

    // Queued count, known games and the clock (with nothing playing) are not shown, so the menu
    // stays equal and no menu is set.
    auto sameView = base;
    sameView.queued = 9;    // not shown in the menu
    sameView.now += 30'000; // no playing entry, so the clock does not show
    sameView.knownGames = 77;
    EXPECT_EQ(buildTrayMenu(sameView, utcClock), menu);
    EXPECT_EQ(menuSetsAfter(base, sameView), 0);

    std::vector<std::function<void(StatusSnapshot&)>> edits{
        [](StatusSnapshot& s) { s.paired = false; },
        [](StatusSnapshot& s) { s.pause = "indefinite"; },
        [](StatusSnapshot& s) { s.today[0].minutes = 2; },
        [](StatusSnapshot& s) { s.today[0].status = "queued"; },
        [](StatusSnapshot& s) { s.notTracked = {"N"}; },
        [](StatusSnapshot& s) { s.startAtLogin = true; },
        [](StatusSnapshot& s) {
            // Started at now, so the header reads "Playing P · 0:00".
            s.playing = {{"P", s.now}};
        },
        // A title that only grows by a character.
        [](StatusSnapshot& s) {
            // T becomes T1, the same entry with its title one character longer, so the refresher
            // must notice a change in the text itself.
            s.today = {{"T1", 1, "logged"}};
        },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto changed = base;
        edits[i](changed);
        EXPECT_NE(buildTrayMenu(changed, utcClock), menu) << "edit " << i;
        EXPECT_EQ(menuSetsAfter(base, changed), 1) << "edit " << i;
    }
}

// Only six sessions are shown, so a change to the seventh leaves both the built menu and the menu
// set alone.
TEST(TrayMenuChange, a_seventh_session_today_is_not_shown_and_does_not_count) {
    auto status = pairedIdle();
    for (int i = 0; i < 7; ++i)
        status.today.push_back({"S" + std::to_string(i), i, "logged"});
    auto seventhChanged = status;
    seventhChanged.today[6].title = "other";
    EXPECT_EQ(buildTrayMenu(seventhChanged, utcClock), buildTrayMenu(status, utcClock));
    EXPECT_EQ(menuSetsAfter(status, seventhChanged), 0);
}

// An identical second status sets nothing; a game starting changes both the menu and the tooltip.
TEST(TrayRefresher, rebuilds_the_menu_only_when_its_content_changes) {
    test_support::FakeShell shell;
    ASSERT_TRUE(shell.createTrayIcon("main", "Playtally"));
    TrayRefresher tray(utcClock);

    auto status = pairedIdle();
    refresh(tray, shell, status);
    EXPECT_EQ(shell.menuSets, 1);
    EXPECT_EQ(shell.tooltipSets, 1);

    refresh(tray, shell, status);
    EXPECT_EQ(shell.menuSets, 1);
    EXPECT_EQ(shell.tooltipSets, 1);

    status.playing = {{"A", status.now}};
    refresh(tray, shell, status);
    EXPECT_EQ(shell.menuSets, 2);
    EXPECT_EQ(shell.tooltipSets, 2);
    EXPECT_EQ(shell.tooltip, "Playtally · Playing A");
}

TEST(TrayRefresher, a_menu_change_with_the_same_tooltip_leaves_the_tooltip_alone) {
    test_support::FakeShell shell;
    ASSERT_TRUE(shell.createTrayIcon("main", "Playtally"));
    TrayRefresher tray(utcClock);
    auto status = pairedIdle();
    status.playing = {{"A", status.now}};
    refresh(tray, shell, status);

    // The header moves from 0:00 to 0:01 and the menu is set again, while the tooltip "Playtally ·
    // Playing A" stays the same and is not set again.
    status.now += kMinute; // the elapsed time in the header moves on
    refresh(tray, shell, status);
    EXPECT_EQ(shell.menuSets, 2);
    EXPECT_EQ(shell.tooltipSets, 1);
    EXPECT_EQ(shell.menu[0].text, "Playing A · 0:01");
}

// With menuError set, setting the menu fails: the message goes to stderr and the tooltip is
// skipped. The next refresh, with the same status, builds the menu again, so a failed menu is not
// remembered as shown.
TEST(TrayRefresher, a_failed_menu_is_reported_and_retried_at_the_next_refresh) {
    test_support::FakeShell shell;
    ASSERT_TRUE(shell.createTrayIcon("main", "Playtally"));
    TrayRefresher tray(utcClock);
    shell.menuError = "out of handles";
    ::testing::internal::CaptureStderr();
    refresh(tray, shell, pairedIdle());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "couldn't build the tray menu: out of handles\n");
    EXPECT_EQ(shell.tooltipSets, 0);

    shell.menuError.reset();
    refresh(tray, shell, pairedIdle());
    EXPECT_EQ(shell.menuSets, 1);
    EXPECT_EQ(shell.tooltipSets, 1);
}

// No createTrayIcon call, so a refresh has no icon and sets neither menu nor tooltip.
TEST(TrayRefresher, does_nothing_without_a_tray_icon) {
    test_support::FakeShell shell;
    TrayRefresher tray(utcClock);
    refresh(tray, shell, pairedIdle());
    EXPECT_EQ(shell.menuSets, 0);
    EXPECT_EQ(shell.tooltipSets, 0);
}

} // namespace
} // namespace playtally
