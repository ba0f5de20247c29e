// Plays one of the window's browser processes at the end of the program's life: it holds a file
// in the browser's folder, as those processes do, and lets go of it only a while after the
// program is gone.
//
//   installer_file_holder FILE PROGRAM MILLISECONDS
//
// Creates FILE, open and not shareable for deletion, then waits until PROGRAM's file no longer
// exists (the uninstaller has removed the program) and MILLISECONDS more before it ends.
// The file exists only while it is held, so its presence tells a test that the hold has begun.
// Exit 0 after a full hold, 1 when the file could not be made, 2 on a usage error.

#include "platform/win32/unique_handles.h"

#include <windows.h>

#include <cwchar>
#include <shellapi.h>

namespace {

// How often the program's file is looked for: a small share of the hold.
constexpr DWORD kPollMs = 50;

bool exists(const wchar_t* path) {
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int main() {
    int count = 0;
    const playtally::win32::LocalPtr<LPWSTR> arguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!arguments || count != 4) {
        return 2;
    }
    const wchar_t* file = arguments.get()[1];
    const wchar_t* program = arguments.get()[2];
    const DWORD holdMs = std::wcstoul(arguments.get()[3], nullptr, 10);

    const playtally::win32::UniqueHandle held = playtally::win32::ownHandle(
        ::CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) {
        return 1;
    }
    while (exists(program)) {
        ::Sleep(kPollMs);
    }
    ::Sleep(holdMs);
    return 0;
}
