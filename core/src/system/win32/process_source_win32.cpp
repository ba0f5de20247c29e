// The process source on Windows: the kernel's process list (each process with its session,
// without opening it), a limited-query open for the image path,
// the kernel's process-id query for processes that refuse to be opened, QueryDosDeviceW for the
// drive letters and EnumWindows for the window flag. No handle outlives the call that opened it.

#include "system/win32/process_source_win32.h"

#include "platform/win32/integer_pointer.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>

namespace playtally {
namespace {

using win32::narrow;
using win32::ownHandle;
using win32::pointerFromInteger;

// The sizes and layouts below are what 64-bit Windows expects; a mismatch would make the calls
// fail or read garbage, so they are checked at compile time.

// Paths longer than this are not worth a bigger buffer: such a process falls back to its name.
constexpr DWORD kImagePathUnits = 1024;
// The counted string's maximum length is in bytes.
constexpr USHORT kKernelImageBytes = 2048;
constexpr DWORD kDeviceNameUnits = 512;

// Information class 88 of NtQuerySystemInformation answers the image name of one process id
// without opening the process, which works for protected and elevated processes too.
constexpr ULONG kSystemProcessIdInformation = 88;

struct CountedUtf16 {
    USHORT length;        // bytes
    USHORT maximumLength; // bytes
    PWSTR buffer;
};

struct SystemProcessIdInformation {
    void* processId;
    CountedUtf16 imageName;
};
static_assert(sizeof(SystemProcessIdInformation) == 24);

// Units before the first NUL; `capacity` when the buffer holds none.
std::size_t lengthUpToNul(const wchar_t* units, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && units[length] != L'\0')
        ++length;
    return length;
}

BOOL CALLBACK collectWindowOwner(HWND window, LPARAM context) {
    auto* owners = pointerFromInteger<std::unordered_set<std::uint32_t>*>(context);
    if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
        DWORD pid = 0;
        if (GetWindowThreadProcessId(window, &pid) != 0)
            owners->insert(pid);
    }
    return TRUE; // every top-level window is visited
}

class Win32ProcessSource final : public ProcessSource {
public:
    explicit Win32ProcessSource(win32::SystemInformationQuery query) : query_(std::move(query)) {}

    // The kernel answers this in the caller's process, with no service in between, and tells
    // each process's session, so that the scanner keeps to this user's own.
    ProcessListing listProcesses() override { return win32::listSystemProcesses(query_); }

    std::optional<std::uint32_t> ownSession() override {
        DWORD session = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
            return std::nullopt;
        return session;
    }

    std::optional<std::string> imagePath(std::uint32_t pid) override {
        const auto process = ownHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process)
            return std::nullopt;
        wchar_t buffer[kImagePathUnits];
        DWORD size = kImagePathUnits;
        if (!QueryFullProcessImageNameW(process.get(), 0, buffer, &size))
            return std::nullopt;
        return narrow({buffer, size});
    }

    std::optional<std::string> kernelImagePath(std::uint32_t pid) override {
        if (!query_)
            return std::nullopt;
        wchar_t buffer[kKernelImageBytes / sizeof(wchar_t)] = {};
        SystemProcessIdInformation info{};
        info.processId = pointerFromInteger<void*>(static_cast<LONG_PTR>(pid));
        info.imageName = {0, kKernelImageBytes, buffer};
        ULONG written = 0;
        const LONG status = query_(kSystemProcessIdInformation, &info, sizeof(info), &written);
        if (status != 0 || info.imageName.length == 0)
            return std::nullopt;
        return narrow({buffer, info.imageName.length / sizeof(wchar_t)});
    }

    std::optional<std::string> driveDevice(char letter) override {
        const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
        wchar_t buffer[kDeviceNameUnits] = {};
        if (QueryDosDeviceW(drive, buffer, kDeviceNameUnits) == 0)
            return std::nullopt;
        // The answer is a list of names; the first one is the drive's current target.
        const std::size_t length = lengthUpToNul(buffer, kDeviceNameUnits);
        if (length == kDeviceNameUnits)
            return std::nullopt;
        return narrow({buffer, length});
    }

    std::unordered_set<std::uint32_t> windowOwners() override {
        std::unordered_set<std::uint32_t> owners;
        EnumWindows(collectWindowOwner, reinterpret_cast<LPARAM>(&owners));
        return owners;
    }

private:
    win32::SystemInformationQuery query_;
};

} // namespace

std::unique_ptr<ProcessSource> makeSystemProcessSource() {
    // Not in the import libraries' documented set, so looked up at run time.
    return makeSystemProcessSource(win32::ntdllSystemInformationQuery());
}

std::unique_ptr<ProcessSource> makeSystemProcessSource(win32::SystemInformationQuery query) {
    return std::make_unique<Win32ProcessSource>(std::move(query));
}

} // namespace playtally
