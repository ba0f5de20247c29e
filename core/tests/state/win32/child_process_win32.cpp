/*
 * Starts a helper executable from the test binary's own folder and returns a ChildProcess whose
 * standard output is a pipe the test reads. waitForByte blocks until the helper writes a byte or
 * the pipe ends. kill terminates and waits for the helper once, and the destructor calls it too.
 */
#include "child_process.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace playtally::test_support {
namespace {

using win32::UniqueHandle;
using win32::wide;

std::wstring ownFolder() {
    // 32768 wide characters covers the longest path Windows allows, so the module path fits in one
    // call.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // Cuts at the last backslash or slash, leaving the folder of the running executable.
    return path.substr(0, path.find_last_of(L"\\/"));
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(HANDLE process, HANDLE output) : process_(process), output_(output) {}
    ~WindowsChild() override { kill(); }

    bool waitForByte() override {
        char byte = 0;
        DWORD got = 0;
        // Returns false when the read fails or the pipe hits end of file, which follows once the
        // helper exits and its write end closes.
        return ReadFile(output_.get(), &byte, 1, &got, nullptr) && got == 1;
    }

    void kill() override {
        // After the first call, repeated calls do nothing, including the one from the destructor.
        if (killed_) {
            return;
        }
        TerminateProcess(process_.get(), 1);
        // Waiting ensures the process has ended before kill returns.
        WaitForSingleObject(process_.get(), INFINITE);
        killed_ = true;
    }

private:
    UniqueHandle process_;
    UniqueHandle output_;
    bool killed_ = false;
};

} // namespace

std::unique_ptr<ChildProcess> startHelper(const std::string& name, const std::string& argument) {
    // Both pipe ends start inheritable; the read end is then made non-inheritable so the helper
    // receives only the write end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
        return nullptr;
    }
    const std::wstring program = ownFolder() + L"\\" + wide(name) + L".exe";
    // Program and argument are each quoted so spaces stay inside one word. CreateProcessW may
    // write into the command line, hence the mutable wstring.
    std::wstring commandLine = L"\"" + program + L"\" \"" + wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return nullptr;
    }
    // The thread handle isn't needed. The process handle and read end move into the child object,
    // and writeEnd closes on return, leaving the helper as the only writer.
    CloseHandle(info.hThread);
    return std::make_unique<WindowsChild>(info.hProcess, readEnd.release());
}

int killRounds() {
    return 50;
}

} // namespace playtally::test_support
