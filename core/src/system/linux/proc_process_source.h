#pragma once
// The Linux process source over a process table laid out like /proc: one folder per process id
// with comm, exe, cmdline, cwd and environ. The system's source reads /proc itself; tests give a
// folder of their own making.

#include "system/process_source.h"

#include <memory>
#include <string>

namespace playtally {

std::unique_ptr<ProcessSource> makeProcProcessSource(const std::string& procRoot);

} // namespace playtally
