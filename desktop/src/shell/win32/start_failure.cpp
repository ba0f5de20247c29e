// The program is a GUI program: a start that fails has no console to say so on, so it says so in
// a message box.

#include "platform/win32/wide_text.h"
#include "shell/shell.h"

#include <windows.h>

namespace playtally {

void showStartFailure(std::string_view message) {
    // No owner window exists at this point; the box comes forward on its own.
    ::MessageBoxW(nullptr, win32::wide(message).c_str(), L"Playtally",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace playtally
