// "Don't count time away" through the whole app: the page's command and the tray item, the
// settings file, the sources opened only while it is on, and the tracker ending play there.

#include "app/tray_actions.h"
#include "app_harness.h"
#include "platform/rfc3339.h"

#include <gtest/gtest.h>

namespace playtally::test_support {
namespace {

using Json = nlohmann::json;
constexpr Instant kTick = 30'000;
constexpr Instant kMinute = 60'000;
const std::string kSettingsPath = "/home/player/.config/app.playtally.desktop/settings.json";

class TimeAwayFlow : public ::testing::Test {
protected:
    void startPaired() {
        h.pair();
        ASSERT_TRUE(h.start());
        h.gameRuns(true);
    }

    // Ticks every 30 s from `from` up to and including `to`.
    void tickThrough(Instant from, Instant to) {
        for (Instant at = from; at <= to; at += kTick)
            h.tickAt(at);
    }

    void switchOn() {
        ASSERT_TRUE(h.handleCommandSync("set_dont_count_away", R"({"enabled":true})"));
    }

    // The games the latest heartbeat named.
    Json lastHeartbeatGames() {
        const auto heartbeats = h.service->requestsTo("/device/heartbeat");
        return heartbeats.empty() ? Json() : Json::parse(heartbeats.back().body)["running"];
    }

    AppHarness h;
};

TEST_F(TimeAwayFlow, off_by_default_nothing_is_opened_and_a_game_left_running_counts) {
    startPaired();
    tickThrough(kStart, kStart + 40 * kMinute);
    EXPECT_EQ(h.input.opened, 0);
    EXPECT_EQ(h.input.reads, 0);
    EXPECT_FALSE(h.status()["dontCountAway"]);
    EXPECT_EQ(h.status()["playing"].size(), 1U);
    EXPECT_FALSE(h.storage.files.contains(kSettingsPath)) << "nothing written while untouched";
}

// Switched on through the page: kept in the settings file, the sources opened once and read
// every tick; 15 minutes after the last key the session ends there, the heartbeat and the status
// show nothing played, and the next key press brings a new session.
TEST_F(TimeAwayFlow, on_play_ends_at_the_last_input_and_a_key_press_brings_a_new_session) {
    startPaired();
    switchOn();
    EXPECT_EQ(Json::parse(h.storage.files.at(kSettingsPath))["dontCountAway"], true);
    EXPECT_TRUE(h.status()["dontCountAway"]);

    const Instant lastKey = kStart + 5 * kMinute;
    h.input.keyboardMouseAt = lastKey;
    tickThrough(kStart, lastKey + 14 * kMinute + 30'000);
    EXPECT_EQ(h.status()["playing"].size(), 1U) << "14.5 min without input is still play";

    h.tickAt(lastKey + 15 * kMinute);
    EXPECT_EQ(h.input.opened, 1);
    EXPECT_GE(h.input.reads, 40);
    EXPECT_TRUE(h.status()["playing"].empty());
    EXPECT_EQ(lastHeartbeatGames(), Json::array());
    const auto uploads = h.service->requestsTo("/device/sessions");
    ASSERT_FALSE(uploads.empty());
    const Json sent = Json::parse(uploads.back().body)["sessions"];
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["endedAt"], formatRfc3339(lastKey));

    tickThrough(lastKey + 15 * kMinute + kTick, lastKey + 20 * kMinute);
    EXPECT_TRUE(h.status()["playing"].empty()) << "still away: nothing opens";
    EXPECT_TRUE(h.published().tracker.open.empty());

    const Instant back = lastKey + 20 * kMinute + 10'000;
    h.input.keyboardMouseAt = std::nullopt; // typing from now on
    tickThrough(back, back + 2 * kMinute);
    ASSERT_EQ(h.status()["playing"].size(), 1U);
    EXPECT_EQ(h.status()["playing"][0]["startedAt"], back);
    EXPECT_EQ(lastHeartbeatGames().size(), 1U);
}

TEST_F(TimeAwayFlow, a_locked_screen_ends_play_at_once_and_unlocking_resumes_it) {
    startPaired();
    switchOn();
    tickThrough(kStart, kStart + 10 * kMinute);
    h.input.locked = true;
    h.tickAt(kStart + 10 * kMinute + kTick);
    EXPECT_TRUE(h.status()["playing"].empty());
    ASSERT_EQ(h.published().recent.size(), 1U);
    EXPECT_EQ(h.published().recent[0].endedAt, kStart + 10 * kMinute);

    h.input.locked = false;
    tickThrough(kStart + 11 * kMinute, kStart + 13 * kMinute);
    EXPECT_EQ(h.status()["playing"].size(), 1U);
}

TEST_F(TimeAwayFlow, a_controller_keeps_the_player_present_without_keyboard_input) {
    startPaired();
    switchOn();
    h.input.keyboardMouseAt = kStart;
    for (Instant at = kStart; at <= kStart + 40 * kMinute; at += kTick) {
        h.input.controllerAt = at - 1000;
        h.tickAt(at);
    }
    EXPECT_EQ(h.status()["playing"].size(), 1U);
    EXPECT_TRUE(h.published().recent.empty());
}

// Never on silently: where no keyboard-and-mouse source can be read, the setting shows as off
// with the reason and play counts as with the setting off.
TEST_F(TimeAwayFlow, without_a_keyboard_and_mouse_source_it_shows_unavailable_and_counts_play) {
    startPaired();
    h.input.unreadable = "No X display to see keyboard and mouse input on.";
    switchOn();
    tickThrough(kStart, kStart + 40 * kMinute);
    const Json status = h.status();
    EXPECT_FALSE(status["dontCountAway"]);
    EXPECT_EQ(status["awayUnavailable"], "No X display to see keyboard and mouse input on.");
    EXPECT_EQ(status["playing"].size(), 1U);

    ASSERT_TRUE(h.handleCommandSync("set_dont_count_away", R"({"enabled":false})"));
    h.tickAt(kStart + 41 * kMinute);
    EXPECT_EQ(h.status()["awayUnavailable"], nullptr);
    EXPECT_EQ(h.input.open, 0) << "switched off, the sources are closed";
}

TEST_F(TimeAwayFlow, the_tray_item_toggles_the_setting_and_closes_the_sources_when_off) {
    startPaired();
    handleMenuItem(h.shared(), "dont_count_away");
    EXPECT_TRUE(h.status()["dontCountAway"]);
    h.tickAt(kStart);
    EXPECT_EQ(h.input.open, 1);
    const auto checked = [&] {
        for (const auto& item : h.shell.menu)
            if (item.id == "dont_count_away")
                return std::optional<bool>(item.checked);
        return std::optional<bool>();
    };
    EXPECT_EQ(checked(), true);

    handleMenuItem(h.shared(), "dont_count_away");
    h.tickAt(kStart + kTick);
    EXPECT_FALSE(h.status()["dontCountAway"]);
    EXPECT_EQ(Json::parse(h.storage.files.at(kSettingsPath))["dontCountAway"], false);
    EXPECT_EQ(h.input.open, 0);
    EXPECT_EQ(checked(), false);
}

// The choice outlives a restart; a garbled settings file starts with it off.
TEST_F(TimeAwayFlow, the_choice_is_read_from_the_settings_file_at_start) {
    struct Row {
        const char* file;
        bool on;
    };
    for (const Row row : {Row{R"({"dontCountAway":true})", true}, Row{"{oops", false}}) {
        AppHarness fresh;
        fresh.storage.files[kSettingsPath] = row.file;
        fresh.pair();
        ASSERT_TRUE(fresh.start());
        EXPECT_EQ(fresh.status()["dontCountAway"], row.on) << row.file;
    }
}

TEST_F(TimeAwayFlow, the_command_wants_a_boolean) {
    startPaired();
    std::string error;
    EXPECT_FALSE(
        h.handleCommandSync("set_dont_count_away", R"({"enabled":"yes"})", nullptr, &error));
    EXPECT_EQ(error, "Argument \"enabled\" must be true or false.");
    EXPECT_FALSE(h.storage.files.contains(kSettingsPath));
}

} // namespace
} // namespace playtally::test_support
