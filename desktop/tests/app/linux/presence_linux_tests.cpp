// The Linux input sources against the real system: event devices played by pipes in a folder of
// the test's own (no /dev/input here), and the X display the test runs on.

#include "app/linux/dbus_calls.h"
#include "app/linux/presence_sources_linux.h"
#include "state/temp_folder.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace playtally {
namespace {

using test_support::TempFolder;

constexpr Instant kT0 = 1'750'000'000'000;

// A pipe standing in for /dev/input/eventN: what is written to it is what the device reports.
class FakeDevice {
public:
    FakeDevice(const std::filesystem::path& folder, const std::string& name)
        : path_(folder / name) {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        // Open for reading too, so that opening never waits for the other end.
        fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
    }
    ~FakeDevice() { close(fd_); }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    void send(unsigned short type, unsigned short code, int value, Instant at) {
        input_event event{};
        event.input_event_sec = at / 1000;
        event.input_event_usec = (at % 1000) * 1000;
        event.type = type;
        event.code = code;
        event.value = value;
        ASSERT_EQ(write(fd_, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    }

    // The first `bytes` of a record, the rest to follow.
    void sendPart(const input_event& event, std::size_t from, std::size_t to) {
        const auto* bytes = reinterpret_cast<const char*>(&event);
        ASSERT_EQ(write(fd_, bytes + from, to - from), static_cast<ssize_t>(to - from));
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

TEST(EventDeviceControllers, gamepad_buttons_count_and_a_keyboard_does_not) {
    TempFolder folder;
    FakeDevice pad(folder.path(), "event3");
    FakeDevice keyboard(folder.path(), "event0");
    FakeDevice notAnEventDevice(folder.path(), "mouse0");
    const auto controllers = makeEventDeviceControllers(test_support::utf8(folder.path()));
    const Instant now = kT0 + 60'000;

    EXPECT_EQ(controllers->newestInput(now), std::nullopt) << "nothing sent yet";

    keyboard.send(EV_KEY, KEY_A, 1, kT0 + 1000);
    keyboard.send(EV_SYN, SYN_REPORT, 0, kT0 + 1000);
    notAnEventDevice.send(EV_KEY, BTN_SOUTH, 1, kT0 + 2000);
    EXPECT_EQ(controllers->newestInput(now), std::nullopt) << "no controller spoke";

    pad.send(EV_KEY, BTN_SOUTH, 1, kT0 + 3000);
    pad.send(EV_SYN, SYN_REPORT, 0, kT0 + 3000);
    pad.send(EV_ABS, ABS_X, 12000, kT0 + 4500);
    EXPECT_EQ(controllers->newestInput(now), kT0 + 4500) << "the newest of the pad's input";
    EXPECT_EQ(controllers->newestInput(now), std::nullopt) << "drained: nothing new";

    pad.send(EV_ABS, ABS_RZ, 255, kT0 + 5000);
    EXPECT_EQ(controllers->newestInput(now), kT0 + 5000) << "a trigger alone, once known a pad";
}

TEST(EventDeviceControllers, stick_motion_of_a_device_not_known_as_a_pad_is_not_input) {
    TempFolder folder;
    FakeDevice touchpad(folder.path(), "event1");
    const auto controllers = makeEventDeviceControllers(test_support::utf8(folder.path()));
    touchpad.send(EV_ABS, ABS_X, 300, kT0);
    EXPECT_EQ(controllers->newestInput(kT0 + 1000), std::nullopt);
}

TEST(EventDeviceControllers, a_pad_plugged_in_later_is_found_and_a_record_cut_in_two_is_read) {
    TempFolder folder;
    const auto controllers = makeEventDeviceControllers(test_support::utf8(folder.path()));
    EXPECT_EQ(controllers->newestInput(kT0), std::nullopt);

    FakeDevice pad(folder.path(), "event7");
    input_event press{};
    press.input_event_sec = (kT0 + 2000) / 1000;
    press.type = EV_KEY;
    press.code = BTN_START;
    press.value = 1;
    pad.sendPart(press, 0, 10);
    EXPECT_EQ(controllers->newestInput(kT0 + 3000), std::nullopt) << "half a record";
    pad.sendPart(press, 10, sizeof press);
    EXPECT_EQ(controllers->newestInput(kT0 + 3000), kT0 + 2000);
}

TEST(EventDeviceControllers, a_stamp_from_the_future_counts_as_now) {
    TempFolder folder;
    FakeDevice pad(folder.path(), "event2");
    const auto controllers = makeEventDeviceControllers(test_support::utf8(folder.path()));
    pad.send(EV_KEY, BTN_SOUTH, 1, kT0 + 3'600'000);
    EXPECT_EQ(controllers->newestInput(kT0), kT0);
}

TEST(EventDeviceControllers, a_missing_folder_has_no_controllers) {
    const auto controllers = makeEventDeviceControllers("/nonexistent/input");
    EXPECT_EQ(controllers->newestInput(kT0), std::nullopt);
}

// Presses Shift on the display, as a user would.
void pressShift() {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execlp("xdotool", "xdotool", "key", "shift", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed";
}

// Needs an X display with the XScreenSaver extension (the test runs under Xvfb) and xdotool.
TEST(X11InputIdle, idle_time_gives_the_last_input_and_a_key_press_moves_it) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    const auto idle = makeX11InputIdle();
    const Instant now = kT0 + 3'600'000;
    const auto before = idle->lastInput(now);
    ASSERT_TRUE(before.has_value()) << before.error();
    EXPECT_LE(*before, now);
    pressShift();
    const auto after = idle->lastInput(now);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_GE(*after, *before);
    EXPECT_GT(*after, now - 5000) << "the key press was just now";
}

TEST(X11InputIdle, without_a_display_it_is_unavailable_with_the_reason) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    const auto idle = makeX11InputIdle();
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
    const auto got = idle->lastInput(kT0);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "No X display to see keyboard and mouse input on.");
}

// Whether `name` has an owner on the session bus.
bool nameOwned(const char* name) {
    const auto bus = dbus::connect(G_BUS_TYPE_SESSION);
    const auto reply =
        dbus::call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), "(b)");
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

// Needs a session bus of its own (the test runs in dbus-run-session).
TEST(DesktopBusInputIdle, the_compositors_idle_time_gives_the_last_input) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "no session bus";
    const Instant now = kT0 + 3'600'000;
    {
        const auto idle = makeDesktopBusInputIdle();
        const auto none = idle->lastInput(now);
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error(), "This Wayland desktop doesn't tell how long input has been idle.");
    }

    const pid_t monitor = fork();
    ASSERT_GE(monitor, 0);
    if (monitor == 0) {
        execl("/usr/bin/python3", "python3", PLAYTALLY_FAKE_IDLE_MONITOR, "754000", nullptr);
        _exit(127);
    }
    // Waits for the monitor to own its name, for ten seconds at most.
    for (int i = 0; i < 100 && !nameOwned("org.gnome.Mutter.IdleMonitor"); ++i)
        usleep(100'000);
    const auto idle = makeDesktopBusInputIdle();
    const auto got = idle->lastInput(now);
    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, now - 754'000);
}

} // namespace
} // namespace playtally
