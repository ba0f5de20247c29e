// The Windows process source against the real system (Wine in the test runs): this test process,
// a program it starts from a folder of its own, the kernel fallback and the window flag.

#include "../../state/temp_folder.h"
#include "../recording_process_source.h"
#include "platform/win32/unique_handles.h"
#include "running_probe.h"
#include "system/process_snapshot.h"
#include "system/process_source.h"
#include "text/ascii.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally {
namespace {

using test_support::ownExecutable;
using test_support::ProbeChild;
using test_support::processesOf;
using test_support::RecordingSource;
using test_support::TempFolder;
using test_support::utf8;

bool flagged(const std::vector<RunningProcess>& processes, const std::string& path) {
    return std::ranges::any_of(
        processes, [&](const RunningProcess& p) { return p.path == path && p.hasWindow; });
}

// Paths compare without regard to letter case, as Windows compares them.
bool containsPath(const std::vector<RunningProcess>& processes, const std::string& path) {
    return std::ranges::any_of(
        processes, [&](const RunningProcess& p) { return equalsIgnoringAsciiCase(p.path, path); });
}

TEST(Win32ProcessSource, sees_itself_with_its_full_path) {
    ProcessScanner scanner;
    EXPECT_TRUE(containsPath(processesOf(scanner.scan(false)), utf8(ownExecutable())));
}

TEST(Win32ProcessSource, finds_a_started_program_by_path_once_and_forgets_it_when_it_ends) {
    TempFolder temp;
    ProbeChild child(temp.path() / L"Games" / L"Probe");
    ASSERT_TRUE(child.running());
    const std::string program = utf8(child.program());

    RecordingSource source;
    ProcessScanner scanner(source);
    EXPECT_TRUE(containsPath(processesOf(scanner.scan(false)), program));
    EXPECT_TRUE(containsPath(processesOf(scanner.scan(false)), program));
    EXPECT_EQ(std::ranges::count(source.imageQueries, child.pid()), 1);
    for (std::uint32_t pid : source.imageQueries)
        EXPECT_GE(pid, 5u) << "the idle and system processes are not programs";

    child.stop();
    EXPECT_FALSE(containsPath(processesOf(scanner.scan(false)), program));
}

TEST(Win32ProcessSource, lists_a_started_program_by_name_in_the_programs_own_session) {
    TempFolder temp;
    ProbeChild child(temp.path() / L"Games" / L"Probe");
    ASSERT_TRUE(child.running());

    const std::unique_ptr<ProcessSource> source = makeSystemProcessSource();
    const std::optional<std::uint32_t> own = source->ownSession();
    ASSERT_TRUE(own.has_value());
    const ProcessListing entries = source->listProcesses();
    ASSERT_TRUE(entries.has_value());
    const auto listed = std::ranges::find(*entries, child.pid(), &ProcessEntry::pid);
    ASSERT_NE(listed, entries->end());
    EXPECT_EQ(listed->exeName, "Probe Game.exe");
    EXPECT_EQ(listed->session, own);
}

TEST(Win32ProcessSource, process_refusing_to_open_is_found_through_the_kernel_and_its_drive) {
    RecordingSource source;
    if (!source.real->kernelImagePath(GetCurrentProcessId()))
        GTEST_SKIP() << "this system does not answer the kernel image query";
    source.refuseOpening = true;
    ProcessScanner scanner(source);
    EXPECT_TRUE(containsPath(processesOf(scanner.scan(false)), utf8(ownExecutable())));
}

TEST(Win32ProcessSource, drive_letters_name_their_devices) {
    const std::unique_ptr<ProcessSource> source = makeSystemProcessSource();
    const char ownDrive = asciiUpper(utf8(ownExecutable()).front());
    const std::optional<std::string> device = source->driveDevice(ownDrive);
    ASSERT_TRUE(device.has_value());
    EXPECT_TRUE(device->starts_with(R"(\Device\)")) << *device;

    const DWORD defined = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if ((defined & (1u << (letter - 'A'))) == 0) {
            EXPECT_EQ(source->driveDevice(letter), std::nullopt) << letter;
            break;
        }
    }
}

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

class TestWindow {
public:
    TestWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = plainWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PlaytallyProcessSourceTest";
        RegisterClassW(&windowClass);
        window_.reset(CreateWindowExW(0, windowClass.lpszClassName, L"test",
                                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                      nullptr, windowClass.hInstance, nullptr));
    }

    bool created() const { return static_cast<bool>(window_); }

private:
    win32::UniqueWindow window_;
};

TEST(Win32ProcessSource, flags_processes_with_a_visible_main_window_only_when_asked) {
    TempFolder temp;
    ProbeChild windowless(temp.path() / L"Tool");
    ASSERT_TRUE(windowless.running());
    TestWindow window;
    if (!window.created())
        GTEST_SKIP() << "no display to create a window on";

    ProcessScanner scanner;
    const std::string self = utf8(ownExecutable());
    std::vector<RunningProcess> processes = processesOf(scanner.scan(true));
    for (RunningProcess& p : processes)
        p.path = asciiLowered(p.path);
    EXPECT_TRUE(flagged(processes, asciiLowered(self)));
    EXPECT_TRUE(containsPath(processes, utf8(windowless.program())));
    EXPECT_FALSE(flagged(processes, asciiLowered(utf8(windowless.program()))));

    std::vector<RunningProcess> withoutWindows = processesOf(scanner.scan(false));
    EXPECT_TRUE(std::ranges::none_of(withoutWindows, &RunningProcess::hasWindow));
}

} // namespace
} // namespace playtally
