#include "system/win32/system_process_list.h"

#include "platform/win32/wide_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <winternl.h>

namespace playtally::win32 {
namespace {

// The answer is a chain of records, each followed by its threads, so its size grows with the
// number of threads; a few hundred processes of a busy PC fit in well under a megabyte.
constexpr ULONG kFirstBufferBytes = 512 * 1024;
// Processes start between the call that says how much is needed and the next one.
constexpr ULONG kGrowthSlackBytes = 64 * 1024;
// No real list comes near this; an answer asking for more is not believed.
constexpr ULONG kLargestBufferBytes = 64 * 1024 * 1024;
// Each retry follows a "too small" answer; a list that outgrows the buffer this often is not
// settling.
constexpr int kQueryAttempts = 4;

constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

std::string statusText(LONG status) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// Records are read by copy: an offset in the answer is data, and Wine does not align the records
// it writes.
std::optional<SYSTEM_PROCESS_INFORMATION> recordAt(const std::byte* answer, std::size_t answerBytes,
                                                   std::size_t offset) {
    if (offset > answerBytes || answerBytes - offset < sizeof(SYSTEM_PROCESS_INFORMATION))
        return std::nullopt;
    SYSTEM_PROCESS_INFORMATION record;
    std::memcpy(&record, answer + offset, sizeof(record));
    return record;
}

// The image name lies inside the answer; a name pointing anywhere else is not read.
std::optional<std::string> imageNameOf(const SYSTEM_PROCESS_INFORMATION& record,
                                       const std::byte* answer, std::size_t answerBytes) {
    const UNICODE_STRING& name = record.ImageName;
    if (name.Length == 0 || name.Buffer == nullptr)
        return std::string{}; // the idle process has no name
    const auto* first = reinterpret_cast<const std::byte*>(name.Buffer);
    if (first < answer || name.Length % sizeof(wchar_t) != 0 ||
        static_cast<std::size_t>(first - answer) > answerBytes - name.Length)
        return std::nullopt;
    std::wstring units(name.Length / sizeof(wchar_t), L'\0');
    std::memcpy(units.data(), first, name.Length);
    return narrow(units);
}

ProcessListing readRecords(const std::byte* answer, std::size_t answerBytes) {
    std::vector<ProcessEntry> entries;
    std::size_t offset = 0;
    for (;;) {
        const std::optional<SYSTEM_PROCESS_INFORMATION> record =
            recordAt(answer, answerBytes, offset);
        if (!record)
            return std::unexpected("the process list has a record past its end at byte " +
                                   std::to_string(offset));
        std::optional<std::string> name = imageNameOf(*record, answer, answerBytes);
        if (!name)
            return std::unexpected("the process list has a name outside it at byte " +
                                   std::to_string(offset));
        const auto pid =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->UniqueProcessId));
        entries.push_back({pid, std::move(*name), record->SessionId});
        if (record->NextEntryOffset == 0)
            return entries;
        offset += record->NextEntryOffset;
    }
}

} // namespace

ProcessListing listSystemProcesses(const SystemInformationQuery& query) {
    if (!query)
        return std::unexpected("NtQuerySystemInformation is not available");
    ULONG bufferBytes = kFirstBufferBytes;
    for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
        // Storage of 8-byte units keeps the records at the alignment the kernel writes them at.
        std::vector<std::uint64_t> buffer(bufferBytes / sizeof(std::uint64_t));
        ULONG needed = 0;
        const LONG status = query(SystemProcessInformation, buffer.data(), bufferBytes, &needed);
        if (status == kStatusInfoLengthMismatch || status == kStatusBufferTooSmall) {
            if (needed > kLargestBufferBytes)
                break;
            bufferBytes = std::max(bufferBytes * 2, needed + kGrowthSlackBytes);
            bufferBytes = std::min(bufferBytes, kLargestBufferBytes);
            continue;
        }
        if (status < 0)
            return std::unexpected("NtQuerySystemInformation failed: status " + statusText(status));
        if (needed > bufferBytes)
            return std::unexpected("NtQuerySystemInformation claims more bytes than it was given");
        return readRecords(reinterpret_cast<const std::byte*>(buffer.data()),
                           needed == 0 ? bufferBytes : needed);
    }
    return std::unexpected("NtQuerySystemInformation: the process list did not fit in " +
                           std::to_string(bufferBytes) + " bytes");
}

SystemInformationQuery ntdllSystemInformationQuery() {
    using Function = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    // ntdll is mapped into every process, so the handle needs no release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return {};
    auto* function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (function == nullptr)
        return {};
    return [function](ULONG kind, void* buffer, ULONG bytes, ULONG* needed) {
        return function(kind, buffer, bytes, needed);
    };
}

} // namespace playtally::win32
