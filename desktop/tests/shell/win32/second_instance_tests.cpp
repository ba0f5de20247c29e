// Two processes of the shell demo under one application id: the second hands its start over to
// the first and ends with 0; the first shows it got it and quits when asked to. A second start
// that finds no one to hand over to fails.

#include "platform/win32/unique_handles.h"
#include "shell/win32/instance_guard.h"
#include "shell/win32/win32_shell.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

namespace playtally::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path besideThisTest(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / name;
}

struct Process {
    UniqueHandle handle;

    // Waits up to `limit` for the end; none while it still runs.
    std::optional<DWORD> exitCode(std::chrono::milliseconds limit) const {
        if (::WaitForSingleObject(handle.get(), static_cast<DWORD>(limit.count())) !=
            WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(handle.get(), &code);
        return code;
    }
};

Process start(const std::wstring& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        ADD_FAILURE() << "could not start: error " << ::GetLastError();
        return {};
    }
    ::CloseHandle(info.hThread);
    return {UniqueHandle(info.hProcess)};
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t count(const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++found;
    }
    return found;
}

// Waits up to ten seconds for the log to hold `line`.
bool logShows(const fs::path& log, const std::string& line) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (readAll(log).find(line) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class SecondInstance : public ::testing::Test {
protected:
    void TearDown() override {
        if (first.handle && !first.exitCode(0ms)) {
            ::TerminateProcess(first.handle.get(), 99);
        }
        std::error_code ignored;
        fs::remove(log, ignored);
    }

    const std::string appId =
        "app.playtally.desktop.test.handover." + std::to_string(::GetCurrentProcessId());
    const fs::path log = fs::temp_directory_path() /
                         ("playtally-handover-" + std::to_string(::GetCurrentProcessId()) + ".log");
    const std::wstring command = L"\"" + besideThisTest(L"shell_demo.exe").wstring() +
                                 L"\" --app-id " + std::wstring(appId.begin(), appId.end()) +
                                 L" --log \"" + log.wstring() + L"\"";
    Process first;
};

TEST_F(SecondInstance, hands_over_to_the_first_and_ends) {
    first = start(command);
    ASSERT_TRUE(logShows(log, "ready tray=1 menu=ok")) << readAll(log);

    const Process second = start(command + L" --background");
    EXPECT_EQ(second.exitCode(20s), 0u);
    EXPECT_TRUE(logShows(log, "second-instance")) << readAll(log);
    EXPECT_EQ(count(readAll(log), "ready"), 1u) << "the second start ran its own shell";
    EXPECT_FALSE(first.exitCode(0ms)) << "the first instance ended";

    // Asked to quit from outside, as the end-to-end test does.
    HWND hidden = ::FindWindowW(shellWindowClass(appId).c_str(), nullptr);
    ASSERT_NE(hidden, nullptr);
    ::PostMessageW(hidden, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.exitCode(20s), 0u);
    EXPECT_EQ(count(readAll(log), "session-end"), 1u) << readAll(log);
}

TEST_F(SecondInstance, fails_when_the_running_instance_cannot_be_told) {
    // The guard is taken here, by a process that has no window to hand over to.
    const InstanceGuard held(appId);
    ASSERT_TRUE(held.first());
    const Process second = start(command);
    const std::optional<DWORD> code = second.exitCode(30s);
    ASSERT_TRUE(code) << "the second start did not end";
    EXPECT_NE(*code, 0u);
}

} // namespace
} // namespace playtally::win32
