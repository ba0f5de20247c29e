#pragma once
// A program that only waits (probe_child.cpp), copied into a folder of its own and started, for
// tests that look for a running program by its path; stopped when the test ends.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace playtally::test_support {

inline std::filesystem::path ownExecutable() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length));
}

// The probe is built next to the test that starts it.
class ProbeChild {
public:
    explicit ProbeChild(const std::filesystem::path& folder)
        : program_(folder / L"Probe Game.exe") {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ownExecutable().parent_path() /
                                       L"running_programs_probe_child.exe",
                                   program_, std::filesystem::copy_options::overwrite_existing);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        std::wstring commandLine = L"\"" + program_.wstring() + L"\"";
        if (CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                           nullptr, nullptr, &startup, &info_)) {
            CloseHandle(info_.hThread);
            WaitForInputIdle(info_.hProcess, 5000);
        } else {
            info_ = {};
        }
    }
    ~ProbeChild() { stop(); }
    ProbeChild(const ProbeChild&) = delete;
    ProbeChild& operator=(const ProbeChild&) = delete;

    bool running() const { return info_.hProcess != nullptr; }
    std::uint32_t pid() const { return info_.dwProcessId; }
    const std::filesystem::path& program() const { return program_; }

    void stop() {
        if (!running())
            return;
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hProcess);
        info_.hProcess = nullptr;
    }

private:
    std::filesystem::path program_;
    PROCESS_INFORMATION info_{};
};

} // namespace playtally::test_support
