#include "app/priority.h"

#include <windows.h>

namespace playtally {

void lowerTrackerPriority() {
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);

    // Efficiency mode: Windows may run the process on efficient cores at lower clock speeds.
    // Looked up at run time so the program still loads where kernel32 lacks the call.
    using SetInfoFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    if (const auto setInfo = reinterpret_cast<SetInfoFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")))) {
        PROCESS_POWER_THROTTLING_STATE throttling{};
        throttling.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
        throttling.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
        throttling.StateMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
        setInfo(GetCurrentProcess(), ProcessPowerThrottling, &throttling, sizeof(throttling));
    }
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

} // namespace playtally
