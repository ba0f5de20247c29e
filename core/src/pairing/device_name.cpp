#include "pairing/device_name.h"

#include "text/unicode.h"
#include "text/utf.h"

namespace playtally {
namespace {

// Long enough for any real computer name; the service shows it in a list of devices.
constexpr std::size_t kDeviceNameLength = 80;

constexpr std::string_view kUnnamedDevice = "Windows PC";

// Splits at every Unicode white-space character and joins the non-empty pieces with one space.
std::string collapseWhiteSpace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decodeUtf8At(text, pos);
        if (isWhiteSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            pendingSpace = false;
        }
        out.append(text.substr(start, pos - start));
    }
    return out;
}

} // namespace

std::optional<std::string> FixedDeviceNameSource::environmentVariable(std::string_view name) const {
    const auto found = variables.find(name);
    if (found == variables.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string deviceName(const DeviceNameSource& source) {
    auto raw = source.environmentVariable("COMPUTERNAME");
    if (!raw) {
        raw = source.environmentVariable("HOSTNAME");
    }
    if (!raw) {
        raw = source.hostName();
    }
    std::string name = firstChars(collapseWhiteSpace(raw.value_or("")), kDeviceNameLength);
    if (name.empty()) {
        return std::string(kUnnamedDevice);
    }
    return name;
}

} // namespace playtally
