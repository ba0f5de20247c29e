#include "pairing/device_name.h"
#include "text/utf.h"

#include <windows.h>

namespace playtally {
namespace {

class SystemDeviceNameSource final : public DeviceNameSource {
public:
    std::optional<std::string> environmentVariable(std::string_view name) const override {
        const std::u16string wideName = toUtf16(name);
        const auto* key = reinterpret_cast<const wchar_t*>(wideName.c_str());
        std::u16string value(64, u'\0');
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            const DWORD length = GetEnvironmentVariableW(
                key, reinterpret_cast<wchar_t*>(value.data()), static_cast<DWORD>(value.size()));
            if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            if (length < value.size()) {
                value.resize(length);
                break;
            }
            value.resize(length); // too small: `length` counts the terminator
        }
        // Unpaired surrogates do not survive the round trip through UTF-8.
        std::string text = fromUtf16(value);
        if (toUtf16(text) != value) {
            return std::nullopt;
        }
        return text;
    }

    // COMPUTERNAME is always set on Windows; the rule stops at the environment.
    std::optional<std::string> hostName() const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<DeviceNameSource> makeSystemDeviceNameSource() {
    return std::make_unique<SystemDeviceNameSource>();
}

} // namespace playtally
