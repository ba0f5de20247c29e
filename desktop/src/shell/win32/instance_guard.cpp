#include "shell/win32/instance_guard.h"

#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <shellapi.h>

namespace playtally::win32 {
namespace {

// How long a second start waits for the first instance's window, and for its answer. The
// first instance creates its window at once but may be busy in its start-up for a moment.
constexpr int kFindAttempts = 50;
constexpr DWORD kFindPauseMs = 100;
constexpr UINT kAnswerTimeoutMs = 10'000;

} // namespace

InstanceGuard::InstanceGuard(std::string_view appId) {
    const std::wstring name = L"Local\\" + wide(appId) + L".instance";
    mutex_.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
    const DWORD error = ::GetLastError();
    // Access denied: the mutex exists but was made by a process we may not open, which is
    // still a running instance. Any other failure lets this process run rather than none.
    first_ = !(mutex_ ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED);
}

std::wstring encodeHandOver(const HandOver& handOver) {
    std::wstring data = handOver.workingDirectory;
    data += L'\0';
    for (const std::wstring& argument : handOver.arguments) {
        data += argument;
        data += L'\0';
    }
    return data;
}

std::optional<HandOver> decodeHandOver(const COPYDATASTRUCT& data) {
    if (data.dwData != kHandOverTag || data.cbData == 0 || data.cbData % sizeof(wchar_t) != 0 ||
        data.lpData == nullptr) {
        return std::nullopt;
    }
    const std::wstring_view text(static_cast<const wchar_t*>(data.lpData),
                                 data.cbData / sizeof(wchar_t));
    if (text.back() != L'\0') {
        return std::nullopt;
    }
    std::vector<std::wstring> parts;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L'\0', start);
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    HandOver handOver{std::move(parts.front()), {}};
    handOver.arguments.assign(std::make_move_iterator(parts.begin() + 1),
                              std::make_move_iterator(parts.end()));
    return handOver;
}

HandOver thisStart() {
    HandOver start;
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size > 0) {
        start.workingDirectory.resize(size);
        start.workingDirectory.resize(::GetCurrentDirectoryW(size, start.workingDirectory.data()));
    }
    int count = 0;
    const LocalPtr<wchar_t*> argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    for (int i = 1; argv && i < count; ++i) {
        start.arguments.emplace_back(argv.get()[i]);
    }
    return start;
}

bool handOverToRunningInstance(const std::wstring& windowClass, const HandOver& handOver) {
    HWND window = nullptr;
    for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
        window = ::FindWindowW(windowClass.c_str(), nullptr);
        if (window) {
            break;
        }
        ::Sleep(kFindPauseMs);
    }
    if (!window) {
        return false;
    }
    // Lets the running instance bring its window to the front, which Windows only allows a
    // process that the user just interacted with, or one that such a process names.
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    ::AllowSetForegroundWindow(processId);

    std::wstring data = encodeHandOver(handOver);
    COPYDATASTRUCT message{kHandOverTag, static_cast<DWORD>(data.size() * sizeof(wchar_t)),
                           data.data()};
    DWORD_PTR answer = FALSE;
    return ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                                 SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer) &&
           answer == TRUE;
}

} // namespace playtally::win32
