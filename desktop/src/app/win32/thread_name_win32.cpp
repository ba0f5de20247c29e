#include "app/thread_name.h"
#include "text/utf.h"

#include <windows.h>

#include <string>

namespace playtally {

void setCurrentThreadName(std::string_view name) {
    // Looked up at run time: MinGW's headers don't declare it, and Windows before 10 1607 lacks it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription == nullptr) {
        return;
    }
    const std::u16string wide = toUtf16(name);
    setDescription(GetCurrentThread(), reinterpret_cast<const wchar_t*>(wide.c_str()));
}

} // namespace playtally
