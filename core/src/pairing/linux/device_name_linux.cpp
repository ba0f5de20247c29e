#include "pairing/device_name.h"
#include "text/utf.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace playtally {
namespace {

std::optional<std::string> validText(const char* bytes) {
    if (bytes == nullptr || !isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

class SystemDeviceNameSource final : public DeviceNameSource {
public:
    std::optional<std::string> environmentVariable(std::string_view name) const override {
        return validText(std::getenv(std::string(name).c_str()));
    }

    std::optional<std::string> hostName() const override {
        char buffer[HOST_NAME_MAX + 1] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0) {
            return std::nullopt;
        }
        return validText(buffer);
    }
};

} // namespace

std::unique_ptr<DeviceNameSource> makeSystemDeviceNameSource() {
    return std::make_unique<SystemDeviceNameSource>();
}

} // namespace playtally
