#pragma once
// The kernel's own process list: every process of every session, each record carrying its session
// id and image name, read from one call of NtQuerySystemInformation(SystemProcessInformation).
// Unlike the session service's list it needs no service running (a PC whose Remote Desktop
// Services were disabled still answers), and it lists processes of other accounts and elevated
// ones to a standard user as well. The query is a seam so that tests can answer with failures
// and hand-made records.

#include "system/process_source.h"

#include <windows.h>

#include <functional>

namespace playtally::win32 {

// NtQuerySystemInformation's signature: class, buffer, its size in bytes, the size it needs.
// Answers an NTSTATUS.
using SystemInformationQuery = std::function<LONG(ULONG, void*, ULONG, ULONG*)>;

// The process list, or why none could be read: the query's status in hex, or a record that
// points outside the answer.
ProcessListing listSystemProcesses(const SystemInformationQuery& query);

// The query as ntdll offers it, looked up at run time; nothing where ntdll does not export it.
SystemInformationQuery ntdllSystemInformationQuery();

} // namespace playtally::win32
