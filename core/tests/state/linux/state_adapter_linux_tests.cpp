// Linux only: where the state file goes, real time zones, and POSIX file behaviour.

#include "platform/log.h"
#include "state/linux/tz_local_zone.h"
#include "state/local_zone.h"
#include "state/settings_file.h"
#include "state/state_file.h"
#include "state/state_json.h"
#include "state_samples.h"
#include "temp_folder.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace playtally {
namespace {

using test_support::readAll;
using test_support::richState;
using test_support::TempFolder;
using test_support::utf8;
using test_support::writeAll;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct PathCase {
    const char* name;
    const char* xdgConfigHome;
    const char* expected;
};

class StateFilePathLinux : public ::testing::TestWithParam<PathCase> {};

TEST_P(StateFilePathLinux, follows_xdg_config_home_else_dot_config) {
    const ScopedEnv home("HOME", "/home/player");
    const ScopedEnv config("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    EXPECT_EQ(stateFilePath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFilePathLinux,
    ::testing::Values(
        PathCase{"xdg_set", "/srv/conf", "/srv/conf/app.playtally.desktop/state.json"},
        PathCase{"xdg_with_trailing_slash", "/srv/conf/",
                 "/srv/conf/app.playtally.desktop/state.json"},
        PathCase{"xdg_unset", nullptr, "/home/player/.config/app.playtally.desktop/state.json"},
        PathCase{"xdg_empty", "", "/home/player/.config/app.playtally.desktop/state.json"},
        PathCase{"xdg_relative_is_ignored", "conf",
                 "/home/player/.config/app.playtally.desktop/state.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateFilePathLinux, without_home_falls_back_to_the_password_database) {
    const ScopedEnv home("HOME", nullptr);
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const auto path = stateFilePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->ends_with("/.config/app.playtally.desktop/state.json")) << *path;
    EXPECT_TRUE(path->starts_with("/")) << *path;
}

TEST(StorageLinux, rename_replaces_a_state_file_that_another_descriptor_holds_open) {
    TempFolder temp;
    const auto file = temp.path() / "state.json";
    writeAll(file, "old");
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::testing::internal::CaptureStderr();
    saveState(utf8(file), richState());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::close(reader);
    EXPECT_EQ(readAll(file), encode(richState()));
}

TEST(StorageLinux, write_that_the_device_refuses_is_a_failure) {
    // /dev/full accepts the open and refuses every byte.
    EXPECT_FALSE(systemStateStorage().writeFile("/dev/full", "{}", false));
    EXPECT_FALSE(systemStateStorage().writeFile("/dev/full", "{}", true));
}

TEST(StorageLinux, folder_flush_of_a_missing_folder_is_a_failure) {
    TempFolder temp;
    EXPECT_FALSE(systemStateStorage().flushFolderOf(utf8(temp.path() / "none" / "state.json")));
}

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The state file, the log and their folders, on a fresh start and on a start over ones that an
// older version left readable to every user, under the usual umask.
TEST(StorageLinux, the_programs_files_and_folders_are_the_users_alone) {
    const mode_t umaskBefore = ::umask(022);
    struct StartCase {
        const char* name;
        bool leftReadable;
    };
    for (const StartCase c : {StartCase{"fresh", false}, StartCase{"over 0644 and 0755", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const auto stateFolder = temp.path() / "config" / "app.playtally.desktop";
        const auto stateFile = stateFolder / "state.json";
        const auto logFolder = temp.path() / "state" / "playtally";
        const auto logFile = logFolder / "playtally.log";
        if (c.leftReadable) {
            std::filesystem::create_directories(stateFolder);
            std::filesystem::create_directories(logFolder);
            writeAll(stateFile, encode(richState()));
            writeAll(logFile, "older\n");
            ASSERT_EQ(permissionsOf(stateFolder), 0755);
            ASSERT_EQ(permissionsOf(stateFile), 0644);
        }

        // What a start does before anything else: load the state, log the start line.
        const LoadedState loaded = loadState(utf8(stateFile));
        LogFile(logFile).write(0, "start");
        if (c.leftReadable) {
            EXPECT_EQ(permissionsOf(stateFolder), 0700) << "before any save";
            EXPECT_EQ(permissionsOf(stateFile), 0600) << "before any save";
        } else {
            EXPECT_EQ(permissionsOf(temp.path() / "state"), 0700) << "created as XDG asks";
        }
        EXPECT_EQ(permissionsOf(logFolder), 0700);
        EXPECT_EQ(permissionsOf(logFile), 0600);

        saveState(utf8(stateFile), loaded.state);
        EXPECT_EQ(permissionsOf(stateFolder), 0700);
        EXPECT_EQ(permissionsOf(stateFile), 0600);
        const auto settingsFile = stateFolder / "settings.json";
        ASSERT_TRUE(saveSettings(utf8(settingsFile), Settings{true}));
        EXPECT_EQ(permissionsOf(settingsFile), 0600);
        if (!c.leftReadable) {
            EXPECT_EQ(permissionsOf(temp.path() / "config"), 0700) << "created as XDG asks";
        }
    }
    ::umask(umaskBefore);
}

constexpr Instant kHour = 3'600'000;

struct ZoneCase {
    const char* name;
    const char* tz;
    // UTC instants.
    Instant now;
    Instant expectedStart;
};

// Instants checked against `zdump -v` of each zone.
std::vector<ZoneCase> zoneCases() {
    // 2012-11-04T04:00Z is 00:00 CDT in Havana; at 05:00Z the clock goes back to 00:00 CST.
    const Instant havanaFirstMidnight = 1'352'001'600'000;
    // 2012-04-01T05:00Z: Havana's clock jumps from 23:59:59 CST straight to 01:00 CDT.
    const Instant havanaJump = 1'333'256'400'000;
    // 2015-10-18T03:00Z: São Paulo's clock jumps from 23:59:59 to 01:00.
    const Instant saoPauloJump = 1'445'137'200'000;
    // 2010-03-27T22:00Z: Beirut's clock jumps from 23:59:59 to 01:00.
    const Instant beirutJump = 1'269'727'200'000;
    // 2023-11-14T00:00Z.
    const Instant utcMidnight = 1'699'920'000'000;
    return {
        {"havana_midnight_twice_seen_in_the_first_hour", "America/Havana",
         havanaFirstMidnight + kHour / 2, havanaFirstMidnight},
        {"havana_midnight_twice_seen_in_the_repeated_hour", "America/Havana",
         havanaFirstMidnight + kHour + kHour / 2, havanaFirstMidnight},
        {"havana_midnight_skipped", "America/Havana", havanaJump + kHour, havanaJump + kHour},
        {"havana_day_after_the_jump", "America/Havana", havanaJump + 24 * kHour,
         havanaJump + 23 * kHour},
        {"sao_paulo_midnight_skipped", "America/Sao_Paulo", saoPauloJump + 3 * kHour,
         saoPauloJump + 3 * kHour},
        {"beirut_midnight_skipped", "Asia/Beirut", beirutJump + 10 * kHour,
         beirutJump + 10 * kHour},
        {"kolkata_half_hour", "Asia/Kolkata", utcMidnight + 20 * kHour,
         utcMidnight + 24 * kHour - 5 * kHour - kHour / 2},
        {"berlin_ordinary_day", "Europe/Berlin", utcMidnight + 12 * kHour, utcMidnight - kHour},
        {"tz_rule_string", "EST5", utcMidnight + 2 * kHour, utcMidnight - 24 * kHour + 5 * kHour},
    };
}

class RealZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(RealZones, local_day_starts_where_the_zone_database_says) {
    const ScopedEnv tz("TZ", GetParam().tz);
    EXPECT_EQ(startOfLocalDay(GetParam().now, systemLocalZone()), GetParam().expectedStart);
}

INSTANTIATE_TEST_SUITE_P(Zones, RealZones, ::testing::ValuesIn(zoneCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealZones, a_change_of_tz_takes_effect_at_once) {
    const Instant now = 1'699'920'000'000;
    std::optional<std::int32_t> tokyo;
    std::optional<std::int32_t> newYork;
    {
        const ScopedEnv tz("TZ", "Asia/Tokyo");
        tokyo = systemLocalZone().utcOffsetAt(now);
    }
    {
        const ScopedEnv tz("TZ", "America/New_York");
        newYork = systemLocalZone().utcOffsetAt(now);
    }
    EXPECT_EQ(tokyo, 9 * 3600);
    EXPECT_EQ(newYork, -5 * 3600);
}

// A zone file changed in place under an unchanged TZ, as a new /etc/localtime is: the C library
// keeps the zone it loaded, so only the zone's own check makes the change count. A zone file of
// the test's own, named by TZ, stands in for /etc/localtime.
TEST(ZoneFileLinux, a_changed_zone_file_counts_from_the_next_check) {
    const Instant now = 1'699'920'000'000;
    TempFolder temp;
    const auto zoneFile = temp.path() / "localtime";
    std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Tokyo", zoneFile);
    const ScopedEnv tz("TZ", (":" + utf8(zoneFile)).c_str());
    const auto zone = makeTzLocalZone(utf8(temp.path() / "unused"));
    EXPECT_EQ(zone->utcOffsetAt(now), 9 * 3600);

    // Replaced the way tools replace it: a new file renamed over the old one.
    std::filesystem::copy_file("/usr/share/zoneinfo/America/New_York", temp.path() / "new");
    std::filesystem::rename(temp.path() / "new", zoneFile);
    zone->noticeChange();
    EXPECT_EQ(zone->utcOffsetAt(now), -5 * 3600);

    zone->noticeChange();
    EXPECT_EQ(zone->utcOffsetAt(now), -5 * 3600) << "no change, no reload";
}

// While the zone reloads a changed file, a thread that reads the zone on its own, as any library
// may (mktime takes TZ afresh on every call), sees the old zone or the new one, never a third.
TEST(ZoneFileLinux, a_reload_never_shows_a_reader_another_zone) {
    TempFolder temp;
    const auto zoneFile = temp.path() / "localtime";
    const std::filesystem::path zones[] = {"/usr/share/zoneinfo/Asia/Tokyo",
                                           "/usr/share/zoneinfo/Asia/Kolkata"};
    std::tm noon{};
    noon.tm_year = 124;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    const std::time_t noonUtc = timegm(&noon);
    const std::time_t tokyoNoon = noonUtc - std::time_t{9} * 3600;
    const std::time_t kolkataNoon = noonUtc - (std::time_t{5} * 3600 + 1800);

    for (const std::string spelling : {":", ""}) {
        SCOPED_TRACE("TZ=" + spelling + utf8(zoneFile));
        std::filesystem::copy_file(zones[0], zoneFile,
                                   std::filesystem::copy_options::overwrite_existing);
        const ScopedEnv tz("TZ", (spelling + utf8(zoneFile)).c_str());
        const auto zone = makeTzLocalZone(utf8(temp.path() / "unused"));
        zone->noticeChange();

        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        int wrong = 0;
        std::thread reader([&] {
            while (!done) {
                std::tm local = noon;
                local.tm_isdst = -1;
                const std::time_t read = std::mktime(&local);
                wrong += read != tokyoNoon && read != kolkataNoon ? 1 : 0;
                ++reads;
            }
        });
        while (reads == 0) {
            std::this_thread::yield();
        }
        for (int reload = 1; reload <= 400; ++reload) {
            std::filesystem::copy_file(zones[reload % 2], temp.path() / "new");
            std::filesystem::rename(temp.path() / "new", zoneFile);
            zone->noticeChange();
        }
        done = true;
        reader.join();
        EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    }
}

} // namespace
} // namespace playtally
