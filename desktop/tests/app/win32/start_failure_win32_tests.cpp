// The program itself under Wine, started the way a user starts it while its hand-over to a
// running instance cannot succeed: the one-instance guard is held here, by a process with no
// window to hand over to. The start fails, and says so where a user of a GUI program sees it.

#include "dialog_probe.h"
#include "platform/app_id.h"
#include "platform/log.h"
#include "platform/win32/unique_handles.h"
#include "shell/win32/instance_guard.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace playtally::win32 {
namespace {

using namespace std::chrono_literals;

// A limit that only stops a broken test from hanging; nothing is timed against it.
constexpr auto kPatience = 60s;

std::wstring programPath() {
    wchar_t test[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, test, MAX_PATH);
    return (std::filesystem::path(test).parent_path() / PLAYTALLY_PROGRAM_FROM_TEST)
        .lexically_normal()
        .make_preferred()
        .wstring();
}

std::string lastLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        last = line;
    }
    return last;
}

TEST(StartFailureWindows, a_start_that_cannot_hand_over_shows_the_log_line_in_a_message_box) {
    const InstanceGuard held(kAppId);
    ASSERT_TRUE(held.first()) << "a Playtally already runs in this Wine prefix";

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + programPath() + L"\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info));
    const UniqueHandle program(info.hProcess);
    const UniqueHandle thread(info.hThread);

    HWND box = nullptr;
    for (auto waited = 0ms; box == nullptr && waited < kPatience; waited += 100ms) {
        std::this_thread::sleep_for(100ms);
        box = findFallbackDialog(info.dwProcessId);
    }
    ASSERT_NE(box, nullptr) << "no message box titled Playtally";
    EXPECT_NE(dialogText(box).find(L"failed to start Playtally\n"), std::wstring::npos)
        << "the box reads: " << std::string(dialogText(box).begin(), dialogText(box).end());
    const auto log = logFilePath();
    ASSERT_TRUE(log);
    EXPECT_TRUE(lastLine(*log).ends_with(" failed to start Playtally")) << lastLine(*log);

    // The program waits for the user to read it, and ends when it is closed.
    EXPECT_EQ(::WaitForSingleObject(program.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    HWND ok = dialogButton(box, L"OK");
    ASSERT_NE(ok, nullptr);
    ::PostMessageW(ok, BM_CLICK, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(
                  program.get(), static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())),
              static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ::GetExitCodeProcess(program.get(), &code);
    EXPECT_EQ(code, 1u);
}

} // namespace
} // namespace playtally::win32
