// The kernel's process list read through a query that answers as the kernel does: records
// chained by offsets, each name placed after its record; and answers no reader may trust.

#include "platform/win32/integer_pointer.h"
#include "system/win32/system_process_list.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <winternl.h>

namespace playtally::win32 {
namespace {

struct FakeProcess {
    std::uint32_t pid;
    std::wstring name;
    std::uint32_t session;
};

constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);

std::size_t alignedUp(std::size_t bytes) {
    return (bytes + alignof(SYSTEM_PROCESS_INFORMATION) - 1) &
           ~(alignof(SYSTEM_PROCESS_INFORMATION) - 1);
}

// How a written answer is spoiled before it is handed back.
enum class Spoil { none, nextPastEnd, nameOutside };

// Lays `processes` out in `buffer` as the kernel does; answers "too small" with the size needed
// when they do not fit.
LONG writeProcesses(const std::vector<FakeProcess>& processes, Spoil spoil, void* buffer,
                    ULONG bytes, ULONG* needed) {
    std::size_t total = 0;
    for (const FakeProcess& p : processes)
        total += alignedUp(sizeof(SYSTEM_PROCESS_INFORMATION) + p.name.size() * sizeof(wchar_t));
    *needed = static_cast<ULONG>(total);
    if (total > bytes)
        return kLengthMismatch;
    auto* base = static_cast<std::byte*>(buffer);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const FakeProcess& p = processes[i];
        const std::size_t size =
            alignedUp(sizeof(SYSTEM_PROCESS_INFORMATION) + p.name.size() * sizeof(wchar_t));
        SYSTEM_PROCESS_INFORMATION record{};
        record.NextEntryOffset = i + 1 < processes.size() ? static_cast<ULONG>(size) : 0;
        record.UniqueProcessId = pointerFromInteger<HANDLE>(static_cast<LONG_PTR>(p.pid));
        record.SessionId = p.session;
        auto* name = reinterpret_cast<wchar_t*>(base + offset + sizeof(record));
        std::copy(p.name.begin(), p.name.end(), name); // counted, with no terminator
        record.ImageName.Length = static_cast<USHORT>(p.name.size() * sizeof(wchar_t));
        record.ImageName.MaximumLength = record.ImageName.Length;
        record.ImageName.Buffer = p.name.empty() ? nullptr : name;
        if (i == 0 && spoil == Spoil::nextPastEnd)
            record.NextEntryOffset = static_cast<ULONG>(total);
        if (i + 1 == processes.size() && spoil == Spoil::nameOutside)
            record.ImageName.Buffer = reinterpret_cast<wchar_t*>(base + bytes);
        std::memcpy(base + offset, &record, sizeof(record));
        offset += size;
    }
    return 0;
}

const std::vector<FakeProcess> kThree = {
    {0, L"", 0}, {4, L"System", 0}, {4242, L"Some Game.exe", 2}};

struct Case {
    const char* name;
    std::function<SystemInformationQuery()> query;
    std::vector<ProcessEntry> listed; // when the list is expected
    const char* error;                // a part of the reason when a failure is expected
};

SystemInformationQuery answering(const std::vector<FakeProcess>& processes,
                                 Spoil spoil = Spoil::none) {
    return [processes, spoil](ULONG kind, void* buffer, ULONG bytes, ULONG* needed) {
        EXPECT_EQ(kind, static_cast<ULONG>(SystemProcessInformation));
        return writeProcesses(processes, spoil, buffer, bytes, needed);
    };
}

// A list bigger than the first buffer: as many processes as it takes.
std::vector<FakeProcess> manyProcesses() {
    std::vector<FakeProcess> processes;
    for (std::uint32_t pid = 8; pid < 8 + 8000; pid += 4)
        processes.push_back({pid, L"worker with a long name for its size.exe", 1});
    return processes;
}

const Case kCases[] = {
    {"records_give_id_name_and_session",
     [] { return answering(kThree); },
     {{0, "", 0}, {4, "System", 0}, {4242, "Some Game.exe", 2}},
     nullptr},
    {"a_refused_query_is_a_failure_with_its_status",
     [] { return [](ULONG, void*, ULONG, ULONG*) { return kAccessDenied; }; },
     {},
     "0xC0000022"},
    {"no_query_function_is_a_failure",
     [] { return SystemInformationQuery{}; },
     {},
     "not available"},
    {"a_list_that_never_fits_is_a_failure_not_a_loop",
     [] {
         return [](ULONG, void*, ULONG bytes, ULONG* needed) {
             *needed = bytes + 1;
             return kLengthMismatch;
         };
     },
     {},
     "did not fit"},
    {"a_record_chained_past_the_end_is_a_failure",
     [] { return answering(kThree, Spoil::nextPastEnd); },
     {},
     "past its end"},
    {"a_name_outside_the_answer_is_a_failure",
     [] { return answering(kThree, Spoil::nameOutside); },
     {},
     "name outside"},
};

TEST(SystemProcessList, reads_the_answer_or_says_why_not) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProcessListing listing = listSystemProcesses(c.query());
        if (c.error != nullptr) {
            ASSERT_FALSE(listing.has_value());
            EXPECT_NE(listing.error().find(c.error), std::string::npos) << listing.error();
            continue;
        }
        ASSERT_TRUE(listing.has_value()) << listing.error();
        ASSERT_EQ(listing->size(), c.listed.size());
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            EXPECT_EQ((*listing)[i].pid, c.listed[i].pid);
            EXPECT_EQ((*listing)[i].exeName, c.listed[i].exeName);
            EXPECT_EQ((*listing)[i].session, c.listed[i].session);
        }
    }
}

TEST(SystemProcessList, a_list_bigger_than_the_first_buffer_is_asked_again_bigger) {
    const std::vector<FakeProcess> processes = manyProcesses();
    int calls = 0;
    const auto query = [&](ULONG, void* buffer, ULONG bytes, ULONG* needed) {
        ++calls;
        return writeProcesses(processes, Spoil::none, buffer, bytes, needed);
    };
    const ProcessListing listing = listSystemProcesses(query);
    ASSERT_TRUE(listing.has_value()) << listing.error();
    EXPECT_EQ(listing->size(), processes.size());
    EXPECT_EQ(listing->back().pid, processes.back().pid);
    EXPECT_EQ(calls, 2) << "the first buffer was meant to be too small";
}

TEST(SystemProcessList, the_real_kernel_lists_this_process_in_its_own_session) {
    const ProcessListing listing = listSystemProcesses(ntdllSystemInformationQuery());
    ASSERT_TRUE(listing.has_value()) << listing.error();
    DWORD ownSession = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &ownSession));
    const auto self = std::ranges::find(*listing, GetCurrentProcessId(), &ProcessEntry::pid);
    ASSERT_NE(self, listing->end());
    EXPECT_EQ(self->session, ownSession);
    EXPECT_TRUE(self->exeName.ends_with(".exe")) << self->exeName;
}

} // namespace
} // namespace playtally::win32
