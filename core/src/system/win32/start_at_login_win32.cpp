/*
 * Builds the command that starts this program at login from the running executable's own path,
 * quoted, and gives a login entry kept in the system registry.
 */
#include "system/registry.h"
#include "system/start_at_login.h"
#include "system/start_at_login_registry.h"
#include "text/utf.h"

#include <windows.h>

#include <cstddef>

namespace playtally {
namespace {

// The longest path Windows hands out, in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

std::optional<std::string> executablePath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const auto size = static_cast<DWORD>(path.size());
        const DWORD length =
            GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), size);
        if (length == 0) {
            return std::nullopt;
        }
        // A length below the buffer size means the whole path fit, while a path that was cut short
        // fills the buffer exactly.
        if (length < size) {
            path.resize(length);
            return fromUtf16(path);
        }
        // Doubling from MAX_PATH runs 260, 520, … 16640, 33280, so a path still cut short at 33280
        // units is given up.
        if (size >= kLongestPath) {
            return std::nullopt;
        }
        path.resize(std::size_t{size} * 2); // cut short: try again with room
    }
}

} // namespace

std::optional<std::string> startCommand() {
    const auto path = executablePath();
    if (!path) {
        return std::nullopt;
    }
    return quotedStartCommand(*path);
}

std::unique_ptr<LoginEntry> systemLoginEntry() {
    return std::make_unique<RegistryLoginEntry>(makeSystemRegistry());
}

} // namespace playtally
