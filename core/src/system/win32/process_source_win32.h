#pragma once
// The Windows process source around a kernel query of the caller's choosing: the program's own
// asks ntdll, a test hands in one that fails or answers as it says.

#include "system/process_source.h"
#include "system/win32/system_process_list.h"

#include <memory>

namespace playtally {

// The process list and the kernel's image names come from `query`; everything else from the
// system itself.
std::unique_ptr<ProcessSource> makeSystemProcessSource(win32::SystemInformationQuery query);

} // namespace playtally
