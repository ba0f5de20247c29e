// Windows only: the roaming application-data folder, the replacing rename onto a file that
// someone else holds open, and the zone conversion against the system's own bias.

#include "platform/win32/unique_handles.h"
#include "state/local_zone.h"
#include "state/state_file.h"
#include "state/state_json.h"
#include "state_samples.h"
#include "temp_folder.h"
#include "text/utf.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <gtest/gtest.h>

namespace playtally {
namespace {

using test_support::readAll;
using test_support::richState;
using test_support::TempFolder;
using test_support::utf8;
using test_support::writeAll;

using win32::ownHandle;
using win32::UniqueHandle;

TEST(StateFilePathWindows, lies_in_the_roaming_application_data_folder) {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    ASSERT_NE(appData, nullptr);
    const std::string expected =
        fromUtf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(appData), std::wcslen(appData))) +
        "\\app.playtally.desktop\\state.json";
    EXPECT_EQ(stateFilePath(), expected);
}

class OpenTarget : public ::testing::Test {
protected:
    UniqueHandle openState(DWORD share) {
        return ownHandle(CreateFileW(file().wstring().c_str(), GENERIC_READ, share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    std::filesystem::path file() const { return temp.path() / "state.json"; }

    TempFolder temp;
};

// Whether a replacing rename may take the place of a file that is open, even with delete sharing,
// depends on the Windows version and the file system (Wine refuses). Either way the save is all or
// nothing, says so when it fails, and the next save after the file is closed goes through.
TEST_F(OpenTarget, save_onto_a_state_file_open_with_delete_sharing_is_all_or_nothing) {
    writeAll(file(), "old");
    UniqueHandle reader = openState(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader);
    ::testing::internal::CaptureStderr();
    saveState(utf8(file()), richState());
    const std::string line = ::testing::internal::GetCapturedStderr();
    reader.reset();
    if (line.empty()) {
        EXPECT_EQ(readAll(file()), encode(richState()));
    } else {
        EXPECT_EQ(line, "couldn't save tracker state to " + utf8(file()) + "\n");
        EXPECT_EQ(readAll(file()), "old");
    }

    saveState(utf8(file()), defaultState());
    EXPECT_EQ(readAll(file()), encode(defaultState()));
}

TEST_F(OpenTarget, state_file_locked_by_another_program_fails_the_save_and_keeps_the_old_file) {
    writeAll(file(), "old");
    UniqueHandle locker = openState(FILE_SHARE_READ);
    ASSERT_TRUE(locker);
    ::testing::internal::CaptureStderr();
    saveState(utf8(file()), richState());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "couldn't save tracker state to " + utf8(file()) + "\n");
    locker.reset();
    EXPECT_EQ(readAll(file()), "old");

    saveState(utf8(file()), richState());
    EXPECT_EQ(readAll(file()), encode(richState()));
}

// A backup tool or a virus scanner holding the file is a sharing violation, not a first start.
TEST_F(OpenTarget, a_state_file_held_without_read_sharing_is_kept_as_bad_by_the_first_save) {
    writeAll(file(), encode(richState()));
    UniqueHandle locker = openState(0);
    ASSERT_TRUE(locker);
    const LoadedState loaded = loadState(utf8(file()));
    locker.reset();
    EXPECT_EQ(loaded.state, defaultState());
    EXPECT_TRUE(loaded.damaged);

    StateFile stateFile{utf8(file()), loaded.damaged};
    EXPECT_TRUE(saveState(stateFile, defaultState()));
    EXPECT_EQ(readAll(temp.path() / "state.json.bad"), encode(richState()));
}

TEST(StateFileWindows, forward_slashes_in_the_path_are_folders_too) {
    TempFolder temp;
    std::string path = utf8(temp.path() / "a" / "b" / "state.json");
    std::replace(path.begin(), path.end(), '\\', '/');
    saveState(path, richState());
    EXPECT_EQ(readAll(temp.path() / "a" / "b" / "state.json"), encode(richState()));
}

// Where the roaming folder is redirected to a network share, or given in the \\?\ form, the save
// creates the folders below the share or drive and never the share itself. Wine serves
// \\server\share from the prefix's dosdevices\unc folder, so a folder made there stands in for
// a share on the network.
enum class Place { temporaryFolder, networkShare };

struct FolderFormCase {
    const char* name;
    Place place;
    const char* prefix; // put before the place's own path
};

class StateFolderForms : public ::testing::TestWithParam<FolderFormCase> {
protected:
    void SetUp() override {
        if (GetParam().place == Place::networkShare) {
            const char* prefix = std::getenv("WINEPREFIX");
            if (prefix == nullptr) {
                GTEST_SKIP() << "a share stands in only under Wine";
            }
            std::string unc = std::string("Z:") + prefix + "/dosdevices/unc/" + server;
            std::replace(unc.begin(), unc.end(), '/', '\\');
            serverFolder = unc;
            std::filesystem::create_directories(shareFolder());
        }
    }
    void TearDown() override {
        std::error_code ignored;
        if (!serverFolder.empty()) {
            std::filesystem::remove_all(serverFolder, ignored);
        }
    }

    std::filesystem::path shareFolder() const { return serverFolder / "share"; }
    std::filesystem::path placeFolder() const {
        return GetParam().place == Place::networkShare ? shareFolder() : temp.path();
    }
    std::string placeText() const {
        return GetParam().place == Place::networkShare ? server + "\\share" : utf8(temp.path());
    }

    const std::string server = "playtally-test-" + std::to_string(GetCurrentProcessId());
    std::filesystem::path serverFolder;
    TempFolder temp;
};

TEST_P(StateFolderForms, first_save_creates_the_folders_below_the_share_or_drive) {
    const std::string path = GetParam().prefix + placeText() + "\\roaming\\app\\state.json";
    ::testing::internal::CaptureStderr();
    saveState(path, richState());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readAll(placeFolder() / "roaming" / "app" / "state.json"), encode(richState()));
    EXPECT_EQ(loadState(path).state, richState());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StateFolderForms,
    ::testing::Values(FolderFormCase{"long_form_of_a_drive", Place::temporaryFolder, R"(\\?\)"},
                      FolderFormCase{"network_share", Place::networkShare, R"(\\)"},
                      FolderFormCase{"long_form_of_a_network_share", Place::networkShare,
                                     R"(\\?\UNC\)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalZoneWindows, offset_now_agrees_with_the_system_bias) {
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    ASSERT_NE(which, TIME_ZONE_ID_INVALID);
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (which == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const Instant instant = ticks / 10'000 - 11'644'473'600'000;
    EXPECT_EQ(systemLocalZone().utcOffsetAt(instant), -bias * 60);
}

} // namespace
} // namespace playtally
